import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// No close button: the barrier or Escape dismisses it.
DialogFrame {
    id: dialog
    property var flow: null

    contentItem: Flickable {
        objectName: "page-load-failure-dialog"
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
                name: "cloud_off"
                size: 32
                color: Theme.primary
            }
            AppText {
                width: parent.width
                text: L10n.t(dialog.flow && dialog.flow.timedOut ? MessageId.LoadingTimedOut : MessageId.UnableToLoad, L10n.language)
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: L10n.t(dialog.flow && dialog.flow.timedOut ? MessageId.PageTimedOutBody : MessageId.PageUnavailableBody, L10n.language)
                color: Theme.mutedText
                wrapMode: Text.Wrap
            }
            Item {
                width: body.width
                height: actions.height
                Row {
                    id: actions
                    anchors.right: parent.right
                    spacing: 8
                    OutlinedButton {
                        objectName: "page-load-support-link"
                        text: L10n.t(MessageId.SupportLink, L10n.language)
                        iconName: "link"
                        onClicked: dialog.flow.openSupportLink()
                    }
                    FilledButton {
                        objectName: "retry-page-load"
                        text: L10n.t(MessageId.Reload, L10n.language)
                        iconName: "refresh"
                        onClicked: dialog.done(true)
                    }
                }
            }
        }
    }
}
