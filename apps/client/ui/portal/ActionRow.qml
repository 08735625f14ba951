import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// One settings row: icon, bold title and muted subtitle on one line each, a chevron; the
// whole row is the button.
AbstractButton {
    id: row
    property string iconName
    property string title
    property string subtitle
    implicitHeight: Math.max(58, texts.implicitHeight + 24)
    // The width at which the title and the subtitle each fit their one line.
    readonly property real fitWidth: tile.x + tile.width + texts.anchors.leftMargin
                                     + Math.ceil(Math.max(titleText.implicitWidth, subtitleText.implicitWidth))
                                     + texts.anchors.rightMargin + chevron.width + chevron.anchors.rightMargin
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: title + ", " + subtitle

    background: Rectangle {
        radius: 10
        color: row.down || row.hovered ? Theme.surfaceHigh : "transparent"
        border.width: 1
        border.color: Theme.outline
        FocusRing { shown: row.visualFocus }
    }
    contentItem: Item {}

    Rectangle {
        id: tile
        x: 12
        width: 34
        height: 34
        radius: 9
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.primaryContainer
        AppIcon {
            anchors.centerIn: parent
            name: row.iconName
            size: 19
            color: Theme.primary
        }
    }
    Column {
        id: texts
        anchors.left: tile.right
        anchors.leftMargin: 10
        anchors.right: chevron.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            id: titleText
            objectName: row.objectName !== "" ? row.objectName + "-title" : ""
            width: parent.width
            text: row.title
            font.weight: Font.Bold
        }
        AppText {
            id: subtitleText
            objectName: row.objectName !== "" ? row.objectName + "-subtitle" : ""
            width: parent.width
            text: row.subtitle
            font.pixelSize: 12
            color: Theme.mutedText
        }
    }
    AppIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron_right"
        size: 20
        color: Theme.mutedText
    }
}
