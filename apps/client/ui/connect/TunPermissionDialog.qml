import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// Asked before every connect in TUN mode: true to go on, false or nothing to stop.
DialogFrame {
    id: dialog
    maximumWidth: 440

    onOpened: continueButton.forceActiveFocus()

    contentItem: Flickable {
        objectName: "tun-connect-permission-dialog"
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
                name: "admin"
                size: 32
                color: Theme.primary
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.PrepareTunConnection, L10n.language)
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.TunPermissionText, L10n.language)
                color: Theme.mutedText
                wrapMode: Text.Wrap
                lineHeight: 1.3
            }
            Item {
                width: parent.width
                height: actions.height
                Row {
                    id: actions
                    anchors.right: parent.right
                    spacing: 8
                    TextButton {
                        objectName: "tun-permission-cancel"
                        text: L10n.t(MessageId.Cancel, L10n.language)
                        onClicked: dialog.done(false)
                    }
                    FilledButton {
                        id: continueButton
                        objectName: "continue-tun-connection"
                        text: L10n.t(MessageId.ContinueAndAuthorize, L10n.language)
                        iconName: "unlock"
                        onClicked: dialog.done(true)
                    }
                }
            }
        }
    }
}
