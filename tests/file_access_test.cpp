#include "file_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "wav_bytes.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 (std::string("belvik_replace_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = (folder / "result.txt").string();
        writefile(target, original);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The target as it was, and nothing else in its folder.
    void expectuntouched()
    {
        EXPECT_EQ(readfile(target), std::string(original.begin(), original.end()));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }

    fs::path folder;
    std::string target;
    const Bytes original = Bytes{'o', 'l', 'd', '\r', '\n', 0xB2};
};

TEST_F(ReplaceFile, ReplacesTheFileAndLeavesNoTemporaryBehind)
{
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const SaveResult result = replacefile(target, "new content");
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(readfile(target), "new content");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReplaceFile, FailuresKeepTheOldFileAndGiveTheReason)
{
    const SaveResult missingfolder = replacefile((folder / "no such folder" / "x.txt").string(), "new");
    EXPECT_FALSE(missingfolder.ok);
    EXPECT_EQ(missingfolder.reason, "No such file or directory");

    fs::create_directory(folder / "sub");
    const SaveResult ontofolder = replacefile((folder / "sub").string(), "new");
    EXPECT_FALSE(ontofolder.ok);
    EXPECT_EQ(ontofolder.reason, "it is a folder");
    fs::remove(folder / "sub");

    // The disk fills up half-way through the write.
    int calls = 0;
    const SaveResult diskfull = replacefile(target, std::string(1000, 'n'),
                                            [&](const char* data, std::size_t n, std::FILE* file) -> std::size_t {
                                                ++calls;
                                                std::fwrite(data, 1, n / 2, file);
                                                errno = ENOSPC;
                                                return n / 2;
                                            });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(diskfull.ok);
    EXPECT_EQ(diskfull.reason, "No space left on device");
    expectuntouched();
}

TEST(FileSource, ReadsWhatIsThereAndRefusesToReadPastTheEnd)
{
    const auto path = (fs::temp_directory_path() / "belvik_source_test.bin").string();
    writefile(path, {1, 2, 3, 4, 5});
    auto opened = FileSource::open(path);
    ASSERT_TRUE(opened) << opened.reason();
    auto& source = *opened;
    EXPECT_EQ(source->size(), 5u);
    std::uint8_t buf[5] = {};
    EXPECT_TRUE(source->read(3, buf, 2));
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[1], 5);
    EXPECT_FALSE(source->read(4, buf, 2));
    EXPECT_FALSE(source->read(~std::uint64_t{0}, buf, 2));  // an offset that would overflow
    fs::remove(path);
}

}  // namespace
}  // namespace belvik
