import QtQuick
import Orvanel.Ui

// Opens the announcements page; a dot in the error colour while unread notices wait.
IconButton {
    id: bell
    objectName: "announcements-bell"
    property var shell: null
    iconName: "notifications_none"
    toolTip: L10n.t(MessageId.Announcements, L10n.language)
    onClicked: shell.openAnnouncements()

    Rectangle {
        objectName: "announcement-unread-dot"
        visible: bell.shell !== null && bell.shell.controller !== null && bell.shell.controller.hasUnreadNotices
        width: 8
        height: 8
        radius: 4
        color: Theme.error
        x: parent.width - width - 8
        y: 8
    }
}
