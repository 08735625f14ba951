import QtQuick
import Orvanel.Ui

// The keyboard focus ring of a control.
Rectangle {
    property bool shown: false
    property real ringRadius: 8
    anchors.fill: parent
    color: "transparent"
    radius: ringRadius
    border.width: 2
    border.color: Theme.primary
    visible: shown
}
