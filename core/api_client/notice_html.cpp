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
// The pieces of an anchor. Each is found by PCRE2 with the options the anchor pattern
// below uses, so that "\b", "\s" and letter case mean exactly what they mean there.
const Re& anchorOpening() {
    static const Re re(QStringLiteral(R"(<a\b)"), kCaseDot);
    return re;
}
const Re& hrefAttribute() {
    static const Re re(QStringLiteral(R"(href\s*=\s*(["']))"), kCaseDot);
    return re;
}
const Re& anchorClosing() {
    static const Re re(QStringLiteral(R"(</a\s*>)"), kCaseDot);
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

// The matches, in document order, of the anchor pattern
//     <a\b[^>]*href\s*=\s*(["'])(.*?)\1[^>]*>(.*?)</a\s*>
// (case ignored, the dot matching line breaks), found in time linear in the text; run as
// a backtracking pattern it needs polynomial time on an unclosed "<a href='x'" repeated.
//
// Why the pattern's answer is this: after `<a\b` at s the greedy `[^>]*` tries the
// farthest "href" first, among those before the first ">" after s + 2 (the opening `<a\b`
// is at s and s + 1). From an "href" at h with its quote at o the rest is forced: the
// lazy value ends at the first same quote c after o; `[^>]*>` ends at the first ">" g
// after c; the lazy content ends at the first closing tag after g. When one of these is
// missing, a later c only moves g and the closing tag further on, so h fails outright.
// Whether h succeeds does not depend on s, so each "href" is judged once; the match at s
// uses the farthest successful "href" in its range, and the search goes on after it.
struct AnchorMatch {
    qsizetype valueStart, valueEnd, contentStart, contentEnd;
};

std::vector<qsizetype> positionsOf(const QString& text, QChar c) {
    std::vector<qsizetype> out;
    for (qsizetype i = text.indexOf(c); i >= 0; i = text.indexOf(c, i + 1)) out.push_back(i);
    return out;
}

// The first element of `sorted` greater than `bound`, from `from` on; `from` only moves
// forward because every caller asks with growing bounds.
qsizetype firstAfter(const std::vector<qsizetype>& sorted, std::size_t& from, qsizetype bound) {
    while (from < sorted.size() && sorted[from] <= bound) ++from;
    return from < sorted.size() ? sorted[from] : -1;
}

std::vector<AnchorMatch> anchorMatches(const QString& text) {
    struct Href {
        qsizetype at;
        AnchorMatch match;
        qsizetype end;  // after the closing tag; -1 when this "href" cannot complete a match
    };
    const std::vector<qsizetype> closers = positionsOf(text, QLatin1Char('>'));
    std::vector<qsizetype> closingStarts;
    std::vector<qsizetype> closingEnds;
    for (auto it = anchorClosing().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        closingStarts.push_back(m.capturedStart());
        closingEnds.push_back(m.capturedEnd());
    }

    // Each quote kind walks its own cursors: its values end later the later they start.
    struct Cursors {
        std::vector<qsizetype> quotes;
        std::size_t quote = 0, closer = 0, closing = 0;
    };
    Cursors kinds[2] = {{positionsOf(text, QLatin1Char('"'))}, {positionsOf(text, QLatin1Char('\''))}};
    std::vector<Href> hrefs;
    for (auto it = hrefAttribute().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const qsizetype open = m.capturedStart(1);
        Cursors& kind = kinds[text[open] == QLatin1Char('"') ? 0 : 1];
        Href href{m.capturedStart(), {}, -1};
        const qsizetype valueEnd = firstAfter(kind.quotes, kind.quote, open);
        const qsizetype tagEnd = valueEnd < 0 ? -1 : firstAfter(closers, kind.closer, valueEnd);
        if (tagEnd >= 0) {
            while (kind.closing < closingStarts.size() && closingStarts[kind.closing] <= tagEnd)
                ++kind.closing;
            if (kind.closing < closingStarts.size()) {
                href.match = {open + 1, valueEnd, tagEnd + 1, closingStarts[kind.closing]};
                href.end = closingEnds[kind.closing];
            }
        }
        hrefs.push_back(href);
    }
    // For each "href", the farthest successful one at or before it.
    std::vector<std::ptrdiff_t> lastGood(hrefs.size(), -1);
    for (std::size_t i = 0; i < hrefs.size(); ++i) {
        if (hrefs[i].end >= 0) {
            lastGood[i] = std::ptrdiff_t(i);
        } else if (i > 0) {
            lastGood[i] = lastGood[i - 1];
        }
    }

    std::vector<AnchorMatch> matches;
    qsizetype resume = 0;
    std::size_t closer = 0;
    std::size_t inRange = 0;  // hrefs before this index start before the current range's ">"
    for (auto it = anchorOpening().globalMatch(text); it.hasNext();) {
        const qsizetype start = it.next().capturedStart();
        if (start < resume) continue;
        const qsizetype rangeEnd = firstAfter(closers, closer, start + 1);
        if (rangeEnd < 0) break;  // no ">" left: nothing further can match
        while (inRange < hrefs.size() && hrefs[inRange].at < rangeEnd) ++inRange;
        if (inRange == 0) continue;
        const std::ptrdiff_t good = lastGood[inRange - 1];
        if (good < 0 || hrefs[std::size_t(good)].at < start + 2) continue;
        matches.push_back(hrefs[std::size_t(good)].match);
        resume = hrefs[std::size_t(good)].end;
    }
    return matches;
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
    for (const AnchorMatch& match : anchorMatches(text)) {
        links.add(decodeAddress(text.mid(match.valueStart, match.valueEnd - match.valueStart)),
                  plainText(text.mid(match.contentStart, match.contentEnd - match.contentStart)));
    }
    for (auto it = bareAddress().globalMatch(text); it.hasNext();) {
        QString address = decodeAddress(it.next().captured(0));
        while (!address.isEmpty() && QStringLiteral("),.;").contains(address.back())) address.chop(1);
        links.add(address, QString());
    }
    return links.take();
}

}  // namespace orvanel
