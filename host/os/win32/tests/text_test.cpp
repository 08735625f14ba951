#include "host/os/win32/text.h"

#include <gtest/gtest.h>

#include <cctype>

#include "host/os/win32/command_line.h"

namespace orvanel::os::win32 {
namespace {

TEST(FormatWindowsErrorTest, GivesTheSystemTextWithoutTheLineBreak) {
    const auto text = FormatWindowsError(2);  // ERROR_FILE_NOT_FOUND
    ASSERT_FALSE(text.empty());
    auto lower = text;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Windows says "The system cannot find the file specified.", Wine "File not found.".
    EXPECT_NE(lower.find("file"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << text;
    EXPECT_EQ(text.back(), '.');
}

TEST(FormatWindowsErrorTest, NamesTheCodeWhenTheSystemHasNoText) {
    EXPECT_EQ(FormatWindowsError(0xDEADBEEF), "Windows error 3735928559");
}

TEST(TextConversionTest, RoundTripsAndRefusesInvalidUtf8) {
    const std::string utf8 = "Orvanel \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80";
    const std::wstring wide = L"Orvanel \u4E2D\u6587 \U0001F600";
    EXPECT_EQ(Utf8ToWide(utf8), wide);
    EXPECT_EQ(WideToUtf8(wide), utf8);
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(Utf8ToWide("ok \xC3"), L"");       // truncated sequence
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"");  // encoded surrogate
    EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    // Not strict the other way: a lone surrogate becomes the replacement character.
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(ArgumentToUtf8Test, ConvertsStrictlyAndGivesEmptyTextOtherwise) {
    EXPECT_EQ(ArgumentToUtf8(L"--orvanel-proxy-watchdog=42"), "--orvanel-proxy-watchdog=42");
    EXPECT_EQ(ArgumentToUtf8(L"\u4E2D\U0001F600"), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(ArgumentToUtf8(nullptr), "");
    EXPECT_EQ(ArgumentToUtf8(L""), "");
    const wchar_t unpaired[] = {L'-', L'-', wchar_t(0xD800), L'x', 0};
    EXPECT_EQ(ArgumentToUtf8(unpaired), "");
    // Only the first 32,767 units count.
    const std::wstring longest(40'000, L'a');
    EXPECT_EQ(ArgumentToUtf8(longest.c_str()), std::string(32'767, 'a'));
    // The limit may cut a surrogate pair: the half left over is unpaired.
    const std::wstring cut = std::wstring(32'766, L'a') + L"\U0001F600";
    EXPECT_EQ(ArgumentToUtf8(cut.c_str()), "");
}

}  // namespace
}  // namespace orvanel::os::win32
