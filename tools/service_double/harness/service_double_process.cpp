/*
 * Runs the service double program as a child process and talks to it over its standard streams:
 * each command is one JSON line written to stdin, and each answer is one JSON line read from
 * stdout. The constructor passes the temporary directory and writes any non-empty configuration to
 * config.json there. It then waits for a ready event naming both ports and the certificate
 * authority file, which it reads. The destructor asks the double to quit and kills it if it is
 * still running three seconds later.
 */
#include "tools/service_double/harness/service_double_process.h"

#include <QFile>
#include <stdexcept>

namespace orvanel::testing {
namespace {

constexpr int kWaitMs = 15'000;

}  // namespace

ServiceDoubleProcess::ServiceDoubleProcess(const nlohmann::ordered_json& config) {
    if (!_dir.isValid()) throw std::runtime_error("service double: no temporary directory");
    QStringList arguments{"--dir", _dir.path(), "--control-stdin"};
    if (!config.empty()) {
        const QString file = _dir.filePath("config.json");
        QFile out(file);
        const std::string text = config.dump();
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(text.data(), qint64(text.size())) != qint64(text.size()))
            throw std::runtime_error("service double: cannot write the configuration");
        out.close();
        arguments << "--config" << file;
    }
    _process = std::make_unique<QProcess>();
    // Only stdout is read here; the child's stderr goes straight to the parent's stderr, so it
    // cannot mix into the JSON lines.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->start(QStringLiteral(ORVANEL_SERVICE_DOUBLE_PROGRAM), arguments);
    if (!_process->waitForStarted(kWaitMs)) throw std::runtime_error("service double: did not start");
    // The first line out must be the ready event; any other event fails the start.
    const auto ready = _readEvent();
    if (ready.value("event", std::string()) != "ready") throw std::runtime_error("service double: not ready");
    _port = ready.at("port").get<int>();
    _wrongCertPort = ready.at("wrongCertPort").get<int>();
    _authorityFile = ready.at("caFile").get<std::string>();
    QFile ca(QString::fromStdString(_authorityFile));
    if (!ca.open(QIODevice::ReadOnly)) throw std::runtime_error("service double: no CA file");
    _authorityPem = ca.readAll().toStdString();
}

ServiceDoubleProcess::~ServiceDoubleProcess() {
    if (!_process || _process->state() == QProcess::NotRunning) return;
    _process->write("{\"command\":\"quit\"}\n");
    _process->closeWriteChannel();
    if (!_process->waitForFinished(3000)) {
        _process->kill();
        _process->waitForFinished(3000);
    }
}

std::string ServiceDoubleProcess::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(_port);
}

std::string ServiceDoubleProcess::wrongCertBaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(_wrongCertPort);
}

void ServiceDoubleProcess::configure(const nlohmann::ordered_json& config) {
    // The configuration and the command name travel in one object, so a configuration member named
    // command would be overwritten.
    auto command = config;
    command["command"] = "configure";
    const auto answer = _command(std::move(command));
    if (answer.value("event", std::string()) != "ok")
        throw std::runtime_error("service double refused the configuration: " +
                                 answer.value("message", std::string()));
}

nlohmann::ordered_json ServiceDoubleProcess::requests() {
    return _command({{"command", "requests"}}).at("requests");
}

void ServiceDoubleProcess::clearRequests() {
    _command({{"command", "clearRequests"}});
}

nlohmann::ordered_json ServiceDoubleProcess::_command(nlohmann::ordered_json command) {
    const std::string line = command.dump() + "\n";
    _process->write(line.data(), qint64(line.size()));
    _process->waitForBytesWritten(kWaitMs);
    return _readEvent();
}

nlohmann::ordered_json ServiceDoubleProcess::_readEvent() {
    // Waits until a whole line is buffered. It fails if the child has exited or 15 seconds pass
    // with no data, and parse throws on a malformed line.
    while (!_process->canReadLine()) {
        if (_process->state() == QProcess::NotRunning || !_process->waitForReadyRead(kWaitMs))
            throw std::runtime_error("service double: no answer");
    }
    const QByteArray line = _process->readLine();
    return nlohmann::ordered_json::parse(line.toStdString());
}

}  // namespace orvanel::testing
