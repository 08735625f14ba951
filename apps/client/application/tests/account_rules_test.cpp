#include "apps/client/application/account_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanel {
namespace {

TEST(AccountRulesTest, EmailShape) {
    struct Case {
        QString text;
        bool plausible;
    };
    const Case cases[] = {
        {QStringLiteral("@a.bc"), false},     // nothing before the at sign
        {QStringLiteral("abcd@.e"), false},   // at sign among the last three characters
        {QStringLiteral("ab@c.d"), true},     // three characters after the at sign
        {QStringLiteral("a@bcdef"), false},   // no "." after the at sign
        {QStringLiteral("a.b@cdef"), false},  // the only "." comes before it
        {QStringLiteral("a@b.cd"), true},
        {QStringLiteral("a@b@c.d"), true},  // only the first at sign counts
        {QStringLiteral("a@.😀"), true},     // five UTF-16 units
        {QString(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidEmailShape(c.text), c.plausible) << c.text.toStdString();
}

TEST(AccountRulesTest, NewerVersion) {
    struct Case {
        std::string candidate;
        std::string current;
        bool newer;
    };
    const Case cases[] = {
        {"v1.2", "1.1.9", true},
        {"1.2", "1.2.0", false},
        {"1.10.0", "1.9.9", true},
        {"1.9.9", "1.10.0", false},
        {"2.0.0-beta", "1.9", true},
        {"V1.0.2", "1.0.1", true},
        {" 1.0.2 ", "1.0.1", true},
        {"1.0.1", "1.0.1", false},
        {"x1.0", "0.1", false},
        {"1.0", "x", false},
        {"vv1.0", "0.1", false},
        {"1.0.1", "v1", true},
        // A part too long for 64 bits counts as 0.
        {"1.0.99999999999999999999", "1.0.1", false},
        {"1.0.2", "1.0.99999999999999999999", true},
        // Digits of other scripts are no digits here.
        {"\xd9\xa2.0", "1.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewerVersion(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

}  // namespace
}  // namespace orvanel
