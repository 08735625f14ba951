#pragma once

#include <optional>
#include <string>

namespace orvanel {

// Test and demo builds only (ORVANEL_TEST_TRUST): where the local demo's service double
// is, read once from the environment the demo launcher sets. The product build has no such
// settings: its brand, authorities and check address are compiled in.
struct DemoSettings {
    static constexpr char kSeedVariable[] = "ORVANEL_DEMO_SEED";
    static constexpr char kKeyIdVariable[] = "ORVANEL_DEMO_MANIFEST_KEY_ID";
    static constexpr char kPublicKeyVariable[] = "ORVANEL_DEMO_MANIFEST_PUBLIC_KEY";
    static constexpr char kAuthorityFileVariable[] = "ORVANEL_DEMO_AUTHORITY_FILE";
    static constexpr char kProbeUrlVariable[] = "ORVANEL_DEMO_PROBE_URL";

    std::string seed;
    std::string keyId;
    std::string publicKey;
    // The PEM text of the authority file; empty when none is named.
    std::string authorityPem;
    std::string probeUrl;

    // Nothing unless the seed, key id and public key are all set. Raises
    // std::runtime_error when the authority file is named but cannot be read.
    static std::optional<DemoSettings> fromEnvironment();
    // The settings of this process, read on first use.
    static const std::optional<DemoSettings>& current();
};

}  // namespace orvanel
