/*
 * Runs the real plug-in factory against a backend that only records requests. The plug-in is
 * registered on the host end, and the runtime binds to the exports of the library at
 * TESSALINE_PLUGIN_PATH. Loader counts backend loads and can refuse to load. The tests follow a
 * window's settings to the backend and the backend's navigation queries to the application's
 * decision function. They also follow a close through to the closed view.
 */
#include "tessaline/plugin/tessaline_plugin.h"

#include <gtest/gtest.h>

#include "engine/calls/channel_errors.h"
#include "core/app_core/testing/run_sync.h"
#include "engine/qt/in_process_channel_pair.h"
#include "tessaline/browser_runtime.h"

namespace orvanel::tessaline::plugin {
namespace {

using orvanel::testing::runSync;
using orvanel::testing::waitUntil;

// Windows that only remember what they were asked.
class RecordingBackend final : public WindowBackend {
public:
    // The events reference is kept so tests can fire events as the browser would.
    explicit RecordingBackend(WindowEvents& events) : events(events) {}
    bool create(std::int64_t id, const WindowSettings& settings) override {
        created[id] = settings;
        return true;
    }
    bool launch(std::int64_t id, const std::string& url) override {
        launched.emplace_back(id, url);
        return true;
    }
    bool close(std::int64_t id) override {
        closed.push_back(id);
        return true;
    }

    WindowEvents& events;
    std::map<std::int64_t, WindowSettings> created;
    std::vector<std::pair<std::int64_t, std::string>> launched;
    std::vector<std::int64_t> closed;
};

struct Loader {
    int loads = 0;
    RecordingBackend* backend = nullptr;
    bool available = true;

    BackendLoader loader() {
        // The lambda captures this, so the Loader must outlive the client using it; backend only
        // observes the object the plug-in owns.
        return [this](WindowEvents& events) -> std::unique_ptr<WindowBackend> {
            ++loads;
            // Returning null stands for a machine without the browser engine.
            if (!available) return nullptr;
            auto made = std::make_unique<RecordingBackend>(events);
            backend = made.get();
            return made;
        };
    }
};

// The application's side, bound to the plug-in's exports as the product binds them.
struct Client {
    // pair is built before registrar, and runtime after the plug-in is registered, following
    // member order.
    explicit Client(BackendLoader loader) : registrar(pair.host()) {
        registrar.registerPlugin(kPluginName, tessalinePluginFactory(std::move(loader)));
    }
    engine::InProcessChannelPair pair;
    engine::PluginRegistrar registrar;
    BrowserRuntime runtime{pair.application(), pluginLibraryBinder(TESSALINE_PLUGIN_PATH)};
};

TEST(TessalinePluginTest, WithoutTheBrowserEngineNoWindowIsMade) {
    Loader loads;
    loads.available = false;
    Client client(loads.loader());
    EXPECT_FALSE(runSync(client.runtime.isWebviewAvailable()));
    EXPECT_THROW(runSync(client.runtime.createWebview({})), PlatformChannelError);
    // Both calls share a single load attempt even though it failed.
    EXPECT_EQ(loads.loads, 1);
}

TEST(TessalinePluginTest, AWindowFromCreateToCloseWithTheApplicationsDecisions) {
    Loader loads;
    Client client(loads.loader());
    // Nothing is loaded until the runtime's first use.
    EXPECT_EQ(loads.loads, 0);
    CreateConfiguration configuration;
    configuration.title = "Crisp";
    configuration.windowWidth = 430;
    configuration.windowHeight = 640;
    configuration.windowsOptions.userDataFolderWindows = "/data/Crisp";
    auto view = runSync(client.runtime.createWebview(configuration));
    ASSERT_NE(loads.backend, nullptr);
    const WindowSettings& settings = loads.backend->created.at(view->viewId());
    EXPECT_EQ(settings.title, "Crisp");
    EXPECT_EQ(settings.width, 430);
    EXPECT_EQ(settings.userDataFolder, "/data/Crisp");
    EXPECT_NE(settings.bridgeScript.find(view->bridgeToken()), std::string::npos);

    WindowEvents& events = loads.backend->events;
    EXPECT_TRUE(events.allowNavigation(view->viewId(), "http://before.test/"));  // no decision asked yet
    runSync(view->setOnUrlRequest([](const std::string& url) { return url.rfind("https://", 0) == 0; }));
    EXPECT_FALSE(events.allowNavigation(view->viewId(), "http://refused.test/"));
    EXPECT_TRUE(events.allowNavigation(view->viewId(), "https://allowed.test/"));

    runSync(view->launch("https://chat.test/"));
    EXPECT_EQ(loads.backend->launched,
              (std::vector<std::pair<std::int64_t, std::string>>{{view->viewId(), "https://chat.test/"}}));

    runSync(view->close());
    EXPECT_EQ(loads.backend->closed, std::vector<std::int64_t>{view->viewId()});
    // The backend's close is only the request; the view counts as closed after windowClosed, which
    // reaches the runtime asynchronously, hence waitUntil.
    events.windowClosed(view->viewId());
    ASSERT_TRUE(waitUntil([&] { return view->isClosed(); }));
    EXPECT_THROW(runSync(view->launch("https://chat.test/")), WebviewClosedError);
    EXPECT_EQ(loads.loads, 1);
}

}  // namespace
}  // namespace orvanel::tessaline::plugin
