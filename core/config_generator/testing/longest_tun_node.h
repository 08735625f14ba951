#pragma once

#include <string>

#include "core/config_generator/node_values.h"
#include "core/config_generator/xray_documents.h"

namespace orvanel::xray::testing {

// The node within the rules of node_values.h whose TUN document is the longest: an address
// of 254 bytes (four labels and a final dot), port 65535, and every text at the bound, each
// byte a control character, which the writer escapes as six bytes.
inline NodeSettings longestTunNode() {
    const std::string text(kMaxNodeText, '\x01');
    return NodeSettings{.address = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                   std::string(63, 'c') + "." + std::string(61, 'd') + ".",
                        .port = 65535,
                        .uuid = text,
                        .flow = text,
                        .serverName = text,
                        .publicKey = text,
                        .shortId = text};
}

}  // namespace orvanel::xray::testing
