import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// The language dialog: four options, a check mark on the current choice. Choosing closes it
// with the code; dismissing it changes nothing.
DialogFrame {
    id: dialog
    property var picker: null
    maximumWidth: 360

    contentItem: Column {
        objectName: "language-picker-dialog"
        spacing: 8

        AppText {
            width: parent.width
            text: L10n.t(MessageId.Language, L10n.language)
            font.pixelSize: 20
            font.weight: Font.Bold
            bottomPadding: 8
        }
        Repeater {
            model: ["system", "zh", "en", "es"]
            delegate: AbstractButton {
                id: option
                required property string modelData
                objectName: "language-option-" + modelData
                width: parent.width
                implicitHeight: 44
                focusPolicy: Qt.StrongFocus
                checked: dialog.picker !== null && dialog.picker.current === modelData
                text: modelData === "system" ? L10n.t(MessageId.FollowSystem, L10n.language) : L10n.languageName(modelData)
                Accessible.role: Accessible.RadioButton
                Accessible.name: text
                Accessible.checked: checked
                onClicked: {
                    dialog.picker.choose(modelData)
                    dialog.done(true)
                }
                background: Rectangle {
                    radius: 8
                    color: option.hovered || option.down ? Theme.surfaceHigh : "transparent"
                    FocusRing { shown: option.visualFocus }
                }
                contentItem: Item {
                    AppText {
                        x: 12
                        width: parent.width - 12 - 40
                        anchors.verticalCenter: parent.verticalCenter
                        text: option.text
                        font.weight: 600
                    }
                    // An equal blank where the mark is not shown keeps the names aligned.
                    AppIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 20
                        color: Theme.primary
                        opacity: option.checked ? 1 : 0
                    }
                }
            }
        }
    }
}
