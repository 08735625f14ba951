import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// The partner program: "Contact us" answers true, "Close" false, the barrier nothing.
DialogFrame {
    id: dialog
    maximumWidth: 420
    barrierOpacity: 0.44

    onOpened: contactButton.forceActiveFocus()

    contentItem: Flickable {
        objectName: "partner-dialog"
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
                name: "handshake"
                size: 32
                color: Theme.primary
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.JoinProduct, L10n.language)
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.PartnerText, L10n.language)
                wrapMode: Text.Wrap
                lineHeight: 1.3
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.PartnerTermsNote, L10n.language)
                color: Theme.mutedText
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Item {
                width: parent.width
                height: actions.height
                Row {
                    id: actions
                    anchors.right: parent.right
                    spacing: 8
                    TextButton {
                        objectName: "partner-close"
                        text: L10n.t(MessageId.Close, L10n.language)
                        onClicked: dialog.done(false)
                    }
                    FilledButton {
                        id: contactButton
                        objectName: "partner-contact-button"
                        text: L10n.t(MessageId.ContactUs, L10n.language)
                        iconName: "support_agent"
                        onClicked: dialog.done(true)
                    }
                }
            }
        }
    }
}
