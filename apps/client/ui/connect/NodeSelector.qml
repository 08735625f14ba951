import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// The selected line: status dot, flag, name and latency; a tap opens the node picker.
AbstractButton {
    id: bar
    objectName: "node-selector"
    property var line: ({})
    implicitHeight: 52
    Accessible.name: nameLabel.text
    background: Rectangle {
        radius: 10
        color: Theme.surfaceHigh
        border.width: 1
        border.color: Theme.outline
    }
    contentItem: Item {
        StatusDot {
            id: dot
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            stateColor: bar.line.stateColor || Theme.mutedText
        }
        Rectangle {
            id: tile
            visible: bar.line.hasLease === true
            anchors.left: dot.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? 36 : 0
            height: 36
            radius: 10
            color: Theme.surface
            CountryFlag {
                anchors.centerIn: parent
                code: bar.line.countryCode || ""
            }
        }
        AppText {
            id: nameLabel
            objectName: "node-selector-name"
            anchors.left: tile.right
            anchors.leftMargin: 10
            anchors.right: pill.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: bar.line.name || ""
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Rectangle {
            id: pill
            visible: bar.line.hasLease === true
            anchors.right: arrow.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? latency.implicitWidth + 16 : 0
            height: 24
            radius: 12
            color: Theme.surface
            LatencyValue {
                id: latency
                anchors.centerIn: parent
                node: bar.line
            }
        }
        AppIcon {
            id: arrow
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_down"
            size: 22
            color: bar.enabled ? Theme.mutedText : Theme.disabledContent
        }
    }
}
