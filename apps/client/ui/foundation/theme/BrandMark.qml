import QtQuick
import Orvanel.Ui

// The logo, scaled into a square.
Image {
    property real size: 28
    width: size
    height: size
    source: "qrc:/Orvanel/Ui/assets/brand/logo.png"
    sourceSize.width: 128
    sourceSize.height: 128
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
}
