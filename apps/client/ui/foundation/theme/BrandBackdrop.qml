import QtQuick
import Orvanel.Ui

// The palette background behind a screen, with the dark theme's glows.
Rectangle {
    property string kind: "main"
    color: Theme.background
    GlowBackdrop {
        anchors.fill: parent
        kind: parent.kind
        active: Theme.dark
    }
}
