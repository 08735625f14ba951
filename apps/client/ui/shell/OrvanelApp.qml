import QtQuick
import Orvanel.Ui

// The root of the window's content. The window palette comes from the scheme, never from
// the system.
Item {
    id: root
    property var app: null
    anchors.fill: parent
    palette.window: Theme.background
    palette.windowText: Theme.text
    palette.base: Theme.fieldFill
    palette.text: Theme.text
    palette.button: Theme.surface
    palette.buttonText: Theme.text
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.onPrimary
    palette.toolTipBase: Theme.inverseSurface
    palette.toolTipText: Theme.onInverseSurface

    // The tray bridge lives beside this home screen (OrvanelApp::_mountHome).
    HomeScreen {
        anchors.fill: parent
        app: root.app
    }

    SnackBar {
        parent: root
        host: root.app ? root.app.snackBar : null
    }
}
