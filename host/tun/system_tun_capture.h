#pragma once

#include <string>
#include <utility>

#include "host/core/tun_capture.h"
#include "host/tun/tun_client.h"

namespace orvanel::tun {

// The host's TUN capture over the real service: the pipe client for start, stop and status,
// and the installation for "prepare".
class SystemTunCapture final : public host::TunCapture {
public:
    SystemTunCapture() : _client(SystemTunServiceClient()) {}
    // Over another client: tests reach a service of their own this way.
    explicit SystemTunCapture(TunServiceClient client) : _client(std::move(client)) {}

    bool EnsureTunService(std::string& message) override;
    // Owns everything it uses: it may outlive this object.
    std::function<bool(std::string&)> PrepareTask() override;
    host::TunOutcome TunConnect(const std::string& configuration, std::uint32_t processId) override;
    host::TunOutcome TunDisconnect() override;
    host::TunOutcome TunStatus() override;

private:
    TunServiceClient _client;
};

}  // namespace orvanel::tun
