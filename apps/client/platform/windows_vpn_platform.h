#pragma once

#include <cstddef>

#include "apps/client/platform/channel_event_stream.h"
#include "apps/client/platform/vpn_platform.h"
#include "engine/core/method_channel.h"

namespace orvanel {

// The client of "kestravo.client/vpn" and "kestravo.client/vpn-status": the one place where
// the host's channel errors become failures. Sets no time limits of its own. The messenger
// must outlive it, and it must outlive its calls.
class WindowsVpnPlatform final : public VpnPlatform {
public:
    static constexpr char kMethodChannel[] = "kestravo.client/vpn";
    static constexpr char kStatusChannel[] = "kestravo.client/vpn-status";
    static constexpr std::size_t kConfigurationLimit = 4'194'304;

    explicit WindowsVpnPlatform(engine::BinaryMessenger& messenger);

    // An absent answer counts as disconnected. A channel error or not-implemented raises
    // CoreStartFailed whatever the code; another kind of answer raises
    // UnexpectedChannelValue.
    QCoro::Task<ConnectionStatus> status() override;
    QCoro::Task<void> prepare() override;
    // Checks locally first and sends nothing when a check fails: more than 4,194,304 UTF-8
    // bytes raises NodeConfigurationInvalid without a cause; text that is not a JSON object
    // raises it with the format failure as cause.
    QCoro::Task<void> connect(CaptureMode captureMode, std::string configuration) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> repair() override;
    // A status event that is not text reaches onError as UnexpectedChannelValue, and the
    // stream goes on. Every subscription starts with the current status: the first through
    // the host's answer to "listen", a later one with the last status the host sent.
    Subscription statusStream(StatusListener onStatus, StreamErrorListener onError = {}) override;

private:
    QCoro::Task<void> _invoke(std::string method, engine::Value arguments);

    engine::MethodChannel _methodChannel;
    ChannelEventStream _statusChannel;
};

}  // namespace orvanel
