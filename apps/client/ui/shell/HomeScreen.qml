import QtQuick
import Orvanel.Ui

// The login screen without a session, the main screen with one; a change cross-fades over
// 180 ms.
Item {
    id: home
    property var app: null
    readonly property bool signedIn: app !== null && app.controller.signedIn

    Loader {
        id: login
        anchors.fill: parent
        opacity: home.signedIn ? 0 : 1
        active: !home.signedIn || opacity > 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180 * Motion.scale } }
        sourceComponent: LoginScreen { app: home.app }
    }
    Loader {
        id: main
        anchors.fill: parent
        opacity: home.signedIn ? 1 : 0
        readonly property bool wanted: home.signedIn || opacity > 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180 * Motion.scale } }
        // By address, not named here: the main screen's types (its pages, their dialogs and
        // parts) are loaded when a session first shows it, not with the login screen.
        function follow() {
            if (!wanted) source = ""
            else if (item === null) setSource("MainScreen.qml", { app: home.app })
        }
        onWantedChanged: follow()
        Component.onCompleted: follow()
    }
}
