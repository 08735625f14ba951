import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

ToolTip {
    id: tip
    delay: 500
    contentItem: AppText {
        text: tip.text
        color: Theme.onInverseSurface
        font.pixelSize: 12
        elide: Text.ElideNone
    }
    background: Rectangle {
        color: Theme.inverseSurface
        radius: 4
    }
}
