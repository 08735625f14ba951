import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// The capture-mode card: on when the controller's mode is TUN. The switch always shows the
// controller's mode: a tap only asks for a change.
AppCard {
    id: card
    objectName: "tun-mode-row"
    property var flow: null
    readonly property bool on: flow !== null && flow.tunOn
    height: Math.max(84, texts.implicitHeight + 32)
    clip: true

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        opacity: card.on ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 320 * Motion.scale } }
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#284AA7" }
            GradientStop { position: 1; color: "#355CC2" }
        }
    }

    Item {
        id: glyph
        x: 18
        width: 40
        height: 40
        anchors.verticalCenter: parent.verticalCenter
        scale: card.on ? 1.08 : 1
        Behavior on scale { NumberAnimation { duration: 300 * Motion.scale } }
        AppIcon {
            anchors.centerIn: parent
            name: "shield"
            size: 34
            color: card.on ? "white" : Theme.primary
        }
        // The moon inside the shield while on.
        AppIcon {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 1
            name: "moon"
            size: 15
            color: "white"
            opacity: card.on ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 260 * Motion.scale } }
        }
    }

    Column {
        id: texts
        anchors.left: glyph.right
        anchors.leftMargin: 14
        anchors.right: help.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        AppText {
            width: parent.width
            text: L10n.t(MessageId.TunMode, L10n.language)
            font.pixelSize: 16
            font.weight: Font.Bold
            color: card.on ? "white" : Theme.text
        }
        AppText {
            objectName: "tun-mode-status"
            width: parent.width
            text: L10n.t(card.on ? MessageId.TunOnStatus : MessageId.TunOffStatus, L10n.language)
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            color: card.on ? Qt.rgba(1, 1, 1, 0.85) : Theme.mutedText
        }
    }

    IconButton {
        id: help
        objectName: "tun-help-button"
        anchors.right: toggle.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        iconName: "help_outline"
        iconColor: card.on ? "white" : Theme.mutedText
        toolTip: L10n.t(MessageId.TunExplanation, L10n.language)
        onClicked: if (card.flow) card.flow.showTunHelp()
    }

    Switch {
        id: toggle
        objectName: "tun-mode-switch"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        checked: card.on
        enabled: card.flow !== null && !card.flow.busy
        Accessible.name: L10n.t(MessageId.TunMode, L10n.language)
        onToggled: {
            // The switch flipped itself, which broke its binding: show the controller's mode
            // again, and only ask for the change.
            const wanted = checked
            checked = Qt.binding(function () { return card.on })
            card.flow.requestCaptureMode(wanted)
        }
        // The Basic style's palette colours read as inverted on the dark theme and vanish on
        // the highlighted card: a white knob on a track tinted from what lies beneath.
        indicator: Rectangle {
            implicitWidth: 44
            implicitHeight: 24
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            radius: height / 2
            color: toggle.checked ? Qt.rgba(0, 0, 0, 0.3)
                                  : (Theme.dark ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.2))
            opacity: toggle.enabled ? 1 : 0.5
            Rectangle {
                x: toggle.checked ? parent.width - width - 3 : 3
                y: 3
                width: parent.height - 6
                height: width
                radius: width / 2
                color: "white"
                Behavior on x { NumberAnimation { duration: 120 * Motion.scale } }
            }
        }
    }
}
