import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// A newer client: its version, the address to fetch it from and "Update now" when there is
// one. A failed opening shows "Unable to load" and leaves the dialog open.
DialogFrame {
    id: dialog
    property var flow: null

    contentItem: Flickable {
        objectName: "client-update-dialog"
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
                name: "system_update"
                size: 32
                color: Theme.primary
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.UpdateAvailable, L10n.language)
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: dialog.flow ? L10n.updateAvailableBody(dialog.flow.version, L10n.language) : ""
                color: Theme.mutedText
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                lineHeight: 1.5
            }
            AppText {
                objectName: "client-update-open-error"
                visible: dialog.flow !== null && dialog.flow.openFailed
                width: parent.width
                text: L10n.t(MessageId.UnableToLoad, L10n.language)
                color: Theme.error
                wrapMode: Text.Wrap
            }
            AppTextEdit {
                objectName: "client-update-download-url"
                visible: dialog.flow !== null && dialog.flow.hasDownloadUrl
                width: parent.width
                text: dialog.flow ? dialog.flow.downloadUrl : ""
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
                        objectName: "open-client-update-link"
                        visible: dialog.flow !== null && dialog.flow.hasDownloadUrl
                        text: L10n.t(MessageId.UpdateNow, L10n.language)
                        iconName: "open_in_new"
                        working: dialog.flow !== null && dialog.flow.opening
                        spinnerOnly: true
                        enabled: !working
                        onClicked: dialog.flow.updateNow()
                    }
                    TextButton {
                        objectName: "client-update-later"
                        text: L10n.t(MessageId.RemindMeLater, L10n.language)
                        onClicked: dialog.done(false)
                    }
                }
            }
        }
    }
}
