import QtQuick

// A row of items that wraps when narrow, each line centred.
Item {
    id: holder
    default property alias items: flow.data
    property real spacing: 8
    implicitHeight: flow.implicitHeight
    height: implicitHeight

    Flow {
        id: flow
        spacing: holder.spacing
        // As wide as the items need, at most the holder's width, and centred in it.
        readonly property real _needed: {
            let sum = 0
            let count = 0
            for (let i = 0; i < children.length; ++i) {
                if (!children[i].visible) continue
                sum += children[i].implicitWidth
                ++count
            }
            return sum + Math.max(0, count - 1) * spacing
        }
        width: Math.min(holder.width, _needed)
        x: (holder.width - width) / 2
    }
}
