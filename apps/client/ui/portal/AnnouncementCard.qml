import QtQuick
import Orvanel.Ui
import QtQuick.Controls.Basic

// One notice: a header that toggles the card, and when expanded the text and its links.
// Title, text and link titles come from outside and are shown as plain text.
AppCard {
    id: card
    property var announcement: ({})
    property bool expanded: false
    property string openLinkLabel
    signal toggle()
    signal openLink(string uri)

    readonly property int _duration: 180 * Motion.scale

    implicitHeight: content.height
    height: implicitHeight
    clip: true

    Column {
        id: content
        width: parent.width

        AbstractButton {
            id: header
            objectName: "announcement-" + card.announcement.id
            width: parent.width
            implicitHeight: headerRow.implicitHeight + 32
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: card.announcement.title + ", " + card.announcement.date
            Accessible.checkable: true
            Accessible.checked: card.expanded
            onClicked: card.toggle()
            background: Rectangle {
                color: header.hovered ? Theme.surfaceHigh : "transparent"
                radius: 12
                FocusRing { shown: header.visualFocus }
            }
            contentItem: Item {}

            Row {
                id: headerRow
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 12
                Rectangle {
                    width: 40
                    height: 40
                    radius: 10
                    color: card.expanded ? Theme.primaryContainer : Theme.surfaceHigh
                    Behavior on color { ColorAnimation { duration: card._duration } }
                    AppIcon {
                        anchors.centerIn: parent
                        name: "campaign"
                        size: 22
                        color: Theme.primary
                    }
                }
                Column {
                    width: parent.width - 40 - 24 - 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    AppText {
                        objectName: "announcement-title-" + card.announcement.id
                        width: parent.width
                        text: card.announcement.title
                        font.weight: Font.Bold
                        font.pixelSize: 15
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                    }
                    AppText {
                        width: parent.width
                        text: card.announcement.date
                        color: Theme.mutedText
                        font.pixelSize: 12
                    }
                }
                AppIcon {
                    name: "expand_more"
                    size: 24
                    color: Theme.mutedText
                    anchors.verticalCenter: parent.verticalCenter
                    rotation: card.expanded ? 180 : 0
                    Behavior on rotation { NumberAnimation { duration: card._duration } }
                }
            }
        }

        Item {
            id: bodyBox
            width: parent.width
            height: card.expanded ? body.implicitHeight : 0
            visible: height > 0
            clip: true
            Behavior on height { NumberAnimation { duration: card._duration; easing.type: Easing.OutCubic } }

            Column {
                id: body
                width: parent.width
                spacing: 12
                bottomPadding: 16
                Rectangle {
                    x: 16
                    width: parent.width - 32
                    height: 1
                    color: Theme.outline
                }
                AppTextEdit {
                    id: bodyText
                    objectName: "announcement-body-" + card.announcement.id
                    x: 16
                    width: parent.width - 32
                    text: card.announcement.body
                    wrapMode: TextEdit.Wrap
                    color: Theme.text
                    font.pixelSize: 14
                }
                // The text stays plain; only its paragraphs get the taller lines.
                BlockLineHeight {
                    target: bodyText
                    percent: 155
                }
                Flow {
                    visible: (card.announcement.links || []).length > 0
                    x: 16
                    width: parent.width - 32
                    spacing: 8
                    Repeater {
                        model: card.announcement.links || []
                        OutlinedButton {
                            objectName: "announcement-link-" + card.announcement.id + "-" + index
                            text: modelData.title !== "" ? modelData.title : card.openLinkLabel
                            iconName: "open_in_new"
                            onClicked: card.openLink(modelData.uri)
                        }
                    }
                }
            }
        }
    }
}
