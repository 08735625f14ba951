/*
 * Checks that EngineView::Create loads the application library named in an EngineProject and runs
 * its entry with the project's arguments and plugin path. It also checks that a missing library or
 * entry yields a null view and a single stderr line. The window properties read below
 * (entryArguments, entryPluginPath, framesSeen, the testRoot item) are set on the window by the
 * loaded entry. main creates the QGuiApplication before any test, since the windows and the event
 * processing depend on it.
 */
#include "engine/qt/engine_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <string>

#include "engine/qt/app_entry.h"

namespace orvanel::engine {
namespace {

EngineProject TestProject() {
    EngineProject project;
    project.dataDirectory = "/unused";
    project.applicationLibrary = ORVANEL_TEST_APP;
    project.entryName = kAppEntryName;
    // The second argument carries non-ASCII UTF-8 bytes, so the check below shows they reach the
    // entry unchanged as a QString.
    project.arguments = {"--first", "zweite \xc3\xa4"};
    project.pluginPath = "/plugins";
    return project;
}

// Processes events until `done` holds; false when it never did.
template <typename Condition>
bool ProcessUntil(Condition done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

TEST(EngineViewTest, RunsTheEntryWithArgumentsAndAFrameCallback) {
    auto view = EngineView::Create(TestProject());
    ASSERT_NE(view, nullptr);
    QQuickWindow& window = view->window();
    EXPECT_EQ(window.property("entryArguments").toStringList(),
              (QStringList{"--first", QString::fromUtf8("zweite \xc3\xa4")}));
    EXPECT_EQ(window.property("entryPluginPath").toString(), "/plugins");
    EXPECT_NE(window.contentItem()->findChild<QQuickItem*>("testRoot"), nullptr);

    window.resize(200, 100);
    window.show();
    // The first frame after show must run the callback that the entry registered.
    ASSERT_TRUE(ProcessUntil([&] { return window.property("framesSeen").toInt() > 0; }));
    // One-shot: later frames do not call it again.
    window.contentItem()->findChild<QQuickItem*>("testRoot")->setProperty("color", QColor(Qt::red));
    // Asks for another frame after the change, which would run the callback again if it were not
    // one-shot.
    window.update();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(window.property("framesSeen").toInt(), 1);
}

TEST(EngineViewTest, AMissingLibraryOrEntryFailsWithOneLineNamingThePath) {
    struct Case {
        std::string library;
        std::string entry;
        std::string expected;
    };
    const Case cases[] = {
        {"/nonexistent/data/libapp.so", kAppEntryName,
         "Orvanel: cannot load the application library /nonexistent/data/libapp.so\n"},
        {ORVANEL_TEST_APP, "orvanel_absent_entry",
         std::string("Orvanel: the application library ") + ORVANEL_TEST_APP +
             " has no entry orvanel_absent_entry\n"},
    };
    for (const auto& c : cases) {
        auto project = TestProject();
        project.applicationLibrary = c.library;
        project.entryName = c.entry;
        // Stderr is captured so the exact message, including its trailing newline, can be
        // compared.
        testing::internal::CaptureStderr();
        auto view = EngineView::Create(project);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
        EXPECT_EQ(view, nullptr);
    }
}

}  // namespace
}  // namespace orvanel::engine

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
