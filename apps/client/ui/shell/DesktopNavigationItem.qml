import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// One item of the wide navigation: a stadium with icon and label, filled when selected.
AbstractButton {
    id: item
    property string iconName
    property string selectedIconName
    property bool selected: false
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    checkable: false
    checked: selected
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checked: selected

    background: Rectangle {
        radius: height / 2
        color: item.selected ? Theme.primaryContainer : (item.hovered ? Theme.surfaceHigh : "transparent")
        border.width: item.selected ? 1 : 0
        border.color: Theme.primary
        Behavior on color { ColorAnimation { duration: 200 * Motion.scale } }
        FocusRing { shown: item.visualFocus }
    }
    contentItem: Item {
        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 8)
            spacing: 5
            AppIcon {
                id: glyph
                name: item.selected ? item.selectedIconName : item.iconName
                size: 17
                color: item.selected ? Theme.primary : Theme.mutedText
                anchors.verticalCenter: parent.verticalCenter
            }
            // The label's one-line width, laid out like the label itself.
            AppText {
                id: labelMetrics
                visible: false
                text: item.text
                font: label.font
            }
            AppText {
                id: label
                text: item.text
                // Measured apart from the wrapping, which would make the width depend on itself.
                width: Math.min(Math.ceil(labelMetrics.implicitWidth) + 1, item.width - 8 - 22)
                color: item.selected ? Theme.primary : Theme.mutedText
                font.pixelSize: 13
                font.weight: item.selected ? 600 : Font.Medium
                // Words stay whole: at the narrowest wide layout a long word may run a few
                // units into the item's padding rather than break inside.
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
