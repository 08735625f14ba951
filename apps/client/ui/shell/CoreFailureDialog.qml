import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// A failure of the connection core or the system proxy, with its remedy: "Close" answers
// false, the confirm button true.
DialogFrame {
    id: dialog
    // "system_proxy_failed", "proxy_port_in_use", "disconnect_failed" or "core_start_failed".
    property string code: "core_start_failed"
    readonly property var texts: ({
        "system_proxy_failed": [MessageId.SystemProxyFailedTitle, MessageId.SystemProxyFailedBody, MessageId.RepairAndRetry],
        "proxy_port_in_use": [MessageId.ProxyPortInUseTitle, MessageId.ProxyPortInUseBody, MessageId.RepairAndRetry],
        "disconnect_failed": [MessageId.DisconnectFailedTitle, MessageId.DisconnectFailedBody, MessageId.Repair],
        "core_start_failed": [MessageId.CoreStartFailedTitle, MessageId.CoreStartFailedBody, MessageId.RestartCore]
    })
    readonly property var chosen: texts[code] || texts["core_start_failed"]

    contentItem: Flickable {
        objectName: "core-failure-dialog"
        implicitHeight: body.implicitHeight
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            width: dialog.availableWidth
            spacing: 16

            AppIcon {
                name: "restore"
                size: 30
                color: Theme.primary
            }
            AppText {
                objectName: "core-failure-title"
                width: parent.width
                text: L10n.t(dialog.chosen[0], L10n.language)
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: L10n.t(dialog.chosen[1], L10n.language)
                color: Theme.mutedText
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            Item {
                width: body.width
                height: actions.height
                Flow {
                    id: actions
                    layoutDirection: Qt.RightToLeft
                    width: parent.width
                    spacing: 8
                    FilledButton {
                        objectName: "restart-core-button"
                        text: L10n.t(dialog.chosen[2], L10n.language)
                        iconName: "restart"
                        onClicked: dialog.done(true)
                    }
                    TextButton {
                        objectName: "core-failure-close"
                        text: L10n.t(MessageId.Close, L10n.language)
                        onClicked: dialog.done(false)
                    }
                }
            }
        }
    }
}
