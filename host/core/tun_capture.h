#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orvanel::host {

inline constexpr char kTunUnavailable[] = "The Orvanel TUN service is unavailable.";

// TUN capture as NativeHost uses it: the preparation of the service and one start, stop or
// status exchange with it. On failure each returns false and sets `message`; on success
// `message` is left untouched.
class TunCapture {
public:
    virtual ~TunCapture() = default;

    // True once the service is installed, started and answering.
    virtual bool EnsureTunService(std::string& message) = 0;
    // "prepare" runs EnsureTunService on a thread of its own, which is left to finish alone
    // when the host goes while the elevation prompt is open: the task must then hold what it
    // uses. The default calls this object, which must outlive such a thread.
    virtual std::function<bool(std::string&)> PrepareTask() {
        return [this](std::string& message) { return EnsureTunService(message); };
    }
    // Worker thread.
    virtual bool TunConnect(const std::string& configuration, std::uint32_t processId,
                            std::string& message) = 0;
    virtual bool TunDisconnect(std::string& message) = 0;
    // UI thread (the tick): false when the service cannot be asked; else `running`.
    virtual bool IsTunRunning(bool& running, std::string& message) = 0;
};

// Until the TUN service exists every call fails with kTunUnavailable.
class UnavailableTunCapture final : public TunCapture {
public:
    bool EnsureTunService(std::string& message) override { return Unavailable(message); }
    bool TunConnect(const std::string&, std::uint32_t, std::string& message) override {
        return Unavailable(message);
    }
    bool TunDisconnect(std::string& message) override { return Unavailable(message); }
    bool IsTunRunning(bool& running, std::string& message) override {
        running = false;
        return Unavailable(message);
    }

private:
    static bool Unavailable(std::string& message) {
        message = kTunUnavailable;
        return false;
    }
};

}  // namespace orvanel::host
