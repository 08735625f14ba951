// orvanel_demo: starts the local service double with a fresh manifest key and a check
// address, then the Orvanel client pointed at it with a local data folder of its own; waits
// for the client to end and stops the double. While a client runs, a second start only
// brings its window forward, as a second start of the client itself does.
//
// Usage: orvanel_demo [--data DIR]   (default: demo-data in the build directory)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "host/entry/linux/single_instance.h"
#include "tools/service_double/harness/demo_service.h"

namespace {

// The client's own single-instance guard: when a client runs, taking it asks that client to
// bring its window forward; otherwise it is let go at once for the client to take. A client
// that holds the guard but does not answer is a failure the client would meet too.
orvanel::host::SingleInstance::Outcome takeGuard(std::string& problem) {
    using orvanel::host::SingleInstance;
    const std::string runtimeDirectory = SingleInstance::RuntimeDirectory(problem);
    // The client reports a folder it cannot use itself.
    if (runtimeDirectory.empty()) return SingleInstance::Outcome::first;
    std::unique_ptr<SingleInstance> instance;
    return SingleInstance::Acquire(runtimeDirectory, instance, problem);
}

int run(const QString& dataFolder) {
    // The client keeps its guard under the demo's data folder when the session has no
    // runtime folder of its own; look for it where the client will.
    qputenv("ORVANEL_LOCAL_APPDATA", QFile::encodeName(dataFolder));
    std::string problem;
    const auto guard = takeGuard(problem);
    if (guard == orvanel::host::SingleInstance::Outcome::forwarded) {
        std::printf(
            "Orvanel is already running: its window was brought forward. Closing that window ends "
            "the demo.\n");
        return 0;
    }
    if (guard == orvanel::host::SingleInstance::Outcome::failed) {
        std::fprintf(stderr, "orvanel_demo: %s\n", problem.c_str());
        return 1;
    }
    const orvanel::testing::DemoService service;

    if (!QDir().mkpath(dataFolder)) {
        std::fprintf(stderr, "orvanel_demo: cannot make the data folder %s\n", qPrintable(dataFolder));
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORVANEL_LOCAL_APPDATA", dataFolder);
    for (const auto& [name, value] : service.environment()) environment.insert(name, value);

    QProcess client;
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.setInputChannelMode(QProcess::ForwardedInputChannel);
    client.start(QStringLiteral(ORVANEL_EXECUTABLE), QStringList{});
    if (!client.waitForStarted(-1)) {
        std::fprintf(stderr, "orvanel_demo: cannot start %s\n", ORVANEL_EXECUTABLE);
        return 1;
    }
    std::printf(
        "Orvanel is running against the local service double at %s: sign in with the README's "
        "demo account. Closing the window ends the demo.\n",
        service.serviceDouble().baseUrl().c_str());
    std::fflush(stdout);
    client.waitForFinished(-1);
    if (client.exitStatus() == QProcess::NormalExit) return client.exitCode();
    // On a crash QProcess gives the signal's number as the exit code; answer as a shell does.
    const int signal = client.exitCode();
    std::fprintf(stderr, "orvanel_demo: Orvanel was ended by signal %d (%s)\n", signal, ::strsignal(signal));
    return 128 + signal;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QString dataFolder = QStringLiteral(ORVANEL_DEMO_DATA);
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--data") && i + 1 < arguments.size()) {
            dataFolder = arguments[++i];
        } else {
            std::fprintf(stderr, "usage: orvanel_demo [--data DIR]\n");
            return 2;
        }
    }
    try {
        return run(QDir(dataFolder).absolutePath());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvanel_demo: %s\n", e.what());
        return 1;
    }
}
