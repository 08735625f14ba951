// orvanel_demo: starts the local service double with a fresh manifest key and a check
// address, then the Orvanel client pointed at it with a local data folder of its own; waits
// for the client to end and stops the double.
//
// Usage: orvanel_demo [--data DIR]   (default: demo-data in the build directory)
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "core/bootstrap/signing/envelope_signer.h"
#include "tools/service_double/harness/service_double_process.h"

namespace {

constexpr char kKeyId[] = "demo-manifest";

int run(const QString& dataFolder) {
    const auto key = orvanel::ManifestSigningKey::generate();
    const nlohmann::ordered_json config = {
        {"manifest", {{"key_id", kKeyId}, {"private_key_pem", key.privateKeyPem()}, {"sequence", 1}}},
        {"routes",
         nlohmann::ordered_json::array({{{"method", "GET"}, {"path", "/generate_204"}, {"status", 204}}})}};
    orvanel::testing::ServiceDoubleProcess serviceDouble(config);

    if (!QDir().mkpath(dataFolder)) {
        std::fprintf(stderr, "orvanel_demo: cannot make the data folder %s\n", qPrintable(dataFolder));
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORVANEL_LOCAL_APPDATA", dataFolder);
    environment.insert("ORVANEL_DEMO_SEED", QString::fromStdString(serviceDouble.baseUrl() + "/seed/valid"));
    environment.insert("ORVANEL_DEMO_MANIFEST_KEY_ID", kKeyId);
    environment.insert("ORVANEL_DEMO_MANIFEST_PUBLIC_KEY", QString::fromStdString(key.publicKeyBase64Url()));
    environment.insert("ORVANEL_DEMO_AUTHORITY_FILE", QString::fromStdString(serviceDouble.authorityFile()));
    environment.insert("ORVANEL_DEMO_PROBE_URL",
                       QString::fromStdString(serviceDouble.baseUrl() + "/generate_204"));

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
        serviceDouble.baseUrl().c_str());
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
