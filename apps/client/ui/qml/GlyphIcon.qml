import QtQuick
import Orvanel.Ui

// A glyph of the Material icon font by its name, for the connect page's own icons.
Text {
    id: icon
    property string name
    property real size: 24
    readonly property var _glyphs: ({
        "route": "\uf184", "globe": "\ue80b", "bolt": "\ue3e7", "tune": "\ue429",
        "pie_chart": "\ue6c4", "data_usage": "\ue1af", "calendar": "\ue935", "autorenew": "\ue863",
        "shopping_bag": "\ue54c", "handshake": "\ue7fb", "wifi_off": "\ue648", "repair": "\ue869",
        "check_circle": "\ue86c", "arrow_down": "\ue313", "admin": "\ue32a", "unlock": "\ue898",
        "close": "\ue5cd", "power": "\ue8ac", "check": "\ue5ca", "refresh": "\ue5d5",
        "open_in_new": "\ue89e", "cloud_off": "\ue2c1", "link": "\ue157", "support_agent": "\uf0e2"
    })
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    text: _glyphs[name] || ""
    font.family: "Material Icons"
    font.pixelSize: size
    color: Theme.text
}
