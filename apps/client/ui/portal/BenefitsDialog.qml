import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// The invitation dialog: the personal invite link and its copy button, the panel that
// generates a code, or the error block. The barrier and the close button close it.
DialogFrame {
    id: dialog
    property var model: null
    maximumWidth: 460
    barrierOpacity: 0.43
    implicitHeight: Math.max(180, scroller.implicitHeight + topPadding + bottomPadding)

    // After the first frame, while the dialog is still open.
    Timer {
        interval: 0
        running: true
        onTriggered: if (dialog.model) dialog.model.start()
    }

    contentItem: Flickable {
        id: scroller
        objectName: "benefits-dialog"
        implicitHeight: body.implicitHeight
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: body
            width: dialog.availableWidth
            implicitHeight: Math.max(132, views.implicitHeight + 24)

            IconButton {
                objectName: "close-benefits-dialog"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: -12
                anchors.topMargin: -12
                iconName: "close"
                toolTip: L10n.t(MessageId.Close, L10n.language)
                onClicked: dialog.done(undefined)
            }

            Column {
                id: views
                y: 24
                width: parent.width
                readonly property string view: dialog.model ? dialog.model.view : "spinner"

                Item {
                    visible: views.view === "spinner"
                    width: parent.width
                    height: visible ? 96 : 0
                    Spinner {
                        anchors.centerIn: parent
                        size: 28
                    }
                }

                // The link card.
                Column {
                    id: linkCard
                    visible: views.view === "link"
                    width: Math.min(420, parent.width)
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 14

                    InviteLinkFailure {
                        visible: dialog.model !== null && dialog.model.linkFailed
                        width: parent.width
                        busy: dialog.model ? dialog.model.busy : false
                        loading: dialog.model ? dialog.model.loadingInvite : false
                        onRetry: dialog.model.retryInviteUri()
                        onSupport: dialog.model.showContactFallback()
                    }
                    Row {
                        visible: dialog.model !== null && !dialog.model.linkFailed
                        spacing: 12
                        Rectangle {
                            width: 40
                            height: 40
                            radius: 10
                            color: Theme.primaryContainer
                            AppIcon {
                                anchors.centerIn: parent
                                name: "link"
                                size: 22
                                color: Theme.primary
                            }
                        }
                        AppText {
                            text: L10n.t(MessageId.InviteLink, L10n.language)
                            font.pixelSize: 18
                            font.weight: Font.Bold
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Rectangle {
                        visible: dialog.model !== null && !dialog.model.linkFailed
                        width: parent.width
                        height: Math.max(48, shareText.implicitHeight + 24)
                        radius: 10
                        color: Theme.fieldFill
                        border.width: 1
                        border.color: Theme.outline
                        AppTextEdit {
                            id: shareText
                            objectName: "invite-share-url"
                            x: 12
                            width: parent.width - 24
                            anchors.verticalCenter: parent.verticalCenter
                            font.pixelSize: 13
                            color: Theme.text
                            text: dialog.model && dialog.model.link !== ""
                                  ? dialog.model.link : L10n.t(MessageId.LoadingInviteCode, L10n.language)
                        }
                    }
                    AppText {
                        objectName: "invite-copy-failed"
                        visible: dialog.model !== null && !dialog.model.linkFailed && dialog.model.copyFailed
                        width: parent.width
                        text: L10n.t(MessageId.CopyFailed, L10n.language)
                        color: Theme.error
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                    FilledButton {
                        objectName: "copy-invite-link"
                        visible: dialog.model !== null && !dialog.model.linkFailed
                        anchors.horizontalCenter: parent.horizontalCenter
                        implicitWidth: Math.max(160, contentItem.implicitWidth + leftPadding + rightPadding)
                        implicitHeight: 42
                        enabled: dialog.model !== null && dialog.model.link !== ""
                        text: L10n.t(dialog.model && dialog.model.copied ? MessageId.InviteLinkCopied : MessageId.CopyInviteLink, L10n.language)
                        iconName: dialog.model && dialog.model.copied ? "check" : "copy"
                        Accessible.name: text
                        onClicked: dialog.model.copyInviteLink()
                    }
                }

                // The panel that creates the first code.
                Column {
                    visible: views.view === "generate"
                    width: Math.min(410, parent.width)
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 14
                    Row {
                        spacing: 12
                        Rectangle {
                            width: 40
                            height: 40
                            radius: 10
                            color: Theme.primaryContainer
                            AppIcon {
                                anchors.centerIn: parent
                                name: "add_link"
                                size: 22
                                color: Theme.primary
                            }
                        }
                        AppText {
                            text: L10n.t(MessageId.GenerateInviteCode, L10n.language)
                            font.pixelSize: 18
                            font.weight: Font.Bold
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    AppText {
                        width: parent.width
                        text: L10n.t(MessageId.GenerateInviteCodeHint, L10n.language)
                        color: Theme.mutedText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                    }
                    FilledButton {
                        objectName: "generate-invite-button"
                        width: parent.width
                        implicitHeight: 42
                        readonly property bool loading: dialog.model !== null && dialog.model.loadingInvite
                        enabled: !loading
                        working: loading
                        iconName: loading ? "" : "add_link"
                        text: L10n.t(loading ? MessageId.LoadingInviteCode : MessageId.GenerateInviteCode, L10n.language)
                        onClicked: dialog.model.generate()
                    }
                    InviteLinkFailure {
                        visible: dialog.model !== null && dialog.model.inviteError
                        width: parent.width
                        busy: dialog.model ? dialog.model.busy : false
                        loading: dialog.model ? dialog.model.loadingInvite : false
                        onRetry: dialog.model.generate()
                        onSupport: dialog.model.showContactFallback()
                    }
                }

                InviteLinkFailure {
                    visible: views.view === "failure"
                    width: Math.min(410, parent.width)
                    anchors.horizontalCenter: parent.horizontalCenter
                    busy: dialog.model ? dialog.model.busy : false
                    loading: dialog.model ? dialog.model.loadingInvite : false
                    onRetry: dialog.model.reloadOverview()
                    onSupport: dialog.model.showContactFallback()
                }
            }
        }
    }
}
