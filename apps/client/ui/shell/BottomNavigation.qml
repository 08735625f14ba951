import QtQuick
import Orvanel.Ui

// The compact layout's bottom bar: Connect, Invite & Earn and My account. Announcements are
// reached through the bell, so on that page no item is selected.
Rectangle {
    id: navigation
    property int pageIndex: 0
    signal select(int index)
    color: Theme.surface

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.outline
    }
    Row {
        id: items
        anchors.fill: parent
        anchors.topMargin: 1
        Repeater {
            model: [
                { page: 0, label: MessageId.Connect, icon: "power", selectedIcon: "power", key: "nav-connect" },
                { page: 1, label: MessageId.InviteAndEarn, icon: "card_giftcard_outline", selectedIcon: "card_giftcard", key: "invite-navigation-item" },
                { page: 3, label: MessageId.MyAccount, icon: "person_outline", selectedIcon: "person", key: "nav-account" }
            ]
            delegate: NavigationItem {
                required property var modelData
                objectName: modelData.key
                width: items.width / 3
                height: items.height
                iconName: modelData.icon
                selectedIconName: modelData.selectedIcon
                text: L10n.t(modelData.label, L10n.language)
                selected: navigation.pageIndex === modelData.page
                onClicked: navigation.select(modelData.page)
            }
        }
    }
}
