/*
 * Runs the service double and a freshly generated manifest signing key. It configures the double
 * with test accounts, a signed manifest listing the double as its only endpoint, faults and
 * routes. reset reapplies that configuration and clears the recorded requests. prepare must run
 * before the harness starts: it points the composition at the double with a transport trusting the
 * double's authority PEM, a brand whose seed is the double and whose trusted key is the generated
 * public key, and the system clock. signIn then drives the login screen. mainScreen and selectPage
 * reach the single "main" item.
 */
#include "tools/ui_testing/double_session.h"

#include "core/api_client/io_http_transport.h"
#include "core/app_core/async/clock.h"
#include "core/app_core/testing/run_sync.h"
#include "core/brand_config/local_service_brand.h"
#include "tools/service_double/accounts.h"

namespace orvanel::testing {

namespace {

using Config = nlohmann::ordered_json;
// The same id names the manifest's key and the brand's trusted key, so the two must match.
constexpr const char* kKeyId = "double-manifest";

}  // namespace

DoubleSession::DoubleSession()
    : _double(std::make_unique<ServiceDoubleProcess>()), _key(ManifestSigningKey::generate()) {
    reset();
}

void DoubleSession::reset(const nlohmann::ordered_json& extra) {
    const Config endpoint = {{"id", "double"},
                             {"base_url", _double->baseUrl() + "/"},
                             {"priority", 1},
                             {"auth_realm", "orvanel-xiaov2b"}};
    // The default getVersion answer carries an empty data object. extra's faults are merged over
    // it with update, so an entry for the same path replaces it.
    Config faults = {{"/api/v1/client/app/getVersion", {{"json", {{"data", Config::object()}}}}}};
    if (extra.contains("faults")) faults.update(extra["faults"]);
    // The accounts afresh for every test: a generated invite code does not outlive it.
    const auto account = [](const char* email, const char* plan, std::int64_t expiresIn) {
        // An empty plan means no plan, and all traffic figures become zero.
        const bool withPlan = plan[0] != '\0';
        return Config{{"email", email},
                      {"plan", plan},
                      {"transferEnable", withPlan ? std::int64_t{107'374'182'400} : 0},
                      {"u", withPlan ? std::int64_t{1'073'741'824} : 0},
                      {"d", withPlan ? std::int64_t{2'147'483'648} : 0},
                      {"expiresInSeconds", expiresIn},
                      {"nodes", 3},
                      {"inviteCodes", Config::array({"DOUBLE" + std::string(email).substr(0, 2)})}};
    };
    Config noCode = account(kWithoutInviteCode, "Standard", 30 * 86'400);
    noCode["inviteCodes"] = Config::array();
    const Config accountList =
        Config::array({account(service_double::accounts::kActive, "Standard", 30 * 86'400),
                       account(service_double::accounts::kInactive, "", 30 * 86'400),
                       account(service_double::accounts::kExpired, "Standard", -86'400), noCode});
    Config config = {{"accounts", accountList},
                     {"manifest",
                      {{"key_id", kKeyId},
                       {"private_key_pem", _key.privateKeyPem()},
                       {"sequence", 1},
                       {"endpoints", Config::array({endpoint})}}},
                     {"faults", faults},
                     {"routes", Config::array()}};
    // Every other top-level key of extra replaces its default wholesale; "accounts" given there
    // replaces the whole list. Faults are skipped because they were merged above.
    for (const auto& [name, value] : extra.items()) {
        if (name != "faults") config[name] = value;
    }
    _double->configure(config);
    // Cleared after configuring, so a test sees only its own requests.
    _double->clearRequests();
}

void DoubleSession::prepare(UiHarness& ui) const {
    const std::string seed = _double->baseUrl() + "/seed/valid";
    const std::string publicKey = _key.publicKeyBase64Url();
    // Built with the double's authority PEM so that HTTPS to the double is accepted.
    ui.options.composition.transport = std::make_shared<IoHttpTransport>(_double->authorityPem());
    // A factory capturing copies of the seed and the key, so it does not depend on this session at
    // call time.
    ui.options.composition.brand = [seed, publicKey] {
        return localServiceBrand({seed}, {{kKeyId, publicKey}});
    };
    ui.options.composition.builtInEnvelope = "{}";
    // The double's plans end relative to its own start, in real time.
    ui.options.composition.clock = systemClock();
}

bool DoubleSession::signIn(UiHarness& ui, const QString& email) const {
    // Returns false if the login screen never appears.
    if (!waitUntil([&] { return ui.has("login"); })) return false;
    ui.click("email-field");
    ui.type(email);
    ui.click("password-field");
    ui.type(QString::fromLatin1(service_double::accounts::kPassword));
    ui.press(Qt::Key_Return);
    // Allows up to 20 seconds, since sign-in runs over real HTTPS against the double.
    return waitUntil([&] { return ui.has("main"); }, std::chrono::seconds(20));
}

QQuickItem* mainScreen(UiHarness& ui) {
    const auto items = ui.byKey("main");
    // Null unless exactly one item has the key, whether there are none or several.
    return items.size() == 1 ? items.first() : nullptr;
}

bool selectPage(UiHarness& ui, int index) {
    QQuickItem* main = mainScreen(ui);
    if (main == nullptr) return false;
    // Calls the QML method by name with the index as a QVariant. It is false when the item is
    // missing or the invocation fails.
    return QMetaObject::invokeMethod(main, "selectPage", Q_ARG(QVariant, index));
}

}  // namespace orvanel::testing
