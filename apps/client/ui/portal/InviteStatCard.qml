import QtQuick
import Orvanel.Ui

// One figure of the invite hub: an icon tile, the value above its label.
AppCard {
    id: card
    property string iconName
    property string label
    property string value
    height: 82

    // The dashboard's tile, so that every figure of the pages carries the same icon.
    DashboardIcon {
        id: tile
        x: 16
        icon: card.iconName
        anchors.verticalCenter: parent.verticalCenter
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
