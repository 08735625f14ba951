import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// The window's notice line, above every dialog; it takes no focus and blocks nothing.
Popup {
    id: bar
    property var host: null
    objectName: "snack-bar-popup"
    visible: host !== null && host.visible
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    z: 1000
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 24 : 0
    width: Math.min(560, (parent ? parent.width : 560) - 48)
    padding: 14
    background: Rectangle {
        color: Theme.inverseSurface
        radius: 8
    }
    contentItem: AppText {
        objectName: "snack-bar"
        text: bar.host ? bar.host.text : ""
        color: Theme.onInverseSurface
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
}
