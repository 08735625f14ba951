import QtQuick
import Orvanel.Ui

// A small turning progress circle.
Item {
    id: spinner
    property real size: 16
    property color color: Theme.primary
    implicitWidth: size
    implicitHeight: size
    Rectangle {
        id: ring
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: Math.max(2, spinner.size / 8)
        border.color: Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.3)
    }
    Rectangle {
        width: Math.max(2, spinner.size / 8) + 1
        height: width
        radius: width / 2
        color: spinner.color
        x: spinner.size / 2 - width / 2
        y: 0
        transform: Rotation {
            origin.x: (Math.max(2, spinner.size / 8) + 1) / 2
            origin.y: spinner.size / 2
            RotationAnimation on angle {
                running: spinner.visible && Motion.scale > 0
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
            }
        }
    }
}
