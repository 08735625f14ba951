/*
 * Turns the host's URL-launching channel into a callable that answers whether an address was
 * opened. The channel is made once and is shared by every call made through the returned function.
 */
#include "apps/client/platform/url_launcher_client.h"

#include <memory>

#include "engine/calls/channel_call.h"
#include "engine/core/method_channel.h"

namespace orvanel {

namespace {

QCoro::Task<bool> launchThrough(std::shared_ptr<engine::MethodChannel> channel, std::string uri) {
    engine::Value argument(std::move(uri));
    std::string method("launch");
    try {
        auto answer = co_await callChannelMethod(*channel, method, argument);
        const auto opened = answer.toBool();
        // An answer that is not a boolean gives no value, so it counts as not opened.
        co_return opened.value_or(false);
    } catch (const std::exception&) {
        co_return false;
    }
}

}  // namespace

std::function<QCoro::Task<bool>(std::string uri)> channelUrlLauncher(engine::BinaryMessenger& messenger) {
    auto channel = std::make_shared<engine::MethodChannel>(messenger, kUrlLauncherChannel);
    // The lambda holds the shared channel, so the channel lives as long as any copy of the
    // function.
    return [channel](std::string uri) { return launchThrough(channel, std::move(uri)); };
}

}  // namespace orvanel
