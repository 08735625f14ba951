import QtQuick
import Orvanel.Ui

// Placeholder until the page is built.
Item {
    property var app: null
    property var shell: null
}
