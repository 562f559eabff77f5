/*
 * Writes a five-byte file and checks that FileSource::open reports its size and reads a range that
 * ends exactly at the end of the file. It must refuse a read that runs past the end, and one whose
 * offset plus length would wrap around.
 */
#include "file_access.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "wav_bytes.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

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
