import QtQuick
import Orvanel.Ui

// A card: surface colour, 12-unit radius, 1-unit outline border.
Rectangle {
    color: Theme.surface
    radius: 12
    border.width: 1
    border.color: Theme.outline
}
