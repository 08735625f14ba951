import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic
import QtQuick.Templates as T

// A modal dialog on the window's stack: surface background, 16-unit radius, a black
// barrier at 50 %. Tapping the barrier or pressing Escape closes it without an answer.
// `done(answer)` closes it with one (true, false, or nothing).
Popup {
    id: frame
    property int dialogId: 0
    property var dialogHost: null
    // Set once the host closed it with an answer.
    property bool answered: false
    property real maximumWidth: 440
    property real barrierOpacity: 0.5

    function done(answer) {
        answered = true
        if (dialogHost) dialogHost.close(dialogId, answer)
    }

    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(maximumWidth, (parent ? parent.width : maximumWidth) - 48)
    height: Math.min(implicitHeight, (parent ? parent.height : implicitHeight) - 48)
    padding: 24
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, frame.barrierOpacity)
    }
    background: Rectangle {
        color: Theme.surface
        radius: 16
        border.width: Theme.dark ? 1 : 0
        border.color: Theme.outline
    }
    onClosed: {
        if (!answered && dialogHost) dialogHost.reportDismissed(dialogId)
    }
}
