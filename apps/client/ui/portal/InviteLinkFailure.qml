import QtQuick
import Orvanel.Ui

// The error block of the invitation data: the code itself is never shown.
Column {
    id: block
    property bool busy: false
    property bool loading: false
    signal retry()
    signal support()
    spacing: 12

    AppIcon {
        name: "cloud_off"
        size: 32
        color: Theme.mutedText
        anchors.horizontalCenter: parent.horizontalCenter
    }
    AppText {
        width: parent.width
        text: L10n.t(MessageId.PageUnavailableBody, L10n.language)
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        horizontalAlignment: Text.AlignHCenter
        color: Theme.mutedText
    }
    CentredFlow {
        width: parent.width
        OutlinedButton {
            objectName: "invite-support-link"
            text: L10n.t(MessageId.SupportLink, L10n.language)
            iconName: "link"
            onClicked: block.support()
        }
        FilledButton {
            objectName: "retry-invite-link"
            text: L10n.t(MessageId.Reload, L10n.language)
            iconName: "refresh"
            enabled: !block.busy && !block.loading
            onClicked: block.retry()
        }
    }
}
