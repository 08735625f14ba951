import QtQuick
import Orvanel.Ui

// Refreshes nodes and traffic through the shell's retry runner. While the controller
// refreshes, the icon turns (one turn per 850 ms) and the button is disabled; afterwards the
// icon stands upright again.
IconButton {
    id: button
    objectName: "refresh-data-button"
    property var shell: null
    property bool dense: false
    readonly property bool refreshing: shell !== null && shell.controller !== null && shell.controller.refreshingSnapshot
    implicitWidth: dense ? 30 : 38
    implicitHeight: dense ? 30 : 38
    iconName: "sync"
    iconSize: dense ? 18 : 22
    enabled: !refreshing
    toolTip: L10n.t(refreshing ? MessageId.Refreshing : MessageId.RefreshNodesAndTraffic, L10n.language)
    onClicked: shell.refreshData()

    contentItem: Item {
        AppIcon {
            id: glyph
            anchors.centerIn: parent
            name: button.iconName
            size: button.iconSize
            color: button.enabled ? button.iconColor : Theme.disabledContent
            RotationAnimation on rotation {
                running: button.refreshing && Motion.scale > 0
                from: 0
                to: 360
                duration: 850
                loops: Animation.Infinite
                onStopped: glyph.rotation = 0
            }
        }
    }
    onRefreshingChanged: if (!refreshing) glyph.rotation = 0
}
