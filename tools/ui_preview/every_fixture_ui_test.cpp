#include <gtest/gtest.h>

#include "apps/client/ui/testing/item_probe.h"
#include "tools/ui_preview/fixtures.h"

namespace orvanel::preview {
namespace {

// Every review fixture, in every language and theme, reaches its state and renders: its
// keys show, no text is rendered as markup, and (through the ui test main) no QML warning.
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
                EXPECT_FALSE(ui.window().grabWindow().isNull());
            }
        }
    }
}

}  // namespace
}  // namespace orvanel::preview
