#include "core/api_client/notice_html.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvanel
