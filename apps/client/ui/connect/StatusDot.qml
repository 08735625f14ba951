import QtQuick

// A node's state as a 9-unit disc in the state's colour.
Rectangle {
    property color stateColor: "grey"
    width: 9
    height: 9
    radius: 4.5
    color: stateColor
}
