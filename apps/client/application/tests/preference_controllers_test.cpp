/*
 * Tests the theme and locale preference controllers against in-memory public state storage. Its
 * state exposes the stored values, a log of calls, injected read and write failures, and gates
 * that hold reads or writes open. Theme tests cover which stored bytes load as dark and that
 * storage errors fall back to light while other errors pass on. They also check that writes keep
 * toggle order, and how the controller behaves after dispose or destruction. Locale tests cover
 * which stored codes are kept or removed, the refusal of unsupported codes, and storage errors
 * reaching the caller.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "apps/client/application/app_locale_controller.h"
#include "apps/client/application/app_theme_controller.h"
#include "apps/client/platform/platform_errors.h"
#include "apps/client/platform/testing/memory_public_state_storage.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::Gate;
using testing::MemoryPublicStateStorage;
using testing::runSync;
using testing::waitUntil;

// Shared storage for the single-scenario tests; table tests make a fresh store per case so one
// case cannot leave state for the next.
class PreferenceTest : public ::testing::Test {
protected:
    std::shared_ptr<MemoryPublicStateStorage> storage = std::make_shared<MemoryPublicStateStorage>();
    // Direct access to the stored values, call log, injected failures and gates of the shared
    // storage.
    MemoryPublicStateStorage::State& state() { return storage->state(); }
};

TEST_F(PreferenceTest, ThemeLoadsOnlyExactlyDark) {
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        bool failRead;
        ThemeMode expected;
    };
    const Case cases[] = {
        {"dark", QByteArray("dark"), false, ThemeMode::dark},
        {"capitals", QByteArray("DARK"), false, ThemeMode::light},
        {"trailing blank", QByteArray("dark "), false, ThemeMode::light},
        {"malformed", QByteArray("\xff"), false, ThemeMode::light},
        {"nothing", std::nullopt, false, ThemeMode::light},
        {"failing read", QByteArray("dark"), true, ThemeMode::light},
    };
    // Each case gets its own store and controller. changed fires once only when loading moves the
    // mode off the default light, so every light outcome expects zero signals.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<MemoryPublicStateStorage>();
        if (c.stored) store->state().values["ui.theme"] = *c.stored;
        // A StorageIoError on read is absorbed, so this case loads as light even though "dark" is
        // stored.
        if (c.failRead) store->state().readFailure = std::make_exception_ptr(StorageIoError("read failed"));
        AppThemeController theme(store);
        QSignalSpy spy(&theme, &AppThemeController::changed);
        runSync(theme.load());
        EXPECT_EQ(theme.themeMode(), c.expected);
        EXPECT_EQ(spy.count(), c.expected == ThemeMode::dark ? 1 : 0);
    }
}

// Only storage errors are absorbed on read; an ArgumentError thrown by the storage leaves load as
// an exception.
TEST_F(PreferenceTest, ThemeReadErrorsOtherThanStorageOnesPassOn) {
    state().readFailure = std::make_exception_ptr(ArgumentError("key", "bad key"));
    AppThemeController theme(storage);
    EXPECT_THROW(runSync(theme.load()), ArgumentError);
}

// The write gate holds the first write. Both toggles still change the mode and emit changed at
// once: light goes to dark and then back to light. Meanwhile the second write waits behind the
// first.
TEST_F(PreferenceTest, ThemeWritesInToggleOrder) {
    state().writeGate = std::make_shared<Gate>();
    AppThemeController theme(storage);
    QSignalSpy spy(&theme, &AppThemeController::changed);
    auto first = theme.toggle();
    auto second = theme.toggle();
    EXPECT_EQ(theme.themeMode(), ThemeMode::light);
    EXPECT_EQ(spy.count(), 2);
    // The second write waits for the first.
    EXPECT_EQ(state().calls, (std::vector<std::string>{"write ui.theme dark"}));
    state().writeGate->open();
    // The tasks are awaited in reverse order, yet the log still shows dark before light, so the
    // writes follow toggle order rather than await order.
    runSync(std::move(second));
    runSync(std::move(first));
    EXPECT_EQ(state().calls, (std::vector<std::string>{"write ui.theme dark", "write ui.theme light"}));
    EXPECT_EQ(state().values["ui.theme"], QByteArray("light"));
}

// A failed write does not undo the toggle: one toggle from light stays dark in memory.
TEST_F(PreferenceTest, ThemeWriteFailureKeepsTheMode) {
    state().writeFailure = std::make_exception_ptr(StorageIoError("write failed"));
    AppThemeController theme(storage);
    runSync(theme.toggle());
    EXPECT_EQ(theme.themeMode(), ThemeMode::dark);
}

// The read of "light" is held at the gate while a toggle sets and writes dark; when the read
// finishes, its older value does not replace the mode, and storage keeps dark.
TEST_F(PreferenceTest, ThemeToggleDuringLoadWins) {
    state().values["ui.theme"] = "light";
    state().readGate = std::make_shared<Gate>();
    AppThemeController theme(storage);
    auto loading = theme.load();
    runSync(theme.toggle());
    state().readGate->open();
    runSync(std::move(loading));
    EXPECT_EQ(theme.themeMode(), ThemeMode::dark);
    EXPECT_EQ(state().values["ui.theme"], QByteArray("dark"));
}

// After dispose a toggle changes no mode, emits no signal and makes no storage call.
TEST_F(PreferenceTest, ThemeAfterDisposeDoesNothing) {
    AppThemeController theme(storage);
    QSignalSpy spy(&theme, &AppThemeController::changed);
    theme.dispose();
    runSync(theme.toggle());
    EXPECT_EQ(theme.themeMode(), ThemeMode::light);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(state().calls.empty());
}

// The controller is destroyed while its load waits on the gate, and then the read is let through;
// the test passes if completing the load does not crash.
TEST_F(PreferenceTest, ThemeDestroyedDuringLoadIsSafe) {
    state().values["ui.theme"] = "dark";
    state().readGate = std::make_shared<Gate>();
    auto theme = std::make_unique<AppThemeController>(storage);
    auto loading = theme->load();
    theme.reset();
    state().readGate->open();
    runSync(std::move(loading));
}

// Before load the controller reports zh. Stored en and es load as they are, and system loads as no
// language code. Any other value, including a case or region variant, leaves zh in place and is
// removed from storage.
TEST_F(PreferenceTest, LocaleLoad) {
    struct Case {
        const char* stored;
        std::optional<std::string> expected;
        bool removed;
    };
    const Case cases[] = {
        {"en", "en", false}, {"es", "es", false}, {"system", std::nullopt, false},
        {"fr", "zh", true},  {"EN", "zh", true},  {"en-US", "zh", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto store = std::make_shared<MemoryPublicStateStorage>();
        store->state().values["ui.locale"] = c.stored;
        AppLocaleController locale(store);
        ASSERT_EQ(locale.languageCode(), std::optional<std::string>("zh"));
        runSync(locale.load());
        EXPECT_EQ(locale.languageCode(), c.expected);
        EXPECT_EQ(store->state().values.count("ui.locale") == 0, c.removed);
        // locale() has a value exactly when a language code is set.
        EXPECT_EQ(locale.locale().has_value(), c.expected.has_value());
    }
}

// de is refused with an ArgumentError named languageCode whose message holds the code. Setting zh,
// the current code, writes and signals nothing. Clearing the code stores the text system, and
// setting es stores es and gives a Spanish locale. Those two changes make the two signals.
TEST_F(PreferenceTest, LocaleSetAndRefuse) {
    AppLocaleController locale(storage);
    QSignalSpy spy(&locale, &AppLocaleController::changed);
    try {
        runSync(locale.setLocale(std::string("de")));
        ADD_FAILURE() << "no error";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.name(), "languageCode");
        EXPECT_NE(std::string(error.what()).find("de"), std::string::npos);
    }
    runSync(locale.setLocale(std::string("zh")));
    EXPECT_TRUE(state().calls.empty());
    EXPECT_EQ(spy.count(), 0);

    runSync(locale.setLocale(std::nullopt));
    EXPECT_FALSE(locale.locale().has_value());
    EXPECT_EQ(state().values["ui.locale"], QByteArray("system"));
    runSync(locale.setLocale(std::string("es")));
    EXPECT_EQ(locale.locale()->language(), QLocale::Spanish);
    EXPECT_EQ(state().values["ui.locale"], QByteArray("es"));
    EXPECT_EQ(spy.count(), 2);
}

// Unlike the theme controller, the locale controller passes StorageIoError from both load and
// setLocale on to the caller.
TEST_F(PreferenceTest, LocaleStorageErrorsReachTheCaller) {
    state().values["ui.locale"] = "en";
    state().readFailure = std::make_exception_ptr(StorageIoError("read failed"));
    AppLocaleController locale(storage);
    EXPECT_THROW(runSync(locale.load()), StorageIoError);
    state().writeFailure = std::make_exception_ptr(StorageIoError("write failed"));
    EXPECT_THROW(runSync(locale.setLocale(std::string("en"))), StorageIoError);
}

// The second constructor argument is the starting code, checked as setLocale checks it; a null
// storage is accepted when constructing.
TEST_F(PreferenceTest, LocaleConstruction) {
    EXPECT_THROW(AppLocaleController(storage, "de"), ArgumentError);
    EXPECT_FALSE(AppLocaleController(storage, "system").languageCode().has_value());
    EXPECT_EQ(AppLocaleController(nullptr, "en").languageCode(), std::optional<std::string>("en"));
}

}  // namespace
}  // namespace orvanel
