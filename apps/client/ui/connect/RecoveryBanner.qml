import QtQuick
import Orvanel.Ui

// The banner while the connection state is read, restored or needs a repair.
Rectangle {
    id: banner
    objectName: "tunnel-recovery-card"
    property var model: ({})
    signal repairRequested()
    implicitHeight: Math.max(48, content.implicitHeight + 20)
    radius: 12
    color: model.amber ? (Theme.dark ? "#332919" : "#FFF7E6") : Theme.surfaceHigh
    Behavior on color { ColorAnimation { duration: 180 * Motion.scale } }

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        spacing: 10
        Item {
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            Spinner {
                visible: banner.model.spinner === true
                size: 18
                anchors.centerIn: parent
            }
            AppIcon {
                visible: banner.model.spinner !== true
                anchors.centerIn: parent
                size: 20
                name: banner.model.networkUnavailable ? "wifi_off" : "repair"
                objectName: "tunnel-recovery-icon"
                color: banner.model.networkUnavailable ? Theme.warning : Theme.primary
            }
        }
        AppText {
            objectName: "tunnel-recovery-text"
            width: parent.width - 30 - (repair.visible ? repair.width + 10 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: banner.model.text || ""
            wrapMode: Text.Wrap
            font.pixelSize: 13
        }
        TextButton {
            id: repair
            objectName: "repair-connection-button"
            visible: banner.model.showRepair === true
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.t(MessageId.Repair, L10n.language)
            onClicked: banner.repairRequested()
        }
    }
}
