#include <gtest/gtest.h>

#include "apps/client/ui/testing/item_probe.h"
#include "tools/ui_preview/fixtures.h"

namespace orvanel::preview {
namespace {

// The texts that may end in an ellipsis: names and addresses of any length, and titles.
const QStringList kElisionAllowed{"node-selector-name", "node-name-", "profile-email", "announcement-title-"};

// Every review fixture, in every language and theme, reaches its state and renders: its
// keys show, no text is rendered as markup or cut, and (through the ui test main) no QML
// warning.
TEST(EveryFixture, RendersInEveryLanguageAndTheme) {
    ASSERT_FALSE(fixtures().empty());
    for (const Fixture& fixture : fixtures()) {
        for (const QString language : {"zh", "en", "es"}) {
            for (const QString theme : {"light", "dark"}) {
                SCOPED_TRACE((fixture.name + " " + language + " " + theme).toStdString());
                testing::UiHarness ui(fixture.size);
                ASSERT_TRUE(reachFixture(fixture, ui, language, theme));
                for (const QString& key : fixture.keys) EXPECT_TRUE(ui.has(key)) << key.toStdString();
                EXPECT_TRUE(testing::richTextItems(ui.window()).isEmpty());
                // Grabbing lays out what waits for the next frame (rows, flows), as a user sees it.
                EXPECT_FALSE(ui.window().grabWindow().isNull());
                const QStringList cut = testing::cutTexts(ui.window(), kElisionAllowed);
                EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace orvanel::preview
