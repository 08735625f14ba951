#include "core/api_client/notice_html.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QUrl>

namespace orvanel {
namespace {

using Re = QRegularExpression;
// "\s" takes white space of any script (no-break and ideographic spaces too), as trimming
// does; PCRE2 alone would take ASCII white space only.
constexpr auto kUnicode = Re::UseUnicodePropertiesOption;
constexpr auto kCaseDot = Re::CaseInsensitiveOption | Re::DotMatchesEverythingOption | kUnicode;

// libstdc++'s std::regex recurses per character and overflows the stack on long HTML;
// PCRE2 gives up at its resource limits instead (a failed match, never a crash).
const Re& styleElement() {
    static const Re re(QStringLiteral(R"(<style\b[^>]*>.*?</style\s*>)"), kCaseDot);
    return re;
}
const Re& scriptElement() {
    static const Re re(QStringLiteral(R"(<script\b[^>]*>.*?</script\s*>)"), kCaseDot);
    return re;
}
const Re& comment() {
    static const Re re(QStringLiteral(R"(<!--[\s\S]*?-->)"));
    return re;
}
const Re& lineBreakTag() {
    static const Re re(QStringLiteral(R"(<br\s*/?>)"), Re::CaseInsensitiveOption | kUnicode);
    return re;
}
const Re& paragraphEnd() {
    static const Re re(QStringLiteral(R"(</p\s*>)"), Re::CaseInsensitiveOption | kUnicode);
    return re;
}
const Re& anyTag() {
    static const Re re(QStringLiteral(R"(<[^>]*>)"));
    return re;
}
const Re& indentation() {
    static const Re re(QStringLiteral("\n[ \t]+"));
    return re;
}
const Re& manyLineBreaks() {
    static const Re re(QStringLiteral("\n{3,}"));
    return re;
}
const Re& anchor() {
    static const Re re(QStringLiteral(R"(<a\b[^>]*href\s*=\s*(["'])(.*?)\1[^>]*>(.*?)</a\s*>)"), kCaseDot);
    return re;
}
const Re& bareAddress() {
    static const Re re(QStringLiteral(R"(https://[^\s<>"']+)"), kUnicode);
    return re;
}

QString plainText(QString text) {
    text.remove(styleElement());
    text.remove(scriptElement());
    text.remove(comment());
    text.replace(lineBreakTag(), QStringLiteral("\n"));
    text.replace(paragraphEnd(), QStringLiteral("\n"));
    text.remove(anyTag());
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(indentation(), QStringLiteral("\n"));
    text.replace(manyLineBreaks(), QStringLiteral("\n\n"));
    return text.trimmed();
}

QString decodeAddress(QString text) {
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return text.trimmed();
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

class LinkList {
public:
    // Adds the address when it is an https address with a host and not yet listed.
    void add(const QString& address, const QString& title) {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) return;
        const QString text = url.toString(QUrl::FullyEncoded);
        if (_seen.contains(text)) return;
        _seen.insert(text);
        _links.push_back({(title.isEmpty() ? url.host() : title).toStdString(), text.toStdString()});
    }

    std::vector<AnnouncementLink> take() { return std::move(_links); }

private:
    QSet<QString> _seen;
    std::vector<AnnouncementLink> _links;
};

}  // namespace

std::string htmlToPlainText(std::string_view html) {
    return plainText(fromUtf8(html)).toStdString();
}

std::vector<AnnouncementLink> extractNoticeLinks(std::string_view html) {
    const QString text = fromUtf8(html);
    LinkList links;
    for (auto it = anchor().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        links.add(decodeAddress(match.captured(2)), plainText(match.captured(3)));
    }
    for (auto it = bareAddress().globalMatch(text); it.hasNext();) {
        QString address = decodeAddress(it.next().captured(0));
        while (!address.isEmpty() && QStringLiteral("),.;").contains(address.back())) address.chop(1);
        links.add(address, QString());
    }
    return links.take();
}

}  // namespace orvanel
