/*
 * Tests the L10n object as QML sees it. One instance serves the whole suite: it is registered as a
 * singleton in a test module, together with the MessageId enumeration and a plain Holder root
 * type, and one shared engine builds every component. Each test starts from Chinese, because SetUp
 * sets that language. A test then compiles a small QML body with create() and reads its properties
 * back, checking the texts before and after a language switch.
 */
#include "apps/client/l10n/l10n_singleton.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

namespace orvanel {
namespace {

// The screens' module registers the singleton and the enumeration; here a test module does.
// A registered instance serves one engine only, so the suite shares one.
class L10nInQml : public ::testing::Test {
protected:
    // Runs once before any test. It registers the singleton, the enumeration and the root type
    // under one module name, then creates the engine that every create() call uses.
    static void SetUpTestSuite() {
        _l10n = new L10n;
        qmlRegisterSingletonInstance("Orvanel.L10nTest", 1, 0, "L10n", _l10n);
        qmlRegisterUncreatableMetaObject(l10n::staticMetaObject, "Orvanel.L10nTest", 1, 0, "MessageId",
                                         "MessageId is an enumeration");
        // A plain root object, so that the test needs no QML module of Qt's own.
        qmlRegisterType<QObject>("Orvanel.L10nTest", 1, 0, "Holder");
        _engine = new QQmlEngine;
    }
    static void TearDownTestSuite() {
        // The engine is deleted before the instance it was given, so it never holds the singleton
        // after the singleton's deletion.
        delete _engine;
        delete _l10n;
    }
    static L10n& l10n() { return *_l10n; }
    // Resets the shared instance, so a language left over by an earlier test cannot leak into the
    // next one; the first test's Chinese expectations rely on this.
    void SetUp() override { l10n().setLanguage("zh"); }

    // Wraps the body in an import of the test module and a Holder root, then compiles it from
    // memory. On a QML error it records a failure with the component's error text and returns
    // null, so callers ASSERT before reading properties.
    std::unique_ptr<QObject> create(const QByteArray& body) {
        QQmlComponent component(_engine);
        component.setData("import Orvanel.L10nTest\nHolder {\n" + body + "\n}", QUrl());
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

private:
    static inline L10n* _l10n = nullptr;
    static inline QQmlEngine* _engine = nullptr;
};

// Each binding passes L10n.language as an argument, so switching the language must update the
// texts. The first block checks the Chinese texts that SetUp selected, and the "update" text is
// checked only after the switch to Spanish.
TEST_F(L10nInQml, BindingsThatReadTheLanguageFollowASwitch) {
    const auto object = create(R"(
        property string connectNow: L10n.t(MessageId.ConnectNow, L10n.language)
        property string trayDisconnect: L10n.t(MessageId.TrayDisconnect, L10n.language)
        property string lines: L10n.lineCount(12, L10n.language)
        property string progress: L10n.latencyProgress(3, 10, L10n.language)
        property string update: L10n.updateAvailableBody("2.0", L10n.language)
        property string ticket: L10n.ticketLabel(L10n.language)
        property string language: L10n.language)");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("connectNow").toString(), "立即连接");
    EXPECT_EQ(object->property("trayDisconnect").toString(), "断开");
    EXPECT_EQ(object->property("lines").toString(), "12 条线路");
    EXPECT_EQ(object->property("progress").toString(), "正在测试 3/10");
    EXPECT_EQ(object->property("ticket").toString(), "工单");

    l10n().setLanguage("es");
    EXPECT_EQ(object->property("language").toString(), "es");
    EXPECT_EQ(object->property("connectNow").toString(), "Conectar ahora");
    EXPECT_EQ(object->property("trayDisconnect").toString(), "Desconectar");
    EXPECT_EQ(object->property("lines").toString(), "12 líneas");
    EXPECT_EQ(object->property("progress").toString(), "Midiendo 3/10");
    EXPECT_EQ(
        object->property("update").toString(),
        "La nueva versión 2.0 de Orvanel ya está disponible. Actualiza para obtener las últimas mejoras de "
        "estabilidad y funciones.");
    EXPECT_EQ(object->property("ticket").toString(), "Tickets");
}

// A call with no language argument uses the language set at that moment. languageName gives each
// language its own name, so "中文" appears even while English is current.
TEST_F(L10nInQml, CallsWithoutALanguageUseTheCurrentOne) {
    l10n().setLanguage("en");
    const auto object = create(R"(
        property string status: L10n.t(MessageId.StatusConnected)
        property string english: L10n.languageName("en")
        property string chinese: L10n.languageName("zh"))");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("status").toString(), "Connected");
    EXPECT_EQ(object->property("english").toString(), "English");
    EXPECT_EQ(object->property("chinese").toString(), "中文");
}

// Setting the current language again emits nothing, and so does "fr", which resolves to the
// English already set. Only zh→en and en→es count, giving 2.
TEST_F(L10nInQml, LanguageChangesOnlyOnAnotherLanguage) {
    int changes = 0;
    const auto connection = QObject::connect(&l10n(), &L10n::languageChanged, [&changes] { ++changes; });
    l10n().setLanguage("zh");
    EXPECT_EQ(changes, 0);
    l10n().setLanguage("en");
    l10n().setLanguage("fr");  // English as well
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(l10n().language(), "en");
    l10n().setLanguage("es");
    EXPECT_EQ(changes, 2);
    QObject::disconnect(connection);
}

}  // namespace
}  // namespace orvanel
