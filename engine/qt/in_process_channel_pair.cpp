#include "engine/qt/in_process_channel_pair.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>

namespace orvanel::engine {

namespace {

// Posted to the application object: a turn that arrives after the pair is gone finds its
// dispatcher state released and does nothing, so no receiver object of ours is needed.
void postTurn(std::function<void()> turn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(turn), Qt::QueuedConnection);
}

void warnAboutEscapedException(std::exception_ptr) {
    qWarning("An exception escaped a channel callback and no error hook is installed");
}

}  // namespace

InProcessChannelPair::InProcessChannelPair() : _dispatcher(postTurn, warnAboutEscapedException) {
    Q_ASSERT(QCoreApplication::instance() != nullptr);
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
}

}  // namespace orvanel::engine
