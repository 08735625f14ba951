import QtQuick
import Orvanel.Ui

// The wide layout's pill of four equal items; the shown page's item is selected.
Item {
    id: navigation
    property int pageIndex: 0
    signal select(int index)
    // Every item stacks its icon above its label as soon as one label does not fit beside
    // its icon, so that the four line up.
    readonly property bool stacked: {
        for (let i = 0; i < repeater.count; ++i) {
            const entry = repeater.itemAt(i)
            if (entry && entry.besideWidth > entry.width) return true
        }
        return false
    }
    readonly property real _stackedHeight: {
        let tallest = 0
        for (let i = 0; i < repeater.count; ++i) {
            const entry = repeater.itemAt(i)
            if (entry) tallest = Math.max(tallest, entry.stackedHeight)
        }
        return tallest
    }
    implicitHeight: stacked ? _stackedHeight + 8 : 48 + 8
    height: implicitHeight

    SoftShadow {
        x: pill.x - blur
        y: pill.y - blur
        width: pill.width + 2 * blur
        height: pill.height + 2 * blur
        radius: pill.radius
        blur: 12
        offsetY: 3
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    Rectangle {
        id: pill
        anchors.fill: parent
        radius: navigation.stacked ? 24 : 30
        color: Theme.surface
        border.width: 1
        border.color: Theme.outline

        Row {
            id: items
            anchors.fill: parent
            anchors.margins: 4
            Repeater {
                id: repeater
                model: [
                    { page: 0, label: MessageId.Connect, icon: "home_outline", selectedIcon: "home", key: "nav-connect" },
                    { page: 1, label: MessageId.InviteAndEarn, icon: "card_giftcard_outline", selectedIcon: "card_giftcard", key: "invite-navigation-item" },
                    { page: 2, label: MessageId.Announcements, icon: "article_outline", selectedIcon: "article", key: "nav-announcements" },
                    { page: 3, label: MessageId.MyAccount, icon: "person_outline", selectedIcon: "person", key: "nav-account" }
                ]
                delegate: DesktopNavigationItem {
                    required property var modelData
                    objectName: modelData.key
                    width: items.width / 4
                    height: items.height
                    iconName: modelData.icon
                    selectedIconName: modelData.selectedIcon
                    stacked: navigation.stacked
                    text: L10n.t(modelData.label, L10n.language)
                    selected: navigation.pageIndex === modelData.page
                    onClicked: navigation.select(modelData.page)
                }
            }
        }
    }
}
