import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

Button {
    id: button
    property string iconName
    property bool working: false
    implicitHeight: 44
    leftPadding: 18
    rightPadding: 18
    focusPolicy: Qt.StrongFocus
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Spinner {
            visible: button.working
            size: 16
            color: button.enabled ? "white" : Theme.mutedText
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            text: button.text
            color: button.enabled ? "white" : Theme.mutedText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
        AppIcon {
            visible: button.iconName !== "" && !button.working
            name: button.iconName
            size: 18
            color: button.enabled ? "white" : Theme.mutedText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    }
    background: Rectangle {
        radius: 8
        color: button.enabled ? (button.down ? Qt.darker(Theme.filledButton, 1.15) : Theme.filledButton) : Theme.surfaceHigh
        FocusRing { shown: button.visualFocus; anchors.margins: -3; ringRadius: 10 }
    }
}
