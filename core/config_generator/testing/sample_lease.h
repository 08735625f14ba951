#pragma once

#include <string>
#include <utility>

#include "core/app_core/model.h"

namespace orvanel::testing {

// A well-formed lease the configuration generator accepts. Tests that print the name, or compare
// documents against golden files, pass their own name and id.
inline VlessNodeLease sampleLease(Instant expiresAt, std::string name = "Tokyo 01",
                                  std::string id = "node-1") {
    return VlessNodeLease{.id = std::move(id),
                          .name = std::move(name),
                          .countryCode = "JP",
                          .address = "203.0.113.10",
                          .port = 443,
                          .uuid = "b831381d-6324-4d53-ad4f-8cda48b30811",
                          .serverName = "www.example.com",
                          .publicKey = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0",
                          .shortId = "0123abcd",
                          .flow = "xtls-rprx-vision",
                          .expiresAt = expiresAt};
}

}  // namespace orvanel::testing
