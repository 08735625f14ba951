import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// The node picker: the latency test bar and a grid of the usable nodes, rebuilt on every
// controller notification so that tests and switches show live.
DialogFrame {
    id: dialog
    property var flow: null
    readonly property var model: flow ? flow.model : ({})
    readonly property int columns: model.columns || 2
    maximumWidth: 680
    barrierOpacity: 0.43
    padding: 20
    height: model.height || 244

    Binding {
        target: dialog.flow
        property: "windowWidth"
        value: dialog.parent ? dialog.parent.width : 800
        when: dialog.flow !== null
    }
    Binding {
        target: dialog.flow
        property: "windowHeight"
        value: dialog.parent ? dialog.parent.height : 600
        when: dialog.flow !== null
    }

    contentItem: Item {
        objectName: "node-picker-dialog"

        Item {
            id: header
            width: parent.width
            height: 44
            DashboardIcon {
                id: headerIcon
                icon: "route"
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                anchors.left: headerIcon.right
                anchors.leftMargin: 10
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                AppText {
                    text: L10n.t(MessageId.SelectLine, L10n.language)
                    font.pixelSize: 17
                    font.weight: Font.Bold
                }
                AppText {
                    objectName: "node-picker-count"
                    text: dialog.model.countText || ""
                    color: Theme.mutedText
                    font.pixelSize: 12
                }
            }
            IconButton {
                id: closeButton
                objectName: "node-picker-close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: ""
                toolTip: L10n.t(MessageId.Close, L10n.language)
                onClicked: dialog.flow.close()
                AppIcon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 20
                    color: Theme.mutedText
                }
            }
        }

        Flow {
            id: testBar
            anchors.top: header.bottom
            anchors.topMargin: 12
            width: parent.width
            spacing: 12
            Button {
                id: testButton
                objectName: "latency-test-button"
                hoverEnabled: true
                enabled: dialog.model.testEnabled === true
                implicitWidth: Math.max(168, testRow.implicitWidth + 32)
                implicitHeight: 42
                text: dialog.model.testLabel || ""
                Accessible.name: text
                onClicked: dialog.flow.testAll()
                contentItem: Item {
                    Row {
                        id: testRow
                        anchors.centerIn: parent
                        spacing: 8
                        Spinner {
                            visible: dialog.model.testing === true
                            size: 14
                            color: testButton.enabled ? "white" : Theme.mutedText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        AppIcon {
                            visible: dialog.model.testing !== true
                            name: "bolt"
                            size: 16
                            color: testButton.enabled ? "white" : Theme.mutedText
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        AppText {
                            text: testButton.text
                            color: testButton.enabled ? "white" : Theme.mutedText
                            font.weight: Font.DemiBold
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: testButton.enabled ? Theme.filledButton : Theme.surfaceHigh
                }
                AppToolTip {
                    objectName: "latency-test-tooltip"
                    visible: testButton.hovered && text !== ""
                    text: dialog.model.testTooltip || ""
                }
            }
            AppText {
                width: dialog.columns === 1 ? testBar.width : testBar.width - testButton.width - 12
                text: L10n.t(MessageId.LatencyTestNote, L10n.language)
                color: Theme.mutedText
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        Flickable {
            id: grid
            anchors.top: testBar.bottom
            anchors.topMargin: 14
            anchors.bottom: parent.bottom
            width: parent.width
            contentWidth: width
            contentHeight: rows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Grid {
                id: rows
                width: grid.width - 8
                columns: dialog.columns
                rowSpacing: 8
                columnSpacing: 12
                Repeater {
                    // Counted, not the list itself: every notification brings a new list, and
                    // rows made afresh would lose their colour animation, a press in progress
                    // and an open tooltip. Each row reads its node by index instead.
                    model: (dialog.model.rows || []).length
                    delegate: Rectangle {
                        id: row
                        required property int index
                        readonly property var node: (dialog.model.rows || [])[index] || ({})
                        readonly property bool highlighted: node.selected === true || node.pending === true
                        width: (rows.width - (dialog.columns - 1) * 12) / dialog.columns
                        height: 62
                        radius: 12
                        color: highlighted ? Theme.primaryContainer : Theme.surface
                        border.width: node.selected ? 1.5 : 1
                        border.color: node.selected ? Theme.primary : Theme.outline
                        Behavior on color { ColorAnimation { duration: 200 * Motion.scale } }

                        AbstractButton {
                            objectName: "node-row-" + row.node.id
                            anchors.fill: parent
                            enabled: row.node.enabled === true
                            Accessible.name: row.node.name
                            onClicked: dialog.flow.selectNode(row.node.id)
                        }
                        StatusDot {
                            id: rowDot
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            stateColor: row.node.stateColor
                        }
                        Rectangle {
                            id: rowTile
                            anchors.left: rowDot.right
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 36
                            height: 36
                            radius: 10
                            color: Theme.surfaceHigh
                            CountryFlag {
                                anchors.centerIn: parent
                                code: row.node.countryCode
                            }
                        }
                        Column {
                            anchors.left: rowTile.right
                            anchors.leftMargin: 10
                            anchors.right: side.left
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            AppText {
                                objectName: "node-name-" + row.node.id
                                width: parent.width
                                text: row.node.name
                                font.weight: row.node.selected ? Font.Bold : Font.DemiBold
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            AppText {
                                readonly property string subtitle: row.node.pending
                                    ? L10n.t(MessageId.SwitchingLine, L10n.language) : row.node.countryName
                                visible: subtitle !== ""
                                width: parent.width
                                text: subtitle
                                color: row.node.pending ? Theme.primary : Theme.mutedText
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                        }
                        Column {
                            id: side
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            LatencyValue {
                                objectName: "node-latency-value-" + row.node.id
                                anchors.right: parent.right
                                node: row.node
                                showSpinner: true
                            }
                            Row {
                                anchors.right: parent.right
                                spacing: 2
                                Spinner {
                                    visible: row.node.pending === true
                                    size: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                AppIcon {
                                    visible: row.node.selected === true && row.node.pending !== true
                                    name: "check"
                                    size: 16
                                    color: Theme.primary
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                IconButton {
                                    objectName: "node-latency-" + row.node.id
                                    visible: row.node.pending !== true
                                    width: 26
                                    height: 26
                                    hoverEnabled: true
                                    enabled: row.node.testEnabled === true
                                    toolTip: row.node.testTooltip
                                    onClicked: dialog.flow.testNode(row.node.id)
                                    AppIcon {
                                        anchors.centerIn: parent
                                        name: "bolt"
                                        size: 16
                                        color: parent.enabled ? Theme.primary : Theme.disabledContent
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
