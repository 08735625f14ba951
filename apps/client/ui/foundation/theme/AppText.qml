import QtQuick
import Orvanel.Ui

// Every text of the screens: plain text, never rich text (outside text is shown as typed).
Text {
    textFormat: Text.PlainText
    color: Theme.text
    font.pixelSize: 14
    elide: Text.ElideRight
}
