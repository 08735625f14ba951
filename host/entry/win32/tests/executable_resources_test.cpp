/*
 * Checks the built executable's embedded resources: the product, description, internal name, maker
 * and version strings of its version block, and an icon group and a manifest containing the
 * expected settings. Both tests compile only when ORVANEL_EXECUTABLE names the executable.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/os/win32/text.h"

namespace orvanel::os::win32 {
namespace {

#ifdef ORVANEL_EXECUTABLE
// A path starting with '/' gets backslashes and drive Z in front, so /build/app.exe becomes
// Z:\build\app.exe; other paths pass unchanged.
std::wstring WidePath(std::string path) {
    if (!path.empty() && path.front() == '/') {
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return Utf8ToWide(path);
}

TEST(ExecutableResourcesTest, VersionNamesTheProductAndItsMaker) {
    const std::wstring executable = WidePath(ORVANEL_EXECUTABLE);
    // A size of 0 means the file has no version resource or could not be read, which ends the test
    // at once.
    const DWORD size = ::GetFileVersionInfoSizeW(executable.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<std::byte> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(executable.c_str(), 0, size, block.data()));
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } expected[] = {
        {L"ProductName", L"Orvanel"},  {L"FileDescription", L"Orvanel"}, {L"InternalName", L"Orvanel"},
        {L"CompanyName", L"kestravo"}, {L"FileVersion", L"1.0.1+4"},     {L"ProductVersion", L"1.0.1+4"},
    };
    for (const auto& entry : expected) {
        SCOPED_TRACE(WideToUtf8(entry.name));
        void* value = nullptr;
        UINT length = 0;
        // The query path names the string table and then the entry, so a missing table or entry
        // makes VerQueryValueW fail the assertion.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + entry.name;
        ASSERT_TRUE(::VerQueryValueW(block.data(), path.c_str(), &value, &length));
        EXPECT_STREQ(static_cast<const wchar_t*>(value), entry.value);
    }
}

TEST(ExecutableResourcesTest, ManifestAndIconAreBuiltIn) {
    const std::wstring executable = WidePath(ORVANEL_EXECUTABLE);
    // Loading as a data file and image resource maps the file for its resources only, without
    // running any of its code.
    const HMODULE module = ::LoadLibraryExW(executable.c_str(), nullptr,
                                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON), nullptr);
    const HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const auto* data = static_cast<const char*>(::LockResource(::LoadResource(module, manifest)));
    // The resource's size, not a terminator, bounds the manifest text.
    const std::string text(data, ::SizeofResource(module, manifest));
    for (const char* part :
         {"level=\"asInvoker\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    ::FreeLibrary(module);
}
#endif

}  // namespace
}  // namespace orvanel::os::win32
