import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// The icon leads the label, as on the outlined button. While `working` a spinner takes the
// icon's place; with `spinnerOnly` it takes the whole content's place and the button keeps
// its width.
Button {
    id: button
    property string iconName
    property bool working: false
    property bool spinnerOnly: false
    readonly property color _content: button.enabled ? "white" : Theme.mutedText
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
            opacity: button.working && button.spinnerOnly ? 0 : 1
            Spinner {
                visible: button.working && !button.spinnerOnly
                size: 16
                color: button._content
                anchors.verticalCenter: parent.verticalCenter
            }
            AppIcon {
                visible: button.iconName !== "" && !button.working
                name: button.iconName
                size: 18
                color: button._content
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                text: button.text
                color: button._content
                font.pixelSize: 14
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Spinner {
            objectName: button.objectName !== "" ? button.objectName + "-spinner" : ""
            visible: button.working && button.spinnerOnly
            size: 16
            color: button._content
            anchors.centerIn: parent
        }
    }
    background: Rectangle {
        radius: 8
        color: button.enabled ? (button.down ? Qt.darker(Theme.filledButton, 1.15) : Theme.filledButton) : Theme.surfaceHigh
        FocusRing { shown: button.visualFocus; anchors.margins: -3; ringRadius: 10 }
    }
}
