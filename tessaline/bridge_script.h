#pragma once

#include <string>
#include <string_view>

namespace orvanel::tessaline {

// 32 lower-case hexadecimal characters from 16 bytes of the secure random source.
std::string makeBridgeToken();

// The script the plug-in runs in each page of a window: it defines the frozen global
// "tessaline" whose messages to the application begin with the window's token.
std::string bridgeScript(std::string_view token);

}  // namespace orvanel::tessaline
