import QtQuick
import Orvanel.Ui

// The theme toggle: a sun in the dark theme, a moon in the light one.
IconButton {
    objectName: "theme-toggle-button"
    iconName: Theme.dark ? "sun" : "moon"
    iconSize: 21
    toolTip: L10n.t(Theme.dark ? MessageId.SwitchToLightTheme : MessageId.SwitchToDarkTheme, L10n.language)
}
