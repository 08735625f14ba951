import QtQuick
import Orvanel.Ui

// One figure of the dashboard; label above value, or on one line when compact.
Rectangle {
    id: metric
    property string icon
    property string label
    property string value
    property bool compact: false
    property color valueColor: Theme.text
    property real progress: -1
    property color progressColor: Theme.primary
    readonly property real _barSpace: progress >= 0 ? 6 + (compact ? 3 : 4) : 0
    implicitHeight: Math.max(compact ? 50 : 82, body.implicitHeight + 24 + (compact ? 1 : 2) * _barSpace)
    radius: 12
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline

    // Side by side, the icon row is centred whether or not a bar lies under it, so that the
    // figures of the row line up; stacked, the row and its bar are centred together.
    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: metric.compact ? -metric._barSpace / 2 : 0
        anchors.margins: 12
        implicitHeight: figures.implicitHeight
        height: implicitHeight
        Row {
            id: figures
            width: parent.width
            spacing: 10
            DashboardIcon {
                id: tile
                icon: metric.icon
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                visible: !metric.compact
                width: parent.width - tile.width - 10
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    width: parent.width
                    text: metric.label
                    color: Theme.mutedText
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
                AppText {
                    objectName: "metric-value"
                    width: parent.width
                    text: metric.value
                    color: metric.valueColor
                    font.pixelSize: 19
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
            }
            Item {
                visible: metric.compact
                width: parent.width - tile.width - 10
                height: tile.height
                AppText {
                    anchors.left: parent.left
                    anchors.right: compactValue.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: metric.label
                    color: Theme.mutedText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
                AppText {
                    id: compactValue
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: metric.value
                    color: metric.valueColor
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }
            }
        }
    }
    Rectangle {
        visible: metric.progress >= 0
        anchors.left: body.left
        anchors.right: body.right
        anchors.top: body.bottom
        anchors.topMargin: 6
        height: metric.compact ? 3 : 4
        radius: height / 2
        color: Theme.surfaceHigh
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, metric.progress))
            height: parent.height
            radius: height / 2
            color: metric.progressColor
        }
    }
}
