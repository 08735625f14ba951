import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// Page 2: the service's notices as cards that expand, or the panel that says why there are
// none. A new page item on every visit, so every card starts collapsed.
Item {
    id: page
    property var app: null
    property var shell: null
    // The ids of the expanded cards, as keys.
    property var expandedIds: ({})
    // Read once per notification: each read of the flow's list builds it anew, dates and all.
    readonly property var items: flow.items

    function toggle(id) {
        const next = Object.assign({}, expandedIds)
        if (next[id]) delete next[id]
        else next[id] = true
        expandedIds = next
    }

    AnnouncementsFlow {
        id: flow
        app: page.app
    }

    // After the first frame, while the page is still shown: on every opening.
    Timer {
        interval: 0
        running: true
        onTriggered: flow.markNoticesRead()
    }

    Flickable {
        id: list
        objectName: "announcements-list"
        anchors.fill: parent
        visible: page.items.length > 0
        contentWidth: width
        contentHeight: cards.height + 44
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: cards
            y: 22
            width: Math.min(760, list.width - 44)
            x: (list.width - width) / 2
            spacing: 12
            Repeater {
                model: page.items
                AnnouncementCard {
                    width: cards.width
                    announcement: modelData
                    expanded: page.expandedIds[modelData.id] === true
                    openLinkLabel: L10n.t(MessageId.OpenLink, L10n.language)
                    onToggle: page.toggle(modelData.id)
                    onOpenLink: uri => flow.openLink(uri)
                }
            }
        }
    }

    Flickable {
        id: empty
        anchors.fill: parent
        visible: page.items.length === 0
        contentWidth: width
        contentHeight: Math.max(height, panel.height + 48)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: panel
            objectName: "announcements-empty"
            width: Math.min(440, empty.width - 48)
            x: (empty.width - width) / 2
            y: Math.max(24, (empty.height - height) / 2)
            spacing: 16

            Spinner {
                visible: flow.emptyState === "loading"
                size: 28
                anchors.horizontalCenter: parent.horizontalCenter
            }
            AppIcon {
                visible: flow.emptyState !== "loading"
                name: flow.emptyState === "none" ? "notifications_none" : "cloud_off"
                size: 40
                color: Theme.mutedText
                anchors.horizontalCenter: parent.horizontalCenter
            }
            AppText {
                objectName: "announcements-empty-text"
                width: parent.width
                text: flow.emptyText
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                horizontalAlignment: Text.AlignHCenter
                color: Theme.mutedText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            CentredFlow {
                visible: flow.offersRetry
                width: parent.width
                spacing: 8
                OutlinedButton {
                    id: supportButton
                    objectName: "announcements-support-link"
                    text: L10n.t(MessageId.SupportLink, L10n.language)
                    iconName: "mail"
                    onClicked: page.shell ? page.shell.showContactFallbackDialog() : flow.showContactFallback()
                }
                FilledButton {
                    id: reloadButton
                    objectName: "retry-announcements-load"
                    text: L10n.t(MessageId.Reload, L10n.language)
                    iconName: "refresh"
                    onClicked: flow.refresh()
                }
            }
        }
    }
}
