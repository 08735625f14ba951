import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

Button {
    id: button
    property string iconName
    implicitHeight: 44
    leftPadding: 16
    rightPadding: 16
    focusPolicy: Qt.StrongFocus
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        AppIcon {
            visible: button.iconName !== ""
            name: button.iconName
            size: 18
            color: button.enabled ? Theme.primary : Theme.mutedText
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            text: button.text
            color: button.enabled ? Theme.primary : Theme.mutedText
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    }
    background: Rectangle {
        radius: 8
        color: button.down ? Theme.surfaceHigh : "transparent"
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? Theme.primary : Theme.outline
    }
}
