import QtQuick
import Orvanel.Ui

// A metric's icon: a 28-unit tile in the primary container colour.
Rectangle {
    property string icon
    width: 28
    height: 28
    radius: 10
    color: Theme.primaryContainer
    AppIcon {
        anchors.centerIn: parent
        name: parent.icon
        size: 16
        color: Theme.primary
    }
}
