import QtQuick
import Orvanel.Ui

// Opens online support through the shell's retry runner; disabled while the controller is busy.
IconButton {
    objectName: "online-support-button"
    property var shell: null
    iconName: "headset"
    iconSize: 21
    toolTip: L10n.t(MessageId.OnlineSupport, L10n.language)
    enabled: shell !== null && shell.controller !== null && !shell.controller.busy
    onClicked: shell.openSupport()
}
