import QtQuick
import Orvanel.Ui

// Selectable, read-only plain text (addresses the user may copy by hand).
TextEdit {
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.WrapAnywhere
    color: Theme.mutedText
    selectionColor: Theme.primaryContainer
    selectedTextColor: Theme.text
    font.pixelSize: 12
}
