import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// The card of an account without an active plan: renew (or purchase), then refresh.
Rectangle {
    id: card
    objectName: "inactive-plan-card"
    property var model: ({})
    signal renewRequested()
    signal refreshRequested()
    function roleColor(role) {
        return role === "warning" ? Theme.warningColor : role === "muted" ? Theme.mutedText : Theme.text
    }
    implicitWidth: 440
    implicitHeight: body.implicitHeight + 48
    radius: 16
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline

    Column {
        id: body
        x: 24
        y: 24
        width: card.width - 48
        spacing: 14

        Rectangle {
            width: 56
            height: 56
            radius: 28
            color: Theme.primaryContainer
            anchors.horizontalCenter: parent.horizontalCenter
            AppIcon {
                anchors.centerIn: parent
                name: "shopping_bag"
                size: 28
                color: Theme.primary
            }
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.t(MessageId.NoActivePlanHeading, L10n.language)
            font.pixelSize: 17
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            color: card.roleColor(card.model.headingColor)
        }
        Row {
            visible: card.model.hasPlan === true
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            AppText {
                objectName: "inactive-plan-traffic"
                width: Math.min(implicitWidth, body.width / 2 - 8)
                text: card.model.trafficText || ""
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignHCenter
                color: card.roleColor(card.model.trafficColor)
            }
            AppText {
                objectName: "inactive-plan-expiry"
                width: Math.min(implicitWidth, body.width / 2 - 8)
                text: card.model.expiryText || ""
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignHCenter
                color: card.roleColor(card.model.expiryColor)
            }
        }
        AppText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.model.hint || ""
            color: Theme.mutedText
            wrapMode: Text.Wrap
            font.pixelSize: 13
        }
        Button {
            id: main
            objectName: card.model.buttonKey || "purchase-plan-button"
            width: parent.width
            height: 44
            enabled: card.model.buttonEnabled === true
            text: card.model.buttonLabel || ""
            onClicked: card.renewRequested()
            readonly property color fill: card.model.hasPlan ? Theme.warningColor : Theme.filledButton
            // The dark theme's warning colour is light: its label takes the dark text.
            readonly property color foreground: !enabled ? Theme.mutedText
                                                : (card.model.hasPlan ? Theme.onPrimary : "white")
            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    AppText {
                        text: main.text
                        color: main.foreground
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    AppIcon {
                        name: "open_in_new"
                        size: 18
                        color: main.foreground
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            background: Rectangle {
                radius: 8
                color: main.enabled ? (main.down ? Qt.darker(main.fill, 1.15) : main.fill) : Theme.surfaceHigh
            }
        }
        OutlinedButton {
            objectName: "refresh-after-purchase-button"
            visible: card.model.showRefresh === true
            width: parent.width
            height: 44
            enabled: card.model.refreshEnabled === true
            iconName: card.model.refreshSpinner ? "" : "refresh"
            text: card.model.refreshLabel || ""
            // While refreshing, the spinner stands before the label where the icon stood, the
            // two centred together.
            leftPadding: card.model.refreshSpinner ? 16 + refreshSpinner.width + 8 : 16
            onClicked: card.refreshRequested()
            Spinner {
                id: refreshSpinner
                visible: card.model.refreshSpinner === true
                size: 16
                anchors.verticalCenter: parent.verticalCenter
                x: parent.contentItem.x + (parent.contentItem.width - parent.contentItem.implicitWidth) / 2 - width - 8
            }
        }
    }
}
