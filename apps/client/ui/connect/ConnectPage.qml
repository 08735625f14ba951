import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// Page 0: the power button, the routing switch, the selected line and the dashboard, or
// the inactive plan card; the recovery banner under either.
Item {
    id: page
    property var app: null
    property var shell: null
    readonly property var flow: app ? app.createConnectPageFlow(page) : null
    readonly property bool compact: width - 40 < 560
    readonly property bool showStage: flow ? flow.showStage : false
    readonly property var banner: flow ? flow.banner : ({})

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 24)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: (scroller.width - width) / 2
            y: Math.max(12, (scroller.height - implicitHeight) / 2)
            width: page.showStage ? Math.min(680, scroller.width - 40) : scroller.width - 40
            spacing: 0

            // The stage: power button, routing switch and the selected line.
            Rectangle {
                id: stage
                visible: page.showStage
                width: parent.width
                height: stageBody.implicitHeight + 2 * (page.compact ? 8 : 12)
                radius: 12
                color: Theme.dark ? Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.6)
                                  : Qt.rgba(1, 1, 1, 0.55)
                border.width: 1
                border.color: Theme.outline

                Column {
                    id: stageBody
                    x: 16
                    y: page.compact ? 8 : 12
                    width: stage.width - 32
                    spacing: 0

                    PowerButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        model: page.flow ? page.flow.power : ({})
                        compact: page.compact
                        onToggled: page.flow.toggleConnection()
                    }
                    Item { width: 1; height: 8 }
                    ModeSelector {
                        anchors.horizontalCenter: parent.horizontalCenter
                        mode: page.flow ? page.flow.routingMode : "rule"
                        switchEnabled: page.flow ? page.flow.modeEnabled : false
                        onPicked: function (mode) { page.flow.selectRoutingMode(mode) }
                    }
                    Item { width: 1; height: 10 }
                    Column {
                        width: Math.min(420, parent.width)
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 4
                        Item {
                            width: parent.width
                            height: 30
                            AppText {
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.t(MessageId.SelectLine, L10n.language)
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                            Row {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                AppText {
                                    objectName: "line-count"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: page.flow ? page.flow.lineCountText : ""
                                    color: Theme.mutedText
                                    font.pixelSize: 12
                                }
                                RefreshButton {
                                    shell: page.shell
                                    dense: true
                                }
                            }
                        }
                        NodeSelector {
                            width: parent.width
                            line: page.flow ? page.flow.selectedLine : ({})
                            enabled: page.flow ? page.flow.selectorEnabled : false
                            onClicked: page.flow.openNodePicker()
                        }
                    }
                }
            }

            // The inactive plan card in place of the stage and the dashboard.
            Item {
                visible: !page.showStage
                width: parent.width
                height: Math.max(planCard.implicitHeight, scroller.height - 24 - (page.banner.shown ? bannerHolder.height : 0))
                InactivePlanCard {
                    id: planCard
                    width: Math.min(440, parent.width)
                    anchors.centerIn: parent
                    model: page.flow && !page.showStage ? page.flow.card : ({})
                    onRenewRequested: page.flow.openRenewal()
                    onRefreshRequested: page.flow.refreshAfterPurchase()
                }
            }

            Item {
                id: bannerHolder
                visible: page.banner.shown === true
                width: parent.width
                height: visible ? recovery.implicitHeight + 10 : 0
                Behavior on height { NumberAnimation { duration: 180 * Motion.scale } }
                RecoveryBanner {
                    id: recovery
                    y: 10
                    width: parent.width
                    model: page.banner
                    onRepairRequested: page.flow.repairConnection()
                }
            }

            Item { visible: page.showStage; width: 1; height: 12 }

            ConnectionDetails {
                visible: page.showStage
                width: parent.width
                compact: page.compact
                model: page.flow && page.showStage ? page.flow.dashboard : ({})
                onRenewRequested: page.flow.openRenewal()
            }
        }
    }
}
