import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// Page 3: the account banner, the TUN card and the settings.
Item {
    id: page
    property var app: null
    property var shell: null

    ProfileFlow {
        id: flow
        app: page.app
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 18 + 28
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            y: 18
            width: Math.min(1120, scroller.width - 36)
            x: (scroller.width - width) / 2
            spacing: 12

            // The banner in a box of fixed height.
            Item {
                id: bannerBox
                objectName: "profile-banner-box"
                width: parent.width
                height: page.width >= 716 ? 104 : 132
                ProfileBanner {
                    anchors.fill: parent
                    flow: flow
                    onRenew: if (page.shell) page.shell.showRenewalFlow()
                    onInvite: flow.showBenefitsDialog()
                }
            }

            TunCard {
                width: parent.width
                flow: flow
            }

            // The settings panel.
            AppCard {
                id: settings
                objectName: "settings-panel"
                width: parent.width
                height: settingsBody.implicitHeight + 32
                // Three columns on a wide panel, two on a middle one, fewer whenever a cell
                // could not hold every row's title and subtitle on their one line each.
                readonly property int columns: {
                    const byWidth = width >= 760 ? 3 : (width >= 520 ? 2 : 1)
                    let widest = 0
                    for (let i = 0; i < grid.children.length; ++i)
                        widest = Math.max(widest, grid.children[i].fitWidth || 0)
                    for (let n = byWidth; n > 1; --n) {
                        if ((grid.width - (n - 1) * grid.columnSpacing) / n >= widest) return n
                    }
                    return 1
                }

                Column {
                    id: settingsBody
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 14

                    Grid {
                        id: grid
                        objectName: "settings-grid"
                        width: parent.width
                        columns: settings.columns
                        columnSpacing: 10
                        rowSpacing: 10
                        readonly property real cellWidth: (width - (columns - 1) * columnSpacing) / columns

                        ActionRow {
                            objectName: "website-row"
                            width: grid.cellWidth
                            iconName: "public"
                            title: L10n.t(MessageId.Website, L10n.language)
                            subtitle: L10n.t(MessageId.VisitOfficialWebsite, L10n.language)
                            onClicked: flow.openWebsite()
                        }
                        ActionRow {
                            objectName: "ticket-row"
                            width: grid.cellWidth
                            iconName: "ticket"
                            title: flow.ticketTitle
                            subtitle: flow.ticketSubtitle
                            onClicked: flow.openWebsite()
                        }
                        ActionRow {
                            objectName: "problem-feedback-row"
                            width: grid.cellWidth
                            iconName: "bug_report"
                            title: L10n.t(MessageId.CopyLogs, L10n.language)
                            subtitle: L10n.t(MessageId.CopyDiagnosticLogs, L10n.language)
                            onClicked: flow.copyDiagnostics()
                        }
                        ActionRow {
                            objectName: "language-setting-row"
                            width: grid.cellWidth
                            iconName: "translate"
                            title: L10n.t(MessageId.Language, L10n.language)
                            subtitle: flow.languageLabel
                            onClicked: if (page.shell) page.shell.showLanguagePicker()
                        }
                        ActionRow {
                            objectName: "support-settings-row"
                            width: grid.cellWidth
                            iconName: "support_agent"
                            title: L10n.t(MessageId.OnlineSupport, L10n.language)
                            subtitle: L10n.t(MessageId.OpenCrispSupportChat, L10n.language)
                            onClicked: flow.openSupport()
                        }
                        ActionRow {
                            objectName: "contact-fallback-row"
                            width: grid.cellWidth
                            iconName: "link"
                            title: L10n.t(MessageId.SupportLink, L10n.language)
                            subtitle: L10n.t(MessageId.ViewCrispSupportLink, L10n.language)
                            onClicked: page.shell ? page.shell.showContactFallbackDialog() : flow.showContactFallback()
                        }
                    }

                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.outline
                    }

                    Item {
                        width: parent.width
                        height: Math.max(versionLabel.implicitHeight, logoutButton.implicitHeight)
                        AppText {
                            id: versionLabel
                            objectName: "app-version-label"
                            anchors.left: parent.left
                            anchors.right: logoutButton.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: flow.versionLabel
                            font.pixelSize: 12
                            color: Theme.mutedText
                        }
                        OutlinedButton {
                            id: logoutButton
                            objectName: "logout-button"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: flow.loggingOut ? "" : "logout"
                            text: L10n.t(flow.loggingOut ? MessageId.LoggingOut : MessageId.LogOut, L10n.language)
                            enabled: !flow.busy
                            onClicked: flow.logout()
                            Spinner {
                                visible: flow.loggingOut
                                size: 14
                                anchors.left: parent.left
                                anchors.leftMargin: 14
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            leftPadding: flow.loggingOut ? 38 : 16
                        }
                    }
                }
            }
        }
    }
}
