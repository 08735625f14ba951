/*
 * Implements the sign-in form's e-mail shape test and the client's version comparison.
 * isNewerVersion turns both texts into three-number arrays through parseVersion and compares them
 * part by part, so an unreadable text on either side makes the answer false.
 */
#include "apps/client/application/account_rules.h"

#include <QRegularExpression>
#include <array>
#include <cstdint>
#include <optional>

namespace orvanel {
namespace {

using Version = std::array<std::int64_t, 3>;

// A part whose capture is empty, or whose digits overflow qlonglong, fails toLongLong and is
// stored as 0. Example: " V2.5-beta " becomes "2.5-beta", matches "2.5" and gives {2,5,0}.
std::optional<Version> parseVersion(std::string_view text) {
    QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toLower();
    if (value.startsWith(u'v')) value.remove(0, 1);
    // ASCII digits only: \d would also take other scripts' digits.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)(?:\\.([0-9]+))?(?:\\.([0-9]+))?"));
    const auto match = pattern.match(value);
    if (!match.hasMatch()) return std::nullopt;
    Version version{};
    for (int part = 0; part < 3; ++part) {
        bool ok = false;
        const qlonglong number = match.captured(part + 1).toLongLong(&ok);
        version[static_cast<std::size_t>(part)] = ok ? number : 0;
    }
    return version;
}

}  // namespace

bool isValidEmailShape(const QString& email) {
    const qsizetype at = email.indexOf(u'@');
    if (at <= 0 || at >= email.size() - 3) return false;
    return email.indexOf(u'.', at) >= 0;
}

bool isNewerVersion(std::string_view candidate, std::string_view current) {
    const auto candidateVersion = parseVersion(candidate);
    const auto currentVersion = parseVersion(current);
    if (!candidateVersion || !currentVersion) return false;
    // std::array compares element by element from the first, so {1,2,0} > {1,1,9}, while "1.0" and
    // "1" both give {1,0,0} and neither counts as newer.
    return *candidateVersion > *currentVersion;
}

}  // namespace orvanel
