import QtQuick
import Orvanel.Ui

// A node's latency figure in its state's colour, or a spinner while it is probed.
Item {
    id: value
    property var node: ({})
    property bool showSpinner: false
    readonly property bool spinning: showSpinner && node.probing === true
    implicitWidth: spinning ? 14 : label.implicitWidth
    implicitHeight: Math.max(14, label.implicitHeight)

    Spinner {
        visible: value.spinning
        size: 14
        anchors.centerIn: parent
        Accessible.name: L10n.t(MessageId.TestingLatency, L10n.language)
    }
    AppText {
        id: label
        visible: !value.spinning
        anchors.centerIn: parent
        text: value.node.latencyText || ""
        color: value.node.stateColor || Theme.mutedText
        font.pixelSize: 12
        font.weight: 800
    }
}
