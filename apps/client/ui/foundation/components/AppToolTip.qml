import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// A tooltip: a long text wraps at `maximumTextWidth`, and the popup stays inside the window.
ToolTip {
    id: tip
    property real maximumTextWidth: 360
    readonly property real _windowWidth: parent && parent.Window.window ? parent.Window.width : Infinity
    delay: 500
    margins: 8
    width: Math.min(implicitWidth, maximumTextWidth + leftPadding + rightPadding, _windowWidth - 2 * margins)
    contentItem: AppText {
        text: tip.text
        color: Theme.onInverseSurface
        font.pixelSize: 12
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
    background: Rectangle {
        color: Theme.inverseSurface
        radius: 4
    }
}
