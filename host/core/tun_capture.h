#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orvanel::host {

inline constexpr char kTunUnavailable[] = "The Orvanel TUN service is unavailable.";

// What one exchange with the TUN service leaves known of the core it runs.
enum class TunCoreState {
    // The request never reached the service, or it refused the request before it looked at
    // its core: whatever ran before still runs.
    asBefore,
    // The request went out and no answer came back: the service may have acted on it.
    unknown,
    // The service's answer.
    running,
    // The service's answer, or the service itself is not running (its core cannot outlive it).
    stopped,
};

struct TunOutcome {
    bool ok = false;
    TunCoreState core = TunCoreState::asBefore;
    std::string message;  // the failure's text
};

// TUN capture as NativeHost uses it: the preparation of the service and one start, stop or
// status exchange with it.
class TunCapture {
public:
    virtual ~TunCapture() = default;

    // True once the service is installed, started and answering; on failure `message` is set.
    virtual bool EnsureTunService(std::string& message) = 0;
    // "prepare" runs EnsureTunService on a thread of its own, which is left to finish alone
    // when the host goes while the elevation prompt is open: the task must then hold what it
    // uses. The default calls this object, which must outlive such a thread.
    virtual std::function<bool(std::string&)> PrepareTask() {
        return [this](std::string& message) { return EnsureTunService(message); };
    }
    // Worker thread: a start on behalf of `processId`; ok when the service started its core.
    virtual TunOutcome TunConnect(const std::string& configuration, std::uint32_t processId) = 0;
    // Worker thread and destruction: a stop. The core is gone only when `core` says stopped.
    virtual TunOutcome TunDisconnect() = 0;
    // UI thread (the tick): what the service says of its core, when it can be asked.
    virtual TunOutcome TunStatus() = 0;
};

// No TUN service at all: no core can run, and no start succeeds.
class UnavailableTunCapture final : public TunCapture {
public:
    bool EnsureTunService(std::string& message) override {
        message = kTunUnavailable;
        return false;
    }
    TunOutcome TunConnect(const std::string&, std::uint32_t) override { return Unavailable(); }
    TunOutcome TunDisconnect() override { return Unavailable(); }
    TunOutcome TunStatus() override { return Unavailable(); }

private:
    static TunOutcome Unavailable() { return {false, TunCoreState::stopped, kTunUnavailable}; }
};

}  // namespace orvanel::host
