import QtQuick
import Orvanel.Ui

// A country's flag by its two-letter code, or the globe when the code is not two letters
// A to Z or has no flag.
Item {
    id: flag
    property string code
    readonly property string normalized: code.trim().toUpperCase()
    readonly property bool wellFormed: /^[A-Z]{2}$/.test(normalized)
    implicitWidth: 24
    implicitHeight: 18

    Image {
        visible: flag.wellFormed
        anchors.fill: parent
        sourceSize: Qt.size(width * 2, height * 2)
        source: flag.wellFormed ? "image://flag/" + flag.normalized + "/" + Theme.primary.toString().substring(1) : ""
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    AppIcon {
        visible: !flag.wellFormed
        anchors.centerIn: parent
        name: "globe"
        size: 20
        color: Theme.primary
    }
}
