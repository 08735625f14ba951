import QtQuick

// A row of items that wraps when narrow, each line centred. The lines are filled as a Flow
// fills them; a Flow itself would align the lines after the first to the left.
Item {
    id: holder
    default property alias items: box.data
    property real spacing: 8
    implicitHeight: box.layout.height
    height: implicitHeight

    Item {
        id: box
        width: holder.width
        height: holder.height

        readonly property var layout: {
            const lines = []
            let line = { items: [], width: 0, height: 0 }
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (!child.visible) continue
                const widthWith = line.items.length === 0 ? child.width : line.width + holder.spacing + child.width
                if (line.items.length > 0 && widthWith > width) {
                    lines.push(line)
                    line = { items: [], width: 0, height: 0 }
                }
                line.width = line.items.length === 0 ? child.width : line.width + holder.spacing + child.width
                line.height = Math.max(line.height, child.height)
                line.items.push(child)
            }
            if (line.items.length > 0) lines.push(line)
            const placed = []
            let y = 0
            for (const each of lines) {
                let x = (width - each.width) / 2
                for (const child of each.items) {
                    placed.push({ item: child, x: x, y: y })
                    x += child.width + holder.spacing
                }
                y += each.height + holder.spacing
            }
            return { placed: placed, height: lines.length > 0 ? y - holder.spacing : 0 }
        }

        function place() {
            for (const each of layout.placed) {
                each.item.x = each.x
                each.item.y = each.y
            }
        }
        onLayoutChanged: place()
        Component.onCompleted: place()
    }
}
