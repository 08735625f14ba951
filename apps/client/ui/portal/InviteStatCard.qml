import QtQuick
import Orvanel.Ui

// One figure of the invite hub: an icon tile, the value above its label.
AppCard {
    id: card
    property string iconName
    property string label
    property string value
    height: 82

    Rectangle {
        id: tile
        x: 16
        width: 40
        height: 40
        radius: 10
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.primaryContainer
        AppIcon {
            anchors.centerIn: parent
            name: card.iconName
            size: 22
            color: Theme.primary
        }
    }
    Column {
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            width: parent.width
            text: card.value
            font.pixelSize: 19
            font.weight: Font.Bold
        }
        AppText {
            width: parent.width
            text: card.label
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Theme.mutedText
        }
    }
}
