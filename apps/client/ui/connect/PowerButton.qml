import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// The power button with its armour, ripple rings and the status line with the mode badge.
Column {
    id: root
    property var model: ({})
    property bool compact: false
    signal toggled()
    // The widest ring (TUN) reaches this far past the button's square: the status line
    // starts below it.
    spacing: ((compact ? 122 : 158) - square) / 2

    readonly property int armorIndex: model.armorIndex || 0
    readonly property bool connected: model.connected === true
    readonly property bool inProgress: model.inProgress === true
    readonly property bool stoppingShown: model.stoppingShown === true
    readonly property bool buttonEnabled: model.enabled !== false
    readonly property real diameter: (compact ? 98 : 116) + 3 * armorIndex
    // The button's square; the armour behind it is larger and reaches past it on every side.
    readonly property real square: compact ? 114 : 148
    readonly property real armorSize: compact ? 128 : 164
    property real rippleProgress: 0

    function syncRipple() {
        if (inProgress && Motion.scale > 0) {
            if (!ripple.running) ripple.start()
        } else {
            ripple.stop()
            rippleProgress = 0
        }
    }
    onInProgressChanged: syncRipple()
    Component.onCompleted: syncRipple()

    NumberAnimation {
        id: ripple
        target: root
        property: "rippleProgress"
        from: 0
        to: 1
        duration: 1500 * Math.max(Motion.scale, 0.01)
        loops: Animation.Infinite
    }

    Item {
        id: stage
        width: root.square
        height: root.square
        anchors.horizontalCenter: parent.horizontalCenter

        // The armour: nothing, one ring (global), two rings and the shield (TUN).
        Repeater {
            model: 3
            delegate: Item {
                required property int index
                width: root.armorSize
                height: root.armorSize
                anchors.centerIn: parent
                enabled: false
                opacity: root.armorIndex === index ? 1 : 0
                scale: root.armorIndex === index ? 1 : 0.92
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 360 * Motion.scale } }
                Behavior on scale { NumberAnimation { duration: 360 * Motion.scale } }
                readonly property color ringColor: root.connected ? Qt.rgba(1, 1, 1, 0.76)
                    : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, index === 2 ? 0.52 : 0.34)
                SoftShadow {
                    visible: index > 0
                    readonly property real ring: index === 2 ? (root.compact ? 122 : 158) : (root.compact ? 112 : 148)
                    readonly property real glow: index === 2 ? 30 : 20
                    width: ring + 2 * glow
                    height: width
                    anchors.centerIn: parent
                    radius: ring / 2
                    blur: glow
                    offsetY: 0
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, index === 2 ? 0.30 : 0.18)
                }
                Rectangle {
                    objectName: "armor-ring"
                    visible: index > 0
                    width: index === 2 ? (root.compact ? 122 : 158) : (root.compact ? 112 : 148)
                    height: width
                    radius: width / 2
                    anchors.centerIn: parent
                    color: "transparent"
                    border.width: index === 2 ? 2.5 : 1.5
                    border.color: parent.ringColor
                }
                Rectangle {
                    objectName: "armor-ring"
                    visible: index === 2
                    width: root.compact ? 106 : 142
                    height: width
                    radius: width / 2
                    anchors.centerIn: parent
                    color: "transparent"
                    border.width: 1.5
                    border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.24)
                }
                PowerDisc {
                    objectName: "connection-shield"
                    visible: index === 2
                    z: 3
                    width: 25
                    height: 25
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: -5
                    gradientOpacity: 1
                    AppIcon {
                        anchors.centerIn: parent
                        name: "shield"
                        size: 14
                        color: "white"
                    }
                }
            }
        }

        // Ripple rings while in progress, phases 0 and 0.46 of a cycle apart.
        Repeater {
            model: [0, 0.46]
            delegate: Rectangle {
                required property var modelData
                readonly property real t: (root.rippleProgress + modelData) % 1
                visible: root.inProgress
                width: root.compact ? root.diameter : 122
                height: width
                radius: width / 2
                anchors.centerIn: parent
                color: "transparent"
                border.width: 2
                border.color: root.stoppingShown ? Theme.mutedText : Theme.success
                opacity: (1 - t) * 0.24
                scale: 0.84 + 0.46 * t
            }
        }

        Item {
            id: holder
            width: root.square
            height: width
            anchors.centerIn: parent
            scale: hover.hovered && root.buttonEnabled ? 1.025 : 1
            Behavior on scale { NumberAnimation { duration: 220 * Motion.scale; easing.type: Easing.OutCubic } }

            SoftShadow {
                readonly property real shadowBlur: root.connected ? 30 : 14
                width: button.width + 2 * shadowBlur
                height: width
                x: button.x - shadowBlur
                y: button.y - shadowBlur
                radius: button.width / 2
                blur: shadowBlur
                offsetY: 7
                color: root.connected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.30)
                                      : Qt.rgba(0, 0, 0, 0.08)
            }

            AbstractButton {
                id: button
                objectName: "connection-button"
                width: root.diameter
                height: root.diameter
                anchors.centerIn: parent
                enabled: root.buttonEnabled
                Accessible.role: Accessible.Button
                Accessible.name: root.inProgress ? (statusText.text) : label.text
                Behavior on width { NumberAnimation { duration: 220 * Motion.scale } }
                Behavior on height { NumberAnimation { duration: 220 * Motion.scale } }
                onClicked: root.toggled()

                HoverHandler {
                    id: hover
                    cursorShape: root.buttonEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                }

                background: PowerDisc {
                    fillColor: Theme.surface
                    gradientOpacity: root.connected ? 1 : 0
                    borderWidth: [8, 9, 11][root.armorIndex]
                    borderColor: root.connected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.34)
                                 : !root.buttonEnabled ? Theme.outline
                                 : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, hover.hovered ? 0.65 : 0.32)
                    Behavior on gradientOpacity { NumberAnimation { duration: 220 * Motion.scale } }
                    Behavior on borderColor { ColorAnimation { duration: 220 * Motion.scale } }
                }

                contentItem: Item {
                    Spinner {
                        id: spinner
                        objectName: "connection-progress"
                        visible: opacity > 0
                        opacity: root.inProgress ? 1 : 0
                        scale: root.inProgress ? 1 : 0.6
                        size: 23
                        color: root.connected ? "white" : Theme.primary
                        anchors.centerIn: parent
                        // It fades out, but comes in at once (growing from 0.6): the frame after
                        // the click shows the connect under way.
                        Behavior on opacity {
                            enabled: spinner.opacity > 0
                            NumberAnimation { duration: 180 * Motion.scale }
                        }
                        Behavior on scale { NumberAnimation { duration: 180 * Motion.scale } }
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 5
                        visible: opacity > 0
                        opacity: root.inProgress ? 0 : 1
                        scale: root.inProgress ? 0.6 : 1
                        Behavior on opacity { NumberAnimation { duration: 180 * Motion.scale } }
                        Behavior on scale { NumberAnimation { duration: 180 * Motion.scale } }
                        readonly property color iconColor: root.connected ? (root.buttonEnabled ? "white" : Qt.rgba(1, 1, 1, 0.7))
                                                           : (root.buttonEnabled ? Theme.primary : Theme.mutedText)
                        readonly property color labelColor: root.connected ? (root.buttonEnabled ? "white" : Qt.rgba(1, 1, 1, 0.7))
                                                            : (root.buttonEnabled ? Theme.text : Theme.mutedText)
                        AppIcon {
                            name: "power"
                            size: 31
                            color: parent.iconColor
                            anchors.horizontalCenter: parent.horizontalCenter
                        }
                        AppText {
                            id: label
                            objectName: "connection-button-label"
                            // Kept clear of the border where the label crosses the disc,
                            // below its centre: a longer label ("Conectar ahora") wraps.
                            width: Math.min(implicitWidth, root.diameter - 2 * [8, 9, 11][root.armorIndex] - 12)
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            text: root.model.label || ""
                            color: parent.labelColor
                            font.pixelSize: root.compact ? 12 : 13
                            font.weight: Font.DemiBold
                            anchors.horizontalCenter: parent.horizontalCenter
                        }
                    }
                }
            }
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        // A change cross-fades: the new text is in place at once and the old one fades out
        // over it, so the frame after a click already reads the new state.
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: statusText.implicitWidth
            height: statusText.implicitHeight
            AppText {
                id: statusText
                objectName: "connection-status"
                text: root.model.statusText || ""
                font.weight: Font.DemiBold
                color: root.model.statusColor === "error" ? Theme.error
                     : root.model.statusColor === "success" ? Theme.success : Theme.mutedText
                property string shown: ""
                onTextChanged: {
                    if (shown !== "" && Motion.scale > 0) {
                        previousStatus.text = shown
                        crossFade.restart()
                    }
                    shown = statusText.text
                }
            }
            AppText {
                id: previousStatus
                opacity: 0
                font.weight: Font.DemiBold
                color: statusText.color
            }
            NumberAnimation {
                id: crossFade
                target: previousStatus
                property: "opacity"
                from: 1
                to: 0
                duration: 160 * Motion.scale
            }
        }
        Item {
            id: badge
            objectName: "connection-mode-badge"
            width: badgeRow.implicitWidth + 20
            height: 29
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                visible: !root.model.tunBadge
                color: Theme.surfaceHigh
                border.width: 1
                border.color: Theme.outline
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                visible: root.model.tunBadge === true
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#284AA7" }
                    GradientStop { position: 1; color: "#355CC2" }
                }
            }
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 5
                AppIcon {
                    visible: root.model.tunBadge === true
                    name: "shield"
                    size: 14
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppIcon {
                    visible: root.model.tunBadge !== true
                    name: "tune"
                    size: 14
                    color: Theme.mutedText
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    text: root.model.badgeText || ""
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: root.model.tunBadge === true ? "white" : Theme.text
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
