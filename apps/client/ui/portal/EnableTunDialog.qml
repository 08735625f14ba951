import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// Asks before TUN mode is switched on: true for "Enable TUN mode", false for "Cancel"; the
// barrier and Escape answer nothing, which counts as not confirmed.
DialogFrame {
    id: dialog
    maximumWidth: 460

    contentItem: Flickable {
        objectName: "enable-tun-dialog"
        implicitHeight: body.implicitHeight
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            width: dialog.availableWidth
            spacing: 14
            AppIcon {
                name: "shield"
                size: 32
                color: Theme.primary
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.EnableTunMode, L10n.language)
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.TunExplanation, L10n.language)
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                lineHeight: 1.3
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.EnableTunNote, L10n.language)
                font.pixelSize: 12
                color: Theme.mutedText
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            Item {
                width: body.width
                height: actions.height
                Flow {
                    id: actions
                    width: Math.min(parent.width, cancel.implicitWidth + confirm.implicitWidth + spacing)
                    anchors.right: parent.right
                    spacing: 8
                    layoutDirection: Qt.RightToLeft
                    FilledButton {
                        id: confirm
                        objectName: "confirm-enable-tun"
                        text: L10n.t(MessageId.EnableTunMode, L10n.language)
                        onClicked: dialog.done(true)
                    }
                    TextButton {
                        id: cancel
                        objectName: "cancel-enable-tun"
                        text: L10n.t(MessageId.Cancel, L10n.language)
                        onClicked: dialog.done(false)
                    }
                }
            }
        }
    }
}
