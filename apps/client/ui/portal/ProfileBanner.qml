import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// The account banner: who is signed in, the plan, and the renew and invitation entries.
// Compact below 680 of its own width: smaller sizes, the buttons under the identity.
AppCard {
    id: banner
    objectName: "profile-banner"
    property var flow: null
    signal renew()
    signal invite()
    readonly property bool compact: width < 680
    clip: true

    Item {
        id: identity
        x: banner.compact ? 14 : 20
        y: banner.compact ? 12 : 0
        width: banner.compact ? banner.width - 28 : banner.width - 40 - buttons.width - 16
        height: banner.compact ? avatar.height : banner.height

        Rectangle {
            id: avatar
            width: banner.compact ? 40 : 52
            height: width
            radius: width / 2
            color: Theme.primaryContainer
            anchors.verticalCenter: parent.verticalCenter
            AppIcon {
                anchors.centerIn: parent
                name: "person"
                size: banner.compact ? 22 : 28
                color: Theme.primary
            }
        }
        Column {
            anchors.left: avatar.right
            anchors.leftMargin: banner.compact ? 10 : 14
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: banner.compact ? 2 : 5
            AppText {
                objectName: "profile-email"
                width: parent.width
                text: banner.flow ? banner.flow.email : ""
                font.pixelSize: banner.compact ? 15 : 17
                font.weight: Font.Bold
            }
            Row {
                visible: banner.flow !== null && banner.flow.hasPlan
                width: parent.width
                spacing: 8
                AppText {
                    id: planName
                    objectName: "profile-plan-name"
                    width: Math.min(implicitWidth, parent.width - chip.width - 8)
                    height: chip.height
                    text: banner.flow ? banner.flow.planName : ""
                    font.pixelSize: banner.compact ? 13 : 14
                    font.weight: Font.DemiBold
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 9
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    HoverHandler { id: planHover }
                    AppToolTip {
                        visible: planHover.hovered && planName.text !== ""
                        text: planName.text
                    }
                }
                Rectangle {
                    id: chip
                    width: chipText.implicitWidth + 16
                    height: chipText.implicitHeight + 6
                    radius: height / 2
                    color: Theme.primaryContainer
                    AppText {
                        id: chipText
                        objectName: "profile-plan-traffic"
                        anchors.centerIn: parent
                        text: banner.flow ? banner.flow.planTrafficChip : ""
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                }
            }
            AppText {
                objectName: "profile-no-plan"
                visible: banner.flow !== null && !banner.flow.hasPlan
                width: parent.width
                text: L10n.t(MessageId.NoActivePlan, L10n.language)
                color: Theme.mutedText
                font.pixelSize: 13
            }
        }
    }

    Row {
        id: buttons
        spacing: 8
        x: banner.compact ? 14 : banner.width - width - 20
        y: banner.compact ? identity.y + identity.height + 12 : (banner.height - height) / 2

        Button {
            id: renewButton
            objectName: "profile-renew-button"
            readonly property bool warning: banner.flow !== null && banner.flow.renewWarning
            // The dark theme's warning colour is light: dark text keeps the label readable.
            readonly property color labelColor: !enabled ? Theme.mutedText : (warning && Theme.dark ? Theme.background : "white")
            implicitHeight: banner.compact ? 38 : 42
            leftPadding: 14
            rightPadding: 16
            enabled: banner.flow !== null && !banner.flow.busy
            text: banner.flow ? banner.flow.renewText : ""
            onClicked: banner.renew()
            contentItem: Row {
                spacing: 6
                AppIcon {
                    name: "autorenew"
                    size: 18
                    color: renewButton.labelColor
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    text: renewButton.text
                    color: renewButton.labelColor
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Rectangle {
                objectName: "profile-renew-background"
                radius: 8
                color: !renewButton.enabled ? Theme.surfaceHigh
                                             : (renewButton.warning ? Theme.warningColor : Theme.filledButton)
                FocusRing { shown: renewButton.visualFocus; anchors.margins: -3; ringRadius: 10 }
            }
        }
        IconButton {
            objectName: "benefits-entry-button"
            implicitWidth: renewButton.implicitHeight
            implicitHeight: renewButton.implicitHeight
            iconName: "card_giftcard"
            iconColor: Theme.primary
            focusRing: true
            toolTip: L10n.t(MessageId.InviteAndEarn, L10n.language)
            onClicked: banner.invite()
        }
    }
}
