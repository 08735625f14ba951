import QtQuick
import Orvanel.Ui

// The main screen shell. Its navigation, headers, pages and reactions are not built yet:
// for now it shows the wordmark and the theme toggle on the main backdrop.
BrandBackdrop {
    id: screen
    objectName: "main"
    kind: "main"
    property var app: null

    Row {
        x: 20
        y: 22
        spacing: 12
        BrandWordmark {
            text: L10n.t(MessageId.ProductName, L10n.language)
            anchors.verticalCenter: parent.verticalCenter
        }
        AppThemeButton {
            onClicked: screen.app.toggleTheme()
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
