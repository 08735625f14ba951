import QtQuick
import Orvanel.Ui

// The main screen shell: header or top bar, navigation and the four pages. Each page is a
// new item on every visit and receives `app` (the app root) and `shell` (this item, for the
// operations the pages share below).
BrandBackdrop {
    id: screen
    objectName: "main"
    kind: "main"
    property var app: null
    property int pageIndex: 0
    readonly property var controller: app ? app.controller : null
    readonly property var flow: app ? app.createMainFlow(screen) : null
    readonly property bool wide: width >= 760

    function selectPage(index) {
        pageIndex = index
        if (flow) flow.pageSelected(index)
    }
    function openAnnouncements() { selectPage(2) }
    function showLanguagePicker() { if (flow) flow.showLanguagePicker() }
    function showContactFallbackDialog() { app.showContactFallbackDialog() }
    function showPartnerDialog() { app.showPartnerDialog(screen) }
    function showRenewalFlow() { app.showRenewalFlow(screen) }
    // The refresh and support buttons' actions, through the retry runner.
    function refreshData() { if (flow) flow.refresh() }
    function openSupport() { if (flow) flow.openSupport() }

    Component.onCompleted: {
        Qt.callLater(function () { if (screen && screen.flow) screen.flow.reactions._handleControllerEvents() })
        pageArea.show(pageIndex)
        if (Motion.scale === 0) {
            pageArea.opacity = 1
            entryShift.y = 0
        } else {
            entry.start()
        }
    }
    onPageIndexChanged: pageArea.show(pageIndex)

    // Wide layout: a 72-unit header in three parts.
    Item {
        id: header
        objectName: "header"
        visible: screen.wide
        height: 72
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20

        Item {
            width: 192
            height: parent.height
            BrandWordmark {
                id: headerWordmark
                objectName: "header-wordmark"
                text: L10n.t(MessageId.ProductName, L10n.language)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        // Centred between the two 192-unit slots where it can be; on a narrow header it takes
        // the room the wordmark and the buttons leave, so that its labels stay readable.
        DesktopNavigation {
            readonly property real leftEdge: headerWordmark.width + 16
            readonly property real rightEdge: headerActions.width + 16
            width: Math.min(480, Math.max(parent.width - 2 * 192, parent.width - leftEdge - rightEdge))
            x: Math.max(leftEdge, Math.min((parent.width - width) / 2, parent.width - rightEdge - width))
            anchors.verticalCenter: parent.verticalCenter
            pageIndex: screen.pageIndex
            onSelect: function (index) { screen.selectPage(index) }
        }
        Row {
            id: headerActions
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0
            IconButton {
                objectName: "top-language-button"
                iconName: "language"
                toolTip: L10n.t(MessageId.Language, L10n.language)
                onClicked: screen.showLanguagePicker()
            }
            SupportIconButton { shell: screen }
            AppThemeButton { onClicked: screen.app.toggleTheme() }
            AnnouncementsBell { shell: screen }
        }
    }

    // Compact layout: a 68-unit top bar.
    Rectangle {
        id: topBar
        objectName: "top-bar"
        visible: !screen.wide
        height: 68
        anchors.left: parent.left
        anchors.right: parent.right
        color: Theme.surface

        BrandWordmark {
            objectName: "top-bar-wordmark"
            visible: screen.width >= 420
            x: 20
            text: L10n.t(MessageId.ProductName, L10n.language)
            anchors.verticalCenter: parent.verticalCenter
        }
        BrandMark {
            objectName: "top-bar-mark"
            visible: screen.width < 420
            x: 20
            size: 28
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Graphic
            Accessible.name: L10n.t(MessageId.ProductName, L10n.language)
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            RefreshButton { shell: screen; anchors.verticalCenter: parent.verticalCenter }
            SupportIconButton { shell: screen; anchors.verticalCenter: parent.verticalCenter }
            AppThemeButton { onClicked: screen.app.toggleTheme(); anchors.verticalCenter: parent.verticalCenter }
            IconButton {
                objectName: "top-language-button"
                visible: !screen.wide && screen.pageIndex === 0
                iconName: "translate"
                toolTip: L10n.t(MessageId.Language, L10n.language)
                onClicked: screen.showLanguagePicker()
                anchors.verticalCenter: parent.verticalCenter
            }
            AnnouncementsBell { shell: screen; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    // The page area: the shown page, swapped with a short slide and fade.
    Item {
        id: pageArea
        property var current: null
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: screen.wide ? header.bottom : topBar.bottom
        anchors.bottom: screen.wide ? parent.bottom : bottomNavigation.top
        clip: true

        function show(index) {
            // From the left only back to Connect, from the right to any other page.
            const offset = (index === 0 ? -1 : 1) * 0.018 * width
            const old = current
            current = slotComponent.createObject(pageArea, { index: index, offset: offset, z: 1 })
            if (old) {
                old.z = 0
                old.leave(offset)
            }
            current.enter()
        }

        opacity: 0
        transform: Translate { id: entryShift; y: 8 }
        ParallelAnimation {
            id: entry
            NumberAnimation { target: pageArea; property: "opacity"; from: 0; to: 1; duration: 420 * Motion.scale; easing.type: Easing.OutCubic }
            NumberAnimation { target: entryShift; property: "y"; from: 8; to: 0; duration: 420 * Motion.scale; easing.type: Easing.OutCubic }
        }
    }

    BottomNavigation {
        id: bottomNavigation
        objectName: "bottom-navigation"
        visible: !screen.wide
        height: screen.wide ? 0 : 72
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        pageIndex: screen.pageIndex
        onSelect: function (index) { screen.selectPage(index) }
    }

    Component {
        id: slotComponent
        Item {
            id: slot
            property int index: 0
            property real offset: 0
            width: pageArea.width
            height: pageArea.height

            function enter() {
                if (Motion.scale === 0) return
                enterAnimation.start()
            }
            function leave(towards) {
                offset = towards
                if (Motion.scale === 0) {
                    visible = false
                    destroy()
                    return
                }
                leaveAnimation.start()
            }

            // By address: a page's types are loaded when it is first shown.
            Loader {
                anchors.fill: parent
                Component.onCompleted: setSource(["ConnectPage.qml", "InviteHubPage.qml", "AnnouncementsScreen.qml",
                                                  "ProfilePage.qml"][slot.index], { app: screen.app, shell: screen })
            }
            ParallelAnimation {
                id: enterAnimation
                NumberAnimation { target: slot; property: "opacity"; from: 0; to: 1; duration: 240 * Motion.scale; easing.type: Easing.OutCubic }
                NumberAnimation { target: slot; property: "x"; from: slot.offset; to: 0; duration: 240 * Motion.scale; easing.type: Easing.OutCubic }
            }
            SequentialAnimation {
                id: leaveAnimation
                ParallelAnimation {
                    NumberAnimation { target: slot; property: "opacity"; to: 0; duration: 190 * Motion.scale; easing.type: Easing.InCubic }
                    NumberAnimation { target: slot; property: "x"; to: slot.offset; duration: 190 * Motion.scale; easing.type: Easing.InCubic }
                }
                ScriptAction { script: { slot.visible = false; slot.destroy() } }
            }
        }
    }
}
