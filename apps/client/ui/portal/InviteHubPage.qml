import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// Page 1: the invitation figures and the entries to the invitation dialog, the withdrawal
// page and the partner dialog.
Item {
    id: page
    property var app: null
    property var shell: null

    InviteHubFlow {
        id: flow
        app: page.app
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 36
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            y: 18
            width: Math.min(880, scroller.width - 36)
            x: (scroller.width - width) / 2

            AppCard {
                width: parent.width
                height: entries.implicitHeight + 40
                Column {
                    id: entries
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 16
                    AppText {
                        width: parent.width
                        text: L10n.t(MessageId.InviteAndEarn, L10n.language)
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        horizontalAlignment: Text.AlignHCenter
                    }
                    CentredFlow {
                        width: parent.width
                        FilledButton {
                            objectName: "benefits-entry-button"
                            text: L10n.t(flow.hasInviteCode ? MessageId.InviteLink : MessageId.GenerateInviteCode, L10n.language)
                            iconName: "link"
                            onClicked: flow.showBenefitsDialog()
                        }
                        OutlinedButton {
                            objectName: "invite-withdraw-button"
                            text: L10n.t(MessageId.Withdraw, L10n.language)
                            iconName: "open_in_new"
                            enabled: !flow.busy
                            onClicked: flow.withdraw()
                        }
                        OutlinedButton {
                            objectName: "partner-program-button"
                            text: L10n.t(MessageId.PartnerProgram, L10n.language)
                            iconName: "handshake"
                            onClicked: if (page.shell) page.shell.showPartnerDialog()
                        }
                    }
                }
            }

            Item { width: 1; height: 16 }

            Item {
                id: stats
                objectName: "invite-stats"
                readonly property bool oneRow: width >= 520
                readonly property real cellWidth: oneRow ? (width - 24) / 3 : width
                width: parent.width
                height: oneRow ? 82 : 3 * (82 + 10)
                Repeater {
                    model: [
                        { icon: "people", label: MessageId.InvitedUsers, key: "invitedUsers" },
                        { icon: "percent", label: MessageId.CommissionRate, key: "commissionRate" },
                        { icon: "wallet", label: MessageId.CommissionAmount, key: "commissionAmount" }
                    ]
                    InviteStatCard {
                        objectName: "invite-stat-" + modelData.key
                        width: stats.cellWidth
                        x: stats.oneRow ? index * (stats.cellWidth + 12) : 0
                        y: stats.oneRow ? 0 : index * (82 + 10)
                        iconName: modelData.icon
                        label: L10n.t(modelData.label, L10n.language)
                        value: flow[modelData.key]
                    }
                }
            }

            Item {
                visible: flow.loadingInvite
                width: parent.width
                height: visible ? 16 + 20 : 0
                Spinner {
                    y: 16
                    size: 20
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }

            Item {
                visible: flow.inviteError
                width: parent.width
                height: visible ? 14 + errorBox.height : 0
                Rectangle {
                    id: errorBox
                    y: 14
                    width: parent.width
                    height: failure.implicitHeight + 40
                    color: "transparent"
                    radius: 12
                    border.width: 1
                    border.color: Theme.outline
                    InviteLinkFailure {
                        id: failure
                        x: 20
                        y: 20
                        width: parent.width - 40
                        busy: flow.busy
                        loading: flow.loadingInvite
                        onRetry: flow.reload()
                        onSupport: page.shell ? page.shell.showContactFallbackDialog() : flow.showContactFallback()
                    }
                }
            }
        }
    }
}
