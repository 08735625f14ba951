import QtQuick
import Orvanel.Ui

// A glyph of the Material icon font by name, or one of our own outline icons.
Item {
    id: icon
    property string name
    property real size: 24
    property color color: Theme.text

    readonly property var _glyphs: ({
        "mail": "\ue158", "lock": "\ue897", "copy": "\ue14d", "support_agent": "\uf0e2",
        "campaign": "\uef49", "expand_more": "\ue5cf", "people": "\ue7fb", "percent": "\ueb58",
        "wallet": "\ue850", "handshake": "\uebcb", "add_link": "\ue178", "help_outline": "\ue8fd",
        "logout": "\ue9ba", "autorenew": "\ue863", "chevron_right": "\ue5cc", "bug_report": "\ue868",
        "public": "\ue80b", "ticket": "\ue638", "chat": "\ue0b7", "close": "\ue5cd",
        "headset": "\ue311", "sync": "\ue627", "language": "\ue894", "translate": "\ue8e2",
        "notifications": "\ue7f4", "notifications_none": "\ue7f5", "arrow_forward": "\ue5c8",
        "error_outline": "\ue001", "cloud_off": "\ue2c1", "link": "\ue157", "refresh": "\ue5d5",
        "restart": "\uf053", "open_in_new": "\ue89e", "home": "\ue88a", "card_giftcard": "\ue8f6",
        "article": "\uef42", "person": "\ue7fd", "person_outline": "\ue7ff", "power": "\ue8ac",
        "check": "\ue5ca", "restore": "\ue8b3", "update": "\ue923", "system_update": "\ue62a",
        "route": "\uf184", "globe": "\ue80b", "bolt": "\ue3e7", "tune": "\ue429",
        "pie_chart": "\ue6c4", "data_usage": "\ue1af", "calendar": "\ue935",
        "shopping_bag": "\ue54c", "wifi_off": "\ue648", "repair": "\ue869",
        "check_circle": "\ue86c", "arrow_down": "\ue313", "admin": "\ue32a", "unlock": "\ue898"
    })
    // The icon font has no outline form of these: our own drawings stand in for them.
    readonly property var _outlines: ({
        "sun": "sun", "moon": "moon", "shield": "shield", "home_outline": "home_outline",
        "card_giftcard_outline": "card_giftcard_outline", "article_outline": "article_outline"
    })
    readonly property bool _outline: _outlines[name] !== undefined

    implicitWidth: size
    implicitHeight: size

    Text {
        visible: !icon._outline
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: icon._glyphs[icon.name] || ""
        font.family: "Material Icons"
        font.pixelSize: icon.size
        color: icon.color
    }
    SvgIcon {
        visible: icon._outline
        anchors.fill: parent
        source: icon._outline ? "qrc:/Orvanel/Ui/assets/icons/" + icon.name + ".svg" : ""
        color: icon.color
    }
}
