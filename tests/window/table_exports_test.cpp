// A save that fails at any point leaves the folder as it was: an existing
// table byte for byte, no new file, no temporary; one that succeeds was
// written beside the target while the old table stayed in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "table_exports.h"
#include "state_fixtures.h"
#include "wav_bytes.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

// Every file in the folder with its content.
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = readfile(entry.path().string());
    return files;
}

class Save : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 (std::string("belvik_save_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = (folder / "ratio.txt").string();
        state.Fsamp = 8000;
        for (std::size_t k = 0; k < state.R2.size(); ++k) state.R2[k] = 0.25f * static_cast<float>(k);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    std::string target;
    AnalysisState state;
};

// The disk fills up half-way through the table.
std::size_t halfway(const char* data, std::size_t n, std::FILE* file)
{
    std::fwrite(data, 1, n / 2, file);
    errno = ENOSPC;
    return n / 2;
}

// Every byte is taken into the stream's buffer, but the disk is full when
// the buffer goes out: only the flush can tell.
std::size_t fullonflush(const char* data, std::size_t n, std::FILE* file)
{
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) return 0;
    ::dup2(full, ::fileno(file));
    ::close(full);
    static char buffer[1 << 17];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    const std::size_t written = std::fwrite(data, 1, n, file);
    EXPECT_EQ(written, n) << "the table fits in the buffer, so that only the flush meets the full disk";
    return written;
}

TEST_F(Save, AFailedWriteOrFlushLeavesTheFolderAsItWas)
{
    struct Case {
        const char* name;
        BlockWriter writer;
        bool existing;
    };
    const Case cases[] = {
        {"write fails half-way over a table", halfway, true},
        {"write fails half-way, no table yet", halfway, false},
        {"flush fails over a table", fullonflush, true},
        {"flush fails, no table yet", fullonflush, false},
    };
    for (const auto& c : cases) {
        fs::remove(target);
        if (c.existing) writefile(target, {'o', 'l', 'd', '\r', '\n', 0xB2});
        const auto before = contents(folder);
        const Status result = savet(state, target, {}, c.writer);
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.reason(), "No space left on device") << c.name;
        EXPECT_EQ(contents(folder), before) << c.name;
    }
}

TEST_F(Save, TheTableIsWrittenBesideTheTargetWhichKeepsItsOldContentUntilTheEnd)
{
    writefile(target, {'o', 'l', 'd'});
    bool checked = false;
    const Status result = savet(state, target, {}, [&](const char* data, std::size_t n, std::FILE* file) {
        // The file being written is the only other one in the target's folder.
        const auto files = contents(folder);
        EXPECT_EQ(files.size(), 2u);
        EXPECT_EQ(files.at("ratio.txt"), "old");
        struct stat written {};
        EXPECT_EQ(::fstat(::fileno(file), &written), 0);
        for (const auto& entry : fs::directory_iterator(folder)) {
            struct stat there {};
            if (::stat(entry.path().c_str(), &there) == 0 && there.st_ino == written.st_ino)
                checked = entry.path().filename() != "ratio.txt";
        }
        return std::fwrite(data, 1, n, file);
    });
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_TRUE(checked);
    EXPECT_EQ(contents(folder), (std::map<std::string, std::string>{{"ratio.txt", savetext(state)}}));
}

// The temporary file must not need a longer name than the target's.
TEST_F(Save, ATargetWithTheLongestNameTheFolderAllowsCanBeSaved)
{
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 4);
    target = (folder / (std::string(static_cast<std::size_t>(longest) - 4, 'r') + ".txt")).string();
    writefile(target, {'o', 'l', 'd'});
    ASSERT_EQ(readfile(target), "old");
    const Status result = savet(state, target);
    EXPECT_TRUE(result.ok()) << result.reason();
    EXPECT_EQ(readfile(target), savetext(state));
}

// Saving onto a link updates the file it names and keeps the link.
TEST_F(Save, ALinkAsTargetGetsTheTableIntoTheFileItNames)
{
    const fs::path real = folder / "real.txt";
    writefile(real.string(), {'o', 'l', 'd'});
    fs::create_symlink(real, target);
    const Status result = savet(state, target);
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(readfile(real.string()), savetext(state));
    EXPECT_EQ(contents(folder).size(), 2u);
}

}  // namespace
}  // namespace belvik
