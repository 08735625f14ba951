import QtQuick
import QtQuick.Controls.Basic
import Orvanel.Ui

BrandBackdrop {
    id: screen
    objectName: "login"
    kind: "login"
    property var app: null
    readonly property var controller: app ? app.controller : null
    readonly property var flow: app ? app.createLoginFlow(screen) : null
    readonly property bool busy: flow ? flow.busy : false

    function focusField(field) {
        Qt.callLater(function () {
            if (!screen || !screen.flow || !screen.flow.mayMoveFocus()) return
            if (field === "email") emailField.input.forceActiveFocus()
            else if (field === "password") passwordField.input.forceActiveFocus()
        })
    }

    Connections {
        target: screen.flow
        function onFocusRequested(field) { screen.focusField(field) }
        function onFillRemembered(email, password) {
            if (emailField.text === "") emailField.text = email
            if (passwordField.text === "") passwordField.text = password
        }
    }
    Connections {
        target: screen.controller
        function onChanged() { if (screen.flow) screen.flow.applyRememberedLogin() }
    }
    Component.onCompleted: {
        emailField.input.forceActiveFocus()
        Qt.callLater(function () { if (screen && screen.flow) screen.flow.applyRememberedLogin() })
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, cardHolder.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: cardHolder
            width: scroller.width
            height: card.height
            y: Math.max(24, (scroller.height - card.height) / 2)

            SoftShadow {
                x: card.x - blur
                y: card.y - blur
                width: card.width + 2 * blur
                height: card.height + 2 * blur
                radius: 16
                blur: 18
                offsetY: 6
                color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.08)
            }
            Rectangle {
                id: card
                width: Math.min(408, scroller.width - 32)
                height: content.implicitHeight + 56
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.surface
                radius: 16
                border.width: 1
                border.color: Theme.outline

                Column {
                    id: content
                    x: 28
                    y: 28
                    width: card.width - 56
                    spacing: 16

                    Item {
                        width: parent.width
                        height: 40
                        Row {
                            anchors.centerIn: parent
                            spacing: 9
                            width: Math.min(implicitWidth, parent.width - 96)
                            BrandMark { size: 34; anchors.verticalCenter: parent.verticalCenter }
                            AppText {
                                text: L10n.t(MessageId.ProductName, L10n.language)
                                font.pixelSize: 18
                                font.weight: Font.Bold
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        AppThemeButton {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            focusRing: true
                            onClicked: screen.app.toggleTheme()
                        }
                    }

                    Column {
                        width: parent.width
                        spacing: 6
                        AppText {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: L10n.t(MessageId.LogIn, L10n.language)
                            font.pixelSize: 24
                            font.weight: Font.Bold
                            Accessible.role: Accessible.Heading
                        }
                        AppText {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: L10n.t(MessageId.LoginSubtitle, L10n.language)
                            color: Theme.mutedText
                            wrapMode: Text.Wrap
                        }
                    }

                    AppTextField {
                        id: emailField
                        key: "email-field"
                        width: parent.width
                        label: L10n.t(MessageId.Email, L10n.language)
                        iconName: "mail"
                        enabled: !screen.busy
                        input.inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        input.Accessible.name: "Login email"
                        onAccepted: passwordField.input.forceActiveFocus()
                    }
                    AppTextField {
                        id: passwordField
                        key: "password-field"
                        width: parent.width
                        label: L10n.t(MessageId.Password, L10n.language)
                        iconName: "lock"
                        password: true
                        enabled: !screen.busy
                        input.Accessible.name: "Login password"
                        onAccepted: screen.flow.submit(emailField.text, passwordField.text)
                    }

                    Column {
                        visible: screen.flow !== null && screen.flow.errorCode !== ""
                        width: parent.width
                        spacing: 12
                        Rectangle {
                            width: parent.width
                            height: errorRow.implicitHeight + 20
                            radius: 8
                            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.08)
                            border.width: 1
                            border.color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.23)
                            Accessible.role: Accessible.AlertMessage
                            Row {
                                id: errorRow
                                x: 12
                                y: 10
                                width: parent.width - 24
                                spacing: 8
                                AppIcon { name: "error_outline"; size: 20; color: Theme.error }
                                AppText {
                                    objectName: "login-error"
                                    width: parent.width - 28
                                    text: screen.flow ? screen.flow.errorText : ""
                                    color: Theme.error
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideNone
                                }
                            }
                        }
                        AppText {
                            objectName: "login-download-hint"
                            visible: screen.flow !== null && screen.flow.hasUpdateHint
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: screen.flow ? screen.flow.updateHintText : ""
                            color: Theme.mutedText
                            wrapMode: Text.Wrap
                            elide: Text.ElideNone
                        }
                        OutlinedButton {
                            objectName: "login-download-page"
                            visible: screen.flow !== null && screen.flow.hasUpdateHint
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: L10n.t(MessageId.GoToDownloadPage, L10n.language)
                            enabled: !screen.busy
                            onClicked: screen.flow.openLoginDownloadPage()
                        }
                        Row {
                            visible: screen.flow !== null && screen.flow.retryable
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 10
                            OutlinedButton {
                                objectName: "login-support-link"
                                text: L10n.t(MessageId.SupportLink, L10n.language)
                                enabled: !screen.busy
                                onClicked: screen.flow.showContactFallback()
                            }
                            FilledButton {
                                objectName: "retry-login-load"
                                text: L10n.t(MessageId.Reload, L10n.language)
                                enabled: !screen.busy
                                onClicked: screen.flow.submit(emailField.text, passwordField.text)
                            }
                        }
                    }

                    FilledButton {
                        objectName: "login-button"
                        width: parent.width
                        implicitHeight: 48
                        enabled: !screen.busy
                        working: screen.flow !== null && screen.flow.submitting
                        iconName: working ? "" : "arrow_forward"
                        text: L10n.t(working ? MessageId.LoggingIn : MessageId.LogIn, L10n.language)
                        onClicked: screen.flow.submit(emailField.text, passwordField.text)
                    }

                    Row {
                        id: secondary
                        readonly property real rowWidth: Math.min(304, parent.width)
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 10
                        OutlinedButton {
                            objectName: "login-register-button"
                            width: (secondary.rowWidth - 10) / 2
                            text: L10n.t(MessageId.CreateAccount, L10n.language)
                            enabled: !screen.busy
                            onClicked: screen.flow.openRegistration()
                        }
                        OutlinedButton {
                            objectName: "login-support-button"
                            width: (secondary.rowWidth - 10) / 2
                            text: L10n.t(MessageId.OnlineSupport, L10n.language)
                            enabled: !screen.busy
                            onClicked: screen.flow.openSupport()
                        }
                    }
                }
            }
        }
    }
}
