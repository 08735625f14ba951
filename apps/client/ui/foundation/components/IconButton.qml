import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// An icon button with its tooltip as its accessible name.
Button {
    id: button
    property string iconName
    property real iconSize: 21
    property color iconColor: Theme.mutedText
    property string toolTip
    // A permanent 1-unit ring that becomes 2 units in the primary colour while focused.
    property bool focusRing: false
    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    focusPolicy: Qt.StrongFocus
    Accessible.name: toolTip
    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            name: button.iconName
            size: button.iconSize
            color: button.enabled ? button.iconColor : Theme.disabledContent
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.down || (button.hovered && button.enabled) ? Theme.surfaceHigh : "transparent"
        border.width: button.visualFocus ? 2 : (button.focusRing ? 1 : 0)
        border.color: button.visualFocus ? Theme.primary : Theme.outline
    }
    AppToolTip {
        visible: button.hovered && button.toolTip !== ""
        text: button.toolTip
    }
}
