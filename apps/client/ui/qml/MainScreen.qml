import QtQuick
import Orvanel.Ui

// The main screen shell: header, navigation and the four pages. Each page is a new item on
// every visit and receives `app` (the app root) and `shell` (this item, for the operations
// the pages share below).
BrandBackdrop {
    id: screen
    objectName: "main"
    kind: "main"
    property var app: null
    property int pageIndex: 0

    function selectPage(index) { pageIndex = index }
    function showLanguagePicker() {}
    function showContactFallbackDialog() { app.showContactFallbackDialog() }
    function showPartnerDialog() { app.showPartnerDialog(screen) }
    function showRenewalFlow() { app.showRenewalFlow(screen) }

    Row {
        x: 20
        y: 22
        spacing: 12
        BrandWordmark {
            text: L10n.t(MessageId.ProductName, L10n.language)
            anchors.verticalCenter: parent.verticalCenter
        }
        AppThemeButton {
            onClicked: screen.app.toggleTheme()
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Loader {
        id: page
        anchors.fill: parent
        anchors.topMargin: 80
        sourceComponent: [connectPage, invitePage, announcementsPage, profilePage][screen.pageIndex]
    }
    Component { id: connectPage; ConnectPage { app: screen.app; shell: screen } }
    Component { id: invitePage; InviteHubPage { app: screen.app; shell: screen } }
    Component { id: announcementsPage; AnnouncementsScreen { app: screen.app; shell: screen } }
    Component { id: profilePage; ProfilePage { app: screen.app; shell: screen } }
}
