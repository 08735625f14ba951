import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// A filled text field with its label always above the input and a leading icon.
Column {
    id: field
    property alias text: input.text
    property alias input: input
    property string label
    // The control key, carried by the input itself.
    property string key
    property string iconName
    property bool password: false
    property alias echoMode: input.echoMode
    signal accepted()
    spacing: 6

    AppText {
        text: field.label
        color: input.activeFocus ? Theme.primary : Theme.mutedText
        font.pixelSize: 13
        width: parent.width
    }
    TextField {
        id: input
        objectName: field.key
        width: parent.width
        enabled: field.enabled
        leftPadding: 42
        rightPadding: 14
        topPadding: 12
        bottomPadding: 12
        color: Theme.text
        font.pixelSize: 14
        selectByMouse: true
        selectionColor: Theme.primaryContainer
        selectedTextColor: Theme.text
        echoMode: field.password ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        onAccepted: field.accepted()
        background: Rectangle {
            radius: 8
            color: Theme.fieldFill
            border.width: input.activeFocus ? 2 : 1
            border.color: input.activeFocus ? Theme.primary : Theme.outline
            opacity: input.enabled ? 1 : 0.6
            AppIcon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: field.iconName
                size: 20
                color: Theme.mutedText
            }
        }
    }
}
