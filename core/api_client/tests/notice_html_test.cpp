#include "core/api_client/notice_html.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <random>

namespace orvanel {
namespace {

TEST(HtmlToPlainText, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"<p>First paragraph.</p><p>Second one.</p>", "First paragraph.\nSecond one."},
        {"a<br>b<BR/>c<br />d<Br   >e", "a\nb\nc\nd\ne"},
        {"<style type=\"text/css\">p { color: red }</style>x<SCRIPT>alert('<p>')</script >y", "xy"},
        {"<STYLE>\n.a{}\n</Style>kept", "kept"},
        {"a<!-- hidden <b>\n --> b", "a b"},
        {"a<br><br><br><br>b", "a\n\nb"},
        {"<p>\n   indented</p>\n\t\tnext", "indented\n\nnext"},
        {"x&nbsp;&nbsp;y &lt;b&gt; &quot;q&quot; &copy;", "x  y <b> &quot;q&quot; &copy;"},
        // Decoded one after another: the escaped form of "&lt;" becomes "<".
        {"&amp;lt; &amp;amp;", "< &amp;"},
        {"<style>never closed", "never closed"},
        {"  <div><span>Plain</span></div>  ", "Plain"},
        {"", ""},
    };
    for (const auto& [html, expected] : cases) EXPECT_EQ(htmlToPlainText(html), expected) << html;
}

TEST(HtmlToPlainText, LongDocumentsDoNotExhaustTheStack) {
    std::string html;
    for (int i = 0; i < 100'000; ++i) html += "<p>line</p>";
    html += "<style>" + std::string(200'000, 'x');
    const std::string text = htmlToPlainText(html);
    EXPECT_EQ(text.substr(0, 10), "line\nline\n");
}

TEST(ExtractNoticeLinks, AnchorsThenBareAddresses) {
    using Links = std::vector<AnnouncementLink>;
    const std::pair<const char*, Links> cases[] = {
        // An http anchor gives nothing; the same address in https form in the text does.
        {"<a href=\"http://example.com/x\">old</a> see https://example.com/x.",
         {{"example.com", "https://example.com/x"}}},
        {"Visit (https://example.com/a).  Or https://example.com/b;,",
         {{"example.com", "https://example.com/a"}, {"example.com", "https://example.com/b"}}},
        // An anchor and the same address in the text: once, with the anchor's title.
        {"<A class=x HREF = 'https://Example.com/p?a=1&amp;b=2'>Plan <b>page</b></a> or "
         "https://example.com/p?a=1&amp;b=2",
         {{"Plan page", "https://example.com/p?a=1&b=2"}}},
        {"<a href=\"https://example.com/empty\"><img src=x></a>",
         {{"example.com", "https://example.com/empty"}}},
        {"<a href=\"https://docs.example/one\">One</a><a href=\"https://docs.example/one\">Again</a>",
         {{"One", "https://docs.example/one"}}},
        {"<a href=\" https://example.com/t \">Trimmed</a>", {{"Trimmed", "https://example.com/t"}}},
        {"<a href=\"https:///no-host\">x</a> ftp://example.com HTTPS://example.com/upper", {}},
        // Ideographic and no-break spaces end a bare address like any other white space.
        {"详情 https://example.com/x\u3000下一句 https://example.com/y\u00a0next",
         {{"example.com", "https://example.com/x"}, {"example.com", "https://example.com/y"}}},
        {"no links here", {}},
    };
    for (const auto& [html, expected] : cases) EXPECT_EQ(extractNoticeLinks(html), expected) << html;
}

// The links as the anchor pattern itself finds them, run by PCRE2 (fine on short inputs).
std::vector<AnnouncementLink> linksByThePattern(const std::string& html) {
    using Re = QRegularExpression;
    const Re anchor(
        QStringLiteral(R"(<a\b[^>]*href\s*=\s*(["'])(.*?)\1[^>]*>(.*?)</a\s*>)"),
        Re::CaseInsensitiveOption | Re::DotMatchesEverythingOption | Re::UseUnicodePropertiesOption);
    const Re bare(QStringLiteral(R"(https://[^\s<>"']+)"), Re::UseUnicodePropertiesOption);
    auto decode = [](QString text) {
        text.replace("&amp;", "&").replace("&quot;", "\"").replace("&#39;", "'").replace("&lt;", "<");
        return text.replace("&gt;", ">").trimmed();
    };
    std::vector<AnnouncementLink> links;
    QSet<QString> seen;
    auto add = [&](const QString& address, const std::string& title) {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return;
        const QString text = url.toString(QUrl::FullyEncoded);
        if (seen.contains(text)) return;
        seen.insert(text);
        links.push_back({title.empty() ? url.host().toStdString() : title, text.toStdString()});
    };
    const QString text = QString::fromStdString(html);
    for (auto it = anchor.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        add(decode(match.captured(2)), htmlToPlainText(match.captured(3).toStdString()));
    }
    for (auto it = bare.globalMatch(text); it.hasNext();) {
        QString address = decode(it.next().captured(0));
        while (!address.isEmpty() && QStringLiteral("),.;").contains(address.back())) address.chop(1);
        add(address, {});
    }
    return links;
}

// Documents stitched from the pieces the pattern turns on, compared with the pattern's own
// answer: the scanner must agree on every one.
TEST(ExtractNoticeLinks, AgreesWithTheAnchorPattern) {
    const char* const pieces[] = {
        "<a", "<A", "<a ", "<ab", "<a_", "<a\u00e9", "<a\u3000", " href", "HrEf", "href=", "=", " = ", "\n",
        "\t", "'", "\"", ">", "</a>", "</A >", "</a\n>", "</a", "</ab>", "x", "Title ", "<b>b</b>", "\u00a0",
        "&amp;", "&quot;", "https://e.example/p", "https://f.example/", "https://g.example/q?a=1",
        "https://h.example/r).",
        // Whole attributes and values, so that many documents hold several candidate links.
        " href='https://a.example/1'", " HREF=\"https://b.example/2\"", "href = 'https://c.example/3",
        "'https://d.example/4'", "\"https://e.example/5\"", "<a href='https://f.example/6'>", ">Title<"};
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 40);
    for (int round = 0; round < 4000; ++round) {
        std::string html;
        for (int n = length(random); n > 0; --n) html += pieces[pick(random)];
        ASSERT_EQ(extractNoticeLinks(html), linksByThePattern(html)) << html;
    }
}

// The inputs on which the pattern, run by backtracking, took seconds to minutes.
TEST(ExtractNoticeLinks, UnclosedAnchorsTakeLinearTime) {
    auto repeated = [](std::size_t size) {
        std::string html;
        while (html.size() < size) html += "<a href='x'";
        return html;
    };
    for (const std::size_t size : {std::size_t(209'000), std::size_t(2 * 1024 * 1024)}) {
        const std::string html = repeated(size);
        EXPECT_TRUE(extractNoticeLinks(html).empty());
        EXPECT_TRUE(extractNoticeLinks(html + ">").empty());
        // The farthest "href" before the first ">" gives the match that starts at the very
        // first "<a".
        const std::vector<AnnouncementLink> one{{"Title", "https://e.example/z"}};
        EXPECT_EQ(extractNoticeLinks(html + "<a href='https://e.example/z'>Title</a>"), one);
    }
}

}  // namespace
}  // namespace orvanel
