import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// The routing switch: rule or global, a thumb sliding under the selected option.
Rectangle {
    id: selector
    property string mode: "rule"
    property bool switchEnabled: true
    signal picked(string mode)
    width: 250
    height: 42
    radius: 21
    color: Theme.surfaceHigh
    border.width: 1
    border.color: Theme.outline

    Rectangle {
        id: thumb
        y: 4
        x: selector.mode === "global" ? selector.width / 2 : 4
        width: selector.width / 2 - 4
        height: selector.height - 8
        radius: height / 2
        color: Theme.dark ? Theme.primaryContainer : "#355CC2"
        border.width: Theme.dark ? 1 : 0
        border.color: Theme.primary
        Behavior on x { NumberAnimation { duration: 280 * Motion.scale; easing.type: Easing.OutCubic } }
    }

    Row {
        anchors.fill: parent
        anchors.margins: 4
        Repeater {
            model: [
                { "key": "rule", "icon": "route", "text": MessageId.RuleMode },
                { "key": "global", "icon": "globe", "text": MessageId.GlobalMode }
            ]
            delegate: AbstractButton {
                id: option
                required property var modelData
                objectName: "routing-mode-" + modelData.key
                readonly property bool selected: selector.mode === modelData.key
                width: (selector.width - 8) / 2
                height: selector.height - 8
                enabled: selector.switchEnabled
                checkable: false
                Accessible.role: Accessible.RadioButton
                Accessible.checked: selected
                Accessible.name: label.text
                readonly property color foreground: selected ? (Theme.dark ? Theme.primary : "white")
                                                             : (selector.switchEnabled ? Theme.text : Theme.mutedText)
                onClicked: selector.picked(modelData.key)
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        AppIcon {
                            name: option.modelData.icon
                            size: option.selected ? 15 : 13
                            color: option.foreground
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        AppText {
                            id: label
                            text: L10n.t(option.modelData.text, L10n.language)
                            color: option.foreground
                            font.pixelSize: 13
                            font.weight: option.selected ? Font.Bold : Font.Normal
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                background: Item {}
            }
        }
    }
}
