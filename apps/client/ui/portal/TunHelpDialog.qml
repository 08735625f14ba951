import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// What TUN mode does, with one "Close".
DialogFrame {
    id: dialog
    maximumWidth: 460

    contentItem: Flickable {
        objectName: "tun-help-dialog"
        implicitHeight: body.implicitHeight
        contentWidth: width
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            width: dialog.availableWidth
            spacing: 14
            AppIcon {
                name: "shield"
                size: 32
                color: Theme.primary
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.TunMode, L10n.language)
                font.pixelSize: 20
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.TunHelpText, L10n.language)
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                lineHeight: 1.3
            }
            AppText {
                width: parent.width
                text: L10n.t(MessageId.TunHelpNote, L10n.language)
                font.pixelSize: 12
                color: Theme.mutedText
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            Item {
                width: body.width
                height: close.height
                TextButton {
                    id: close
                    objectName: "close-tun-help"
                    anchors.right: parent.right
                    text: L10n.t(MessageId.Close, L10n.language)
                    onClicked: dialog.done(undefined)
                }
            }
        }
    }
}
