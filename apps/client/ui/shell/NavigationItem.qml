import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// One item of the bottom bar: a pill around the icon, the label below.
AbstractButton {
    id: item
    property string iconName
    property string selectedIconName
    property bool selected: false
    focusPolicy: Qt.StrongFocus
    checked: selected
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checked: selected

    background: Item {}
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 2
            Rectangle {
                width: 58
                height: 30
                radius: 16
                anchors.horizontalCenter: parent.horizontalCenter
                color: item.selected ? Theme.primaryContainer : "transparent"
                Behavior on color { ColorAnimation { duration: 160 * Motion.scale } }
                FocusRing { shown: item.visualFocus }
                AppIcon {
                    anchors.centerIn: parent
                    name: item.selected && item.selectedIconName !== "" ? item.selectedIconName : item.iconName
                    size: 23
                    color: item.selected ? Theme.primary : Theme.mutedText
                }
            }
            AppText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, item.width - 8)
                horizontalAlignment: Text.AlignHCenter
                text: item.text
                color: item.selected ? Theme.primary : Theme.mutedText
                font.pixelSize: 11
                font.weight: item.selected ? Font.Bold : Font.Medium
            }
        }
    }
}
