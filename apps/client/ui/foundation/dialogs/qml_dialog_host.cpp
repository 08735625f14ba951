/*
 * Presents each dialog as a QML object made from the module's type and keeps it in `_popups` by id
 * until it goes. `_present` creates the popup and opens it. A popup that closes by itself calls
 * `reportDismissed`, which frees it and tells the base that it answered nothing. When the base
 * closes a dialog with an answer, it calls `_dismiss`, which closes the popup and frees it later.
 * A popup destroyed any other way removes itself from `_popups` through its destroyed signal.
 */
#include "apps/client/ui/foundation/dialogs/qml_dialog_host.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QTimer>

#include "apps/client/ui/foundation/flows/ui_module_url.h"

namespace orvanel {

QmlDialogHost::QmlDialogHost(QQmlEngine* engine, QQuickItem* windowContent, QObject* parent)
    : DialogHost(parent), _engine(engine), _windowContent(windowContent) {}

QmlDialogHost::~QmlDialogHost() {
    // Moving the map out first means that the destroyed handlers fired by the deletes below erase
    // from an empty `_popups`, not from the map being iterated.
    auto popups = std::move(_popups);
    _popups.clear();
    for (auto& [id, popup] : popups) {
        if (!popup) continue;
        // Gone with the window: its closing must not report back to this host.
        popup->setProperty("dialogHost", QVariant::fromValue<QObject*>(nullptr));
        delete popup.data();
    }
}

void QmlDialogHost::_present(int id, const QString& type, const QVariantMap& properties) {
    QQmlComponent component(_engine, uiModuleUrl(type));
    QVariantMap initial = properties;
    initial.insert("dialogId", id);
    initial.insert("dialogHost", QVariant::fromValue<QObject*>(this));
    // The window's content item becomes the popup's visual parent, so no page owns it.
    initial.insert("parent", QVariant::fromValue<QObject*>(_windowContent.data()));
    QObject* popup = component.createWithInitialProperties(initial, _engine->rootContext());
    if (popup == nullptr) {
        qWarning("QML dialog %s could not be created: %s", qPrintable(type),
                 qPrintable(component.errorString()));
        // The awaiting flow still gets its (empty) answer.
        QTimer::singleShot(0, this, [this, id] { _closedBySelf(id); });
        return;
    }
    // With the host as its QObject parent, a popup still open is freed with the host.
    popup->setParent(this);
    _popups[id] = popup;
    QObject::connect(popup, &QObject::destroyed, this, [this, id] { _popups.erase(id); });
    QMetaObject::invokeMethod(popup, "open");
}

void QmlDialogHost::reportDismissed(int id) {
    const auto found = _popups.find(id);
    // An unknown or already handled id does nothing, so a second report for the same popup is
    // ignored.
    if (found == _popups.end()) return;
    QPointer<QObject> popup = found->second;
    // The entry is erased before `_closedBySelf`, so if the base then calls `_dismiss` for this
    // id, that call finds nothing and does not close the popup again.
    _popups.erase(found);
    // The report comes from the popup's own handler, so it is freed later and not here.
    if (popup) popup->deleteLater();
    _closedBySelf(id);
}

void QmlDialogHost::_dismiss(int id) {
    const auto found = _popups.find(id);
    if (found == _popups.end()) return;
    QPointer<QObject> popup = found->second;
    _popups.erase(found);
    if (!popup) return;
    // The popup's own handlers may still be on the stack: close and free it later.
    popup->setProperty("answered", true);
    QMetaObject::invokeMethod(popup, "close");
    popup->deleteLater();
}

}  // namespace orvanel
