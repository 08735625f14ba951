#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <string>

#include "engine/core/binary_messenger.h"

namespace orvanel {

inline constexpr char kUrlLauncherChannel[] = "url_launcher";

// Opens an address with the desktop's handler through the host's "url_launcher" channel
// ("launch" with the address text, answering a boolean). False for any other answer or a
// failed call: the caller then tells the user that nothing could be opened. The messenger
// must outlive every call.
std::function<QCoro::Task<bool>(std::string uri)> channelUrlLauncher(engine::BinaryMessenger& messenger);

}  // namespace orvanel
