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
            TextMetrics {
                id: labelMetrics
                font: label.font
                text: item.text
            }
            AppText {
                id: label
                text: item.text
                // Measured apart from the wrapping, which would make the width depend on itself.
                width: Math.min(Math.ceil(labelMetrics.advanceWidth) + 1, item.width - 8 - 22 - 24)
                color: item.selected ? Theme.primary : Theme.mutedText
                font.pixelSize: 13
                font.weight: item.selected ? 600 : Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
