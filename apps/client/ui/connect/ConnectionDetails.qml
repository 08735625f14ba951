import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

// The account dashboard: traffic remaining, traffic used, expiry, then the renew button.
Column {
    id: details
    property var model: ({})
    property bool compact: false
    signal renewRequested()
    spacing: 10

    Grid {
        id: metrics
        width: parent.width
        columns: details.compact ? 1 : 3
        rowSpacing: 8
        columnSpacing: 12
        readonly property real cell: details.compact ? width : (width - 24) / 3
        readonly property real tallest: Math.max(remaining.implicitHeight, used.implicitHeight, expiry.implicitHeight)

        DashboardMetric {
            id: remaining
            objectName: "dashboard-metric-remaining"
            width: metrics.cell
            height: details.compact ? implicitHeight : metrics.tallest
            compact: details.compact
            icon: "pie_chart"
            label: L10n.t(MessageId.TrafficRemaining, L10n.language)
            value: details.model.remainingText || ""
            valueColor: details.model.lowTraffic ? Theme.warningColor : Theme.text
            progress: details.model.progress || 0
            progressColor: details.model.lowTraffic ? Theme.warningColor : Theme.primary
        }
        DashboardMetric {
            id: used
            objectName: "dashboard-metric-used"
            width: metrics.cell
            height: details.compact ? implicitHeight : metrics.tallest
            compact: details.compact
            icon: "data_usage"
            label: L10n.t(MessageId.TrafficUsed, L10n.language)
            value: details.model.usedText || ""
        }
        DashboardMetric {
            id: expiry
            objectName: "dashboard-metric-expiry"
            width: metrics.cell
            height: details.compact ? implicitHeight : metrics.tallest
            compact: details.compact
            icon: "calendar"
            label: L10n.t(MessageId.Expires, L10n.language)
            value: details.model.expiryText || ""
            valueColor: details.model.expiringSoon ? Theme.warningColor : Theme.text
        }
    }

    Button {
        id: renew
        objectName: "renew-button"
        width: parent.width
        height: 44
        enabled: details.model.renewEnabled === true
        readonly property bool highlighted_: details.model.renewHighlighted === true
        readonly property color foreground: !enabled ? Theme.mutedText : (highlighted_ ? Theme.onPrimary : Theme.primary)
        text: L10n.t(MessageId.RenewUpgrade, L10n.language)
        onClicked: details.renewRequested()
        contentItem: Item {
            Row {
                anchors.centerIn: parent
                spacing: 8
                AppIcon {
                    name: "autorenew"
                    size: 18
                    color: renew.foreground
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    text: renew.text
                    color: renew.foreground
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        background: Rectangle {
            radius: 12
            color: !renew.enabled ? Theme.surfaceHigh : (renew.highlighted_ ? Theme.warningColor : Theme.primaryContainer)
            border.width: renew.enabled && !renew.highlighted_ ? 1 : 0
            border.color: Theme.primary
        }
    }
}
