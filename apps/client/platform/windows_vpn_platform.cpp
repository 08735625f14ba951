/*
 * Drives the host's connection service over a method channel and reports its status through an
 * event stream. The commands go through _invoke, which turns host errors into application failures
 * by method and error code. status() translates errors on its own and raises CoreStartFailed for
 * every channel error. connect() validates the configuration locally before anything is sent.
 * Status events arrive as text and are mapped with parseStatus.
 */
#include "apps/client/platform/windows_vpn_platform.h"

#include "engine/calls/channel_call.h"
#include "engine/calls/channel_errors.h"
#include "apps/client/platform/connection_texts.h"
#include "core/app_core/failures.h"
#include "core/app_core/json.h"

namespace orvanel {
namespace {

// Keeps the error's kind and message as an opaque cause, so the failure raised later still carries
// what the host said.
OpaqueCause channelCause(const PlatformChannelError& error) {
    return OpaqueCause{"PlatformChannelError", error.what()};
}
OpaqueCause channelCause(const ChannelNotImplemented& answer) {
    return OpaqueCause{"ChannelNotImplemented", answer.what()};
}

bool isStop(const std::string& method) {
    return method == "disconnect" || method == "repair";
}

// The failure a host error stands for, by method and code; the error is kept as the cause.
[[noreturn]] void raiseTranslated(const std::string& method, const std::string& code, OpaqueCause cause) {
    // The checks run in order, so a permission or port code wins for every method. "connect" with
    // "proxy_port_in_use" gives ProxyPortInUse, while "disconnect" with "system_proxy_failure"
    // gives DisconnectFailed, because the stop check comes first.
    if (code == "permission_denied" || code == "configuration_disabled")
        throw VpnPermissionDenied(std::move(cause));
    if (code == "proxy_port_in_use") throw ProxyPortInUse(std::move(cause));
    if (isStop(method)) throw DisconnectFailed(std::move(cause));
    if (code == "system_proxy_failure") throw SystemProxyFailed(std::move(cause));
    throw CoreStartFailed(std::move(cause));
}

}  // namespace

WindowsVpnPlatform::WindowsVpnPlatform(engine::BinaryMessenger& messenger)
    : _methodChannel(messenger, kMethodChannel),
      _statusChannel(messenger, kStatusChannel, ChannelEventStream::LateSubscribers::getLastEvent) {}

QCoro::Task<void> WindowsVpnPlatform::_invoke(std::string method, engine::Value arguments) {
    std::optional<std::string> code;
    OpaqueCause cause;
    try {
        auto call = callChannelMethod(_methodChannel, method, std::move(arguments));
        // Only PlatformChannelError and ChannelNotImplemented are translated; any other exception
        // leaves this method as it is.
        co_await std::move(call);
        co_return;
    } catch (const PlatformChannelError& error) {
        code = error.code();
        cause = channelCause(error);
    } catch (const ChannelNotImplemented& answer) {
        // No code is recorded here. The empty code then falls through to DisconnectFailed for stop
        // methods and to CoreStartFailed for the rest.
        cause = channelCause(answer);
    }
    // Not-implemented is treated like an error code that has no special meaning.
    raiseTranslated(method, code.value_or(std::string()), std::move(cause));
}

QCoro::Task<ConnectionStatus> WindowsVpnPlatform::status() {
    std::optional<engine::Value> answer;
    OpaqueCause cause;
    try {
        auto call = callChannelMethod(_methodChannel, "status");
        auto value = co_await std::move(call);
        answer = std::move(value);
    } catch (const PlatformChannelError& error) {
        cause = channelCause(error);
    } catch (const ChannelNotImplemented& answerNotImplemented) {
        cause = channelCause(answerNotImplemented);
    }
    // An empty answer here means one of the two channel errors was caught.
    if (!answer) throw CoreStartFailed(std::move(cause));
    if (answer->isNull()) co_return ConnectionStatus::disconnected;
    if (const std::string* text = answer->string()) co_return parseStatus(*text);
    throw UnexpectedChannelValue("the status answer is not text");
}

QCoro::Task<void> WindowsVpnPlatform::prepare() {
    return _invoke("prepare", {});
}

QCoro::Task<void> WindowsVpnPlatform::connect(CaptureMode captureMode, std::string configuration) {
    // The size is checked before parsing, so text over the limit is never parsed.
    if (configuration.size() > kConfigurationLimit) throw NodeConfigurationInvalid();
    const auto document = parseJson(configuration);
    if (!document)
        throw NodeConfigurationInvalid(OpaqueCause{"FormatError", "The configuration is not valid JSON."});
    if (!document->is_object()) {
        throw NodeConfigurationInvalid(OpaqueCause{"FormatError", "The configuration is not a JSON object."});
    }
    engine::ValueMap arguments;
    arguments.set("runtimeConfiguration", std::move(configuration));
    arguments.set("captureMode", memberName(captureMode));
    // The configuration is sent as received, under "runtimeConfiguration", with the capture mode
    // given by its member name.
    co_await _invoke("connect", std::move(arguments));
}

QCoro::Task<void> WindowsVpnPlatform::disconnect() {
    return _invoke("disconnect", {});
}

QCoro::Task<void> WindowsVpnPlatform::repair() {
    return _invoke("repair", {});
}

Subscription WindowsVpnPlatform::statusStream(StatusListener onStatus, StreamErrorListener onError) {
    return _statusChannel.subscribe(
        [onStatus = std::move(onStatus), onError = std::move(onError)](const engine::MethodReply& event) {
            if (event.isSuccess()) {
                if (const std::string* text = event.value.string()) {
                    // Any text is passed through parseStatus; none is filtered out here.
                    if (onStatus) onStatus(parseStatus(*text));
                    return;
                }
            }
            if (onError) onError(streamErrorOf(event));
        });
}

}  // namespace orvanel
