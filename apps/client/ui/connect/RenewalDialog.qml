import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// The renewal dialog: what it shows follows the flow's phase alone.
DialogFrame {
    id: dialog
    property var flow: null
    readonly property string phase: flow ? flow.phase : "opening"
    readonly property bool working: phase === "opening" || phase === "refreshing"
    readonly property bool failedPhase: phase === "timedOut" || phase === "failed"
    maximumWidth: 440

    contentItem: Flickable {
        objectName: "renewal-refresh-dialog"
        implicitHeight: body.implicitHeight
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            width: dialog.availableWidth
            spacing: 16
            Item {
                width: 32
                height: 32
                Spinner {
                    visible: dialog.working
                    size: 28
                    anchors.centerIn: parent
                }
                AppIcon {
                    visible: !dialog.working
                    anchors.centerIn: parent
                    name: dialog.phase === "confirmation" ? "check_circle" : "cloud_off"
                    size: 32
                    color: Theme.primary
                }
            }
            AppText {
                objectName: "renewal-title"
                width: parent.width
                text: L10n.t(dialog.phase === "opening" ? MessageId.OpeningPage
                           : dialog.phase === "refreshing" ? MessageId.RefreshingAccountData
                           : dialog.phase === "confirmation" ? MessageId.RenewalComplete
                           : dialog.phase === "timedOut" ? MessageId.LoadingTimedOut : MessageId.UnableToLoad, L10n.language)
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: L10n.t(dialog.phase === "opening" ? MessageId.ConnectingToPortal
                           : dialog.phase === "refreshing" ? MessageId.Refreshing
                           : dialog.phase === "confirmation" ? MessageId.RenewalCompleteText
                           : dialog.phase === "timedOut" ? MessageId.PageTimedOutBody : MessageId.PageUnavailableBody, L10n.language)
                color: Theme.mutedText
                wrapMode: Text.Wrap
                lineHeight: 1.3
            }
            Item {
                visible: !dialog.working
                width: parent.width
                height: actions.height
                Row {
                    id: actions
                    anchors.right: parent.right
                    spacing: 8
                    OutlinedButton {
                        objectName: "renewal-contact-fallback"
                        visible: dialog.failedPhase
                        text: L10n.t(MessageId.SupportLink, L10n.language)
                        iconName: "link"
                        onClicked: dialog.flow.showSupportLink()
                    }
                    FilledButton {
                        objectName: "retry-renewal-portal"
                        visible: dialog.failedPhase
                        text: L10n.t(MessageId.Reload, L10n.language)
                        iconName: "refresh"
                        onClicked: dialog.flow.reload()
                    }
                    FilledButton {
                        objectName: "confirm-renewal-refresh"
                        visible: dialog.phase === "confirmation"
                        text: L10n.t(MessageId.Confirm, L10n.language)
                        onClicked: dialog.flow.confirm()
                    }
                }
            }
        }
    }
}
