import QtQuick
import Orvanel.Ui

// The 28-unit mark, a 6-unit gap and the product name on one line.
Row {
    id: wordmark
    property string text
    property real maximumWidth: 192
    spacing: 6
    BrandMark {
        size: 28
        anchors.verticalCenter: parent.verticalCenter
    }
    AppText {
        text: wordmark.text
        color: Theme.text
        font.pixelSize: 15
        font.weight: Font.Bold
        width: Math.min(implicitWidth, wordmark.maximumWidth - 34)
        anchors.verticalCenter: parent.verticalCenter
    }
}
