/*
 * Tests the file helpers against a real profile folder. Reads are bounded by a size limit, durable
 * replacement goes through a ".tmp" sibling, directory trees are created, and regular files are
 * told apart. Missing files and missing directories report distinct not-found codes. Each test
 * works under a folder named after the process id, inside local application data, and removes that
 * folder afterwards.
 */
#include "host/os/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/os/local_app_data.h"

namespace orvanel::os {
namespace {

namespace fs = std::filesystem;

// Copies the UTF-8 form byte by byte, which compiles whether u8string yields char or char8_t
// strings.
std::string PathUtf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto appData = LocalAppDataPath();
        ASSERT_TRUE(appData.has_value());
        // The process id keeps concurrent runs apart. The state directory sits two levels below,
        // so CreateDirectoryTree has to build more than one level.
        _root = fs::u8path(*appData) / ("OrvanelFilesTest" + std::to_string(::GetCurrentProcessId()));
        _directory = PathUtf8(_root / "Orvanel" / "ProtectedState");
    }
    void TearDown() override {
        std::error_code ignored;
        // Errors are ignored so that a failed test still leaves TearDown quiet.
        fs::remove_all(_root, ignored);
    }

    fs::path _root;
    std::string _directory;
};

TEST_F(FilesTest, LocalAppDataIsAnExistingDirectoryWithoutTrailingSeparator) {
    const auto appData = LocalAppDataPath();
    ASSERT_TRUE(appData.has_value());
    EXPECT_TRUE(fs::is_directory(fs::u8path(*appData)));
    EXPECT_NE(appData->back(), '\\');
}

TEST_F(FilesTest, ProtectedStateFilesAreReplacedWholeReadBackAndRemoved) {
    const auto file = JoinPath(_directory, "remembered.login.bin");
    std::vector<std::uint8_t> content;
    bool tooLarge = true;

    // A fresh profile: neither the file nor its directory exists.
    auto status = ReadSmallFile(file, 131'072, content, tooLarge);
    EXPECT_TRUE(IsPathNotFound(status)) << status.code() << " " << status.text();
    status = RemoveFile(file);
    EXPECT_TRUE(IsNotFound(status) || IsPathNotFound(status)) << status.text();

    ASSERT_TRUE(CreateDirectoryTree(_directory).ok());
    // A trailing separator and an already existing tree both count as success.
    ASSERT_TRUE(CreateDirectoryTree(_directory + "\\").ok());
    EXPECT_TRUE(IsNotFound(ReadSmallFile(file, 131'072, content, tooLarge)));
    EXPECT_TRUE(IsNotFound(RemoveFile(file)));

    // 131072 bytes is exactly the limit used in the reads, so the file fits and tooLarge stays
    // false.
    const std::vector<std::uint8_t> first(131'072, 0x11);
    const std::vector<std::uint8_t> second{1, 2, 3};
    ASSERT_TRUE(ReplaceFileDurably(file, first).ok());
    ASSERT_TRUE(ReadSmallFile(file, 131'072, content, tooLarge).ok());
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(content, first);
    ASSERT_TRUE(ReplaceFileDurably(file, second).ok());
    ASSERT_TRUE(ReadSmallFile(file, 131'072, content, tooLarge).ok());
    EXPECT_EQ(content, second);
    // A successful replace leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(fs::u8path(file + ".tmp")));

    // A temporary file left by a crash is overwritten by the next write.
    ASSERT_TRUE(ReplaceFileDurably(file + ".tmp", second).ok());
    ASSERT_TRUE(ReplaceFileDurably(file, first).ok());
    // A limit one byte below the size (131071 against 131072) reports tooLarge and leaves the
    // content empty, while the call itself still succeeds.
    ASSERT_TRUE(ReadSmallFile(file, 131'071, content, tooLarge).ok());
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(content.empty());

    // An empty file is read back as empty, not as an error.
    ASSERT_TRUE(ReplaceFileDurably(file, {}).ok());
    ASSERT_TRUE(ReadSmallFile(file, 131'072, content, tooLarge).ok());
    EXPECT_FALSE(tooLarge);
    EXPECT_TRUE(content.empty());

    bool regular = false;
    ASSERT_TRUE(ExamineRegularFile(file, regular).ok());
    EXPECT_TRUE(regular);
    ASSERT_TRUE(ExamineRegularFile(_directory, regular).ok());
    EXPECT_FALSE(regular);
    // The NUL device exists but is not a regular file.
    ASSERT_TRUE(ExamineRegularFile("NUL", regular).ok());
    EXPECT_FALSE(regular);
    // A missing file in an existing directory is not-found. A missing intermediate directory is
    // path-not-found.
    EXPECT_TRUE(IsNotFound(ExamineRegularFile(JoinPath(_directory, "xray.exe"), regular)));
    EXPECT_TRUE(IsPathNotFound(ExamineRegularFile(JoinPath(_directory, "runtime\\xray.exe"), regular)));

    ASSERT_TRUE(RemoveFile(file).ok());
    EXPECT_TRUE(IsNotFound(ReadSmallFile(file, 131'072, content, tooLarge)));
}

TEST_F(FilesTest, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
    ASSERT_TRUE(CreateDirectoryTree(_directory).ok());
    const auto file = JoinPath(_directory, "key.bin");
    // A directory where the file should go: the move cannot replace it.
    ASSERT_TRUE(CreateDirectoryTree(file).ok());
    // The write must fail without touching the directory that holds the name, and without leaving
    // a temporary file behind.
    EXPECT_FALSE(ReplaceFileDurably(file, std::vector<std::uint8_t>{1}).ok());
    EXPECT_FALSE(fs::exists(fs::u8path(file + ".tmp")));
    EXPECT_TRUE(fs::is_directory(fs::u8path(file)));
}

}  // namespace
}  // namespace orvanel::os
