#pragma once

// What the start-up benchmark's child programs print: one line per phase mark, "mark <name>
// <nanoseconds of CLOCK_MONOTONIC>", which the driver sets against the instant it started
// the child; then "rss <VmRSS KiB>" at the first frame. The clock is the same in every
// process, so the time before `main` counts too.
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace orvanel::bench {

inline long long monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void printMark(const char* name, long long ns) {
    std::printf("mark %s %lld\n", name, ns);
}

inline long vmRssKib() {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Calls `then` on the UI thread with the instant the window's first frame was swapped.
// Under the threaded loop frameSwapped comes from the render thread: the time is taken
// there, the rest happens on the UI thread.
inline void onFirstFrame(QQuickWindow& window, std::function<void(long long)> then) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [connection, &window, then] {
            if (!*connection) return;
            QObject::disconnect(*connection);
            *connection = {};
            const long long swapped = monotonicNs();
            QMetaObject::invokeMethod(
                &window, [swapped, then] { then(swapped); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

}  // namespace orvanel::bench
