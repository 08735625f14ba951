#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace orvanel::testing {

// Starts the local service double as a child process for one test (or suite) and stops it
// again. The double listens on free ports of 127.0.0.1 and makes its certificate authority
// in a temporary directory; both are known once the constructor returns.
class ServiceDoubleProcess {
public:
    // `config`: the double's configuration document (accounts, faults, routes, module
    // settings); an empty object keeps its defaults. Throws std::runtime_error when the
    // double does not come up within a few seconds.
    explicit ServiceDoubleProcess(const nlohmann::ordered_json& config = nlohmann::ordered_json::object());
    ~ServiceDoubleProcess();
    ServiceDoubleProcess(const ServiceDoubleProcess&) = delete;
    ServiceDoubleProcess& operator=(const ServiceDoubleProcess&) = delete;

    int port() const { return _port; }
    // A server with the same routes whose certificate comes from an unrelated authority.
    int wrongCertPort() const { return _wrongCertPort; }
    std::string baseUrl() const;           // "https://127.0.0.1:<port>"
    std::string wrongCertBaseUrl() const;  // "https://127.0.0.1:<wrongCertPort>"
    // The PEM of the authority that signed port()'s certificate, and its file.
    const std::string& authorityPem() const { return _authorityPem; }
    std::string authorityFile() const { return _authorityFile; }

    // Applies a configuration document while the double runs ("faults": {...} replaces the
    // faults, and so on). Throws std::runtime_error when the double refuses it.
    void configure(const nlohmann::ordered_json& config);
    // The requests the double received so far, oldest first: objects with "method",
    // "path", "query", "headers" (lower-case names) and "body".
    nlohmann::ordered_json requests();
    void clearRequests();

private:
    nlohmann::ordered_json _command(nlohmann::ordered_json command);
    nlohmann::ordered_json _readEvent();

    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _process;
    int _port = 0;
    int _wrongCertPort = 0;
    std::string _authorityPem;
    std::string _authorityFile;
};

}  // namespace orvanel::testing
