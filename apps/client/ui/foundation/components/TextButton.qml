import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

Button {
    id: button
    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12
    focusPolicy: Qt.StrongFocus
    contentItem: AppText {
        text: button.text
        color: button.enabled ? Theme.primary : Theme.mutedText
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 8
        color: button.down || button.hovered ? Theme.surfaceHigh : "transparent"
        FocusRing { shown: button.visualFocus }
    }
}
