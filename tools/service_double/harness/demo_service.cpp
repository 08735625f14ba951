/*
 * Starts a service double for demo and test builds, with a manifest signing key made for this run
 * and a fixed route that answers GET /generate_204 with status 204. It then supplies the
 * environment variables that point a build at that double, with the seed and probe addresses built
 * on its base URL. The key is made in the initializer list because its private PEM must go into
 * the double's configuration before the double starts.
 */
#include "tools/service_double/harness/demo_service.h"

#include <nlohmann/json.hpp>

#include "apps/client/config/demo_settings.h"

namespace orvanel::testing {

namespace {

constexpr char kKeyId[] = "demo-manifest";
constexpr char kProbePath[] = "/generate_204";

}  // namespace

DemoService::DemoService() : _key(ManifestSigningKey::generate()) {
    const nlohmann::ordered_json config = {
        {"manifest", {{"key_id", kKeyId}, {"private_key_pem", _key.privateKeyPem()}, {"sequence", 1}}},
        {"routes",
         nlohmann::ordered_json::array({{{"method", "GET"}, {"path", kProbePath}, {"status", 204}}})}};
    _double = std::make_unique<ServiceDoubleProcess>(config);
}

std::vector<std::pair<QString, QString>> DemoService::environment() const {
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    return {
        {DemoSettings::kSeedVariable, text(_double->baseUrl() + "/seed/valid")},
        {DemoSettings::kKeyIdVariable, kKeyId},
        {DemoSettings::kPublicKeyVariable, text(_key.publicKeyBase64Url())},
        {DemoSettings::kAuthorityFileVariable, text(_double->authorityFile())},
        {DemoSettings::kProbeUrlVariable, text(_double->baseUrl() + kProbePath)},
    };
}

}  // namespace orvanel::testing
