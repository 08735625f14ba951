import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// One item of the wide navigation: a stadium with icon and label, filled when selected.
// The icon sits beside the label where the label fits on that line; `stacked` puts it above
// a label of up to two lines, at the same place in every item so that the labels line up.
AbstractButton {
    id: item
    property string iconName
    property string selectedIconName
    property bool selected: false
    property bool stacked: false
    readonly property int _iconSize: 17
    readonly property int _gap: 5
    readonly property int _inset: 8
    // What the item needs for the icon and the label side by side on one line; measured in
    // the selected weight, so that selecting an item never changes the layout.
    readonly property real besideWidth: 2 * _inset + _iconSize + _gap + Math.ceil(labelMetrics.implicitWidth) + 1
    readonly property real stackedHeight: 2 * 6 + _iconSize + 2 + stackedLabel.implicitHeight
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    checkable: false
    checked: selected
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checked: selected

    background: Rectangle {
        radius: item.stacked ? 20 : height / 2
        color: item.selected ? Theme.primaryContainer : (item.hovered ? Theme.surfaceHigh : "transparent")
        border.width: item.selected ? 1 : 0
        border.color: Theme.primary
        Behavior on color { ColorAnimation { duration: 200 * Motion.scale } }
        FocusRing { shown: item.visualFocus; ringRadius: parent.radius }
    }
    contentItem: Item {
        AppText {
            id: labelMetrics
            visible: false
            text: item.text
            font.pixelSize: 13
            font.weight: 600
        }
        Row {
            visible: !item.stacked
            anchors.centerIn: parent
            spacing: item._gap
            AppIcon {
                name: item.selected ? item.selectedIconName : item.iconName
                size: item._iconSize
                color: item.selected ? Theme.primary : Theme.mutedText
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                text: item.text
                color: item.selected ? Theme.primary : Theme.mutedText
                font.pixelSize: 13
                font.weight: item.selected ? 600 : Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Column {
            visible: item.stacked
            y: 6
            width: parent.width
            spacing: 2
            AppIcon {
                name: item.selected ? item.selectedIconName : item.iconName
                size: item._iconSize
                color: item.selected ? Theme.primary : Theme.mutedText
                anchors.horizontalCenter: parent.horizontalCenter
            }
            AppText {
                id: stackedLabel
                x: item._inset / 2
                width: parent.width - item._inset
                horizontalAlignment: Text.AlignHCenter
                text: item.text
                color: item.selected ? Theme.primary : Theme.mutedText
                font.pixelSize: 13
                font.weight: item.selected ? 600 : Font.Medium
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
