import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

DialogFrame {
    id: dialog
    property var flow: null
    maximumWidth: 458

    onOpened: copyButton.forceActiveFocus()

    contentItem: Flickable {
        objectName: "contact-fallback-dialog"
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
                name: "support_agent"
                size: 32
                color: Theme.primary
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.CrispSupport, L10n.language)
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.ContactFallbackText, L10n.language)
                color: Theme.mutedText
                wrapMode: Text.Wrap
                lineHeight: 1.3
            }
            AppTextEdit {
                objectName: "contact-support-link-text"
                visible: dialog.flow !== null && dialog.flow.showLink
                width: parent.width
                text: dialog.flow ? dialog.flow.link : ""
            }
            Item {
                width: body.width
                height: actions.height
                Row {
                    id: actions
                    anchors.right: parent.right
                    spacing: 8
                    TextButton {
                        objectName: "contact-fallback-close"
                        text: L10n.t(MessageId.Close, L10n.language)
                        onClicked: dialog.done(undefined)
                    }
                    FilledButton {
                        id: copyButton
                        objectName: "copy-support-link"
                        text: L10n.t(MessageId.CopySupportLink, L10n.language)
                        iconName: "copy"
                        enabled: dialog.flow !== null && !dialog.flow.copying
                        onClicked: dialog.flow.copySupportLink()
                    }
                }
            }
        }
    }
}
