// Saving a file so that what it replaces is never harmed: a new file or a
// plain file of the user's own is replaced through a temporary file, so that
// a failure leaves it as it was; anything else (a device, a pipe, a file with
// other names, owners the save cannot give back) is written in place, as the
// shell's `>` writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace belvik {

// What makes a file the same file under any of its names.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path names, links followed; none when there is
// no such file.
std::optional<FileIdentity> fileidentity(const std::string& path);

// The reason given when a save would overwrite the recording being analysed.
inline constexpr std::string_view WouldDestroyRecording =
    "it is the recording being analysed, which saving the table would destroy";

// Writes one block to a stream, as std::fwrite does; a seam for tests that
// make a write fail half-way.
using BlockWriter = std::function<std::size_t(const char* data, std::size_t n, std::FILE* file)>;

// What a save writes: its size, known before it starts, and the writing of
// exactly that many bytes to the stream, which may fail with its reason.
struct SaveContent {
    std::uint64_t size;
    std::function<Status(std::FILE*)> write;
};

// Puts content into the file at path. A path naming the file `keep` (the
// loaded recording) is refused. A failure gives the system's reason; a file
// that was replaced through a temporary file is then as it was, and no
// temporary file is left behind.
Status savefile(const std::string& path, std::string_view content, std::optional<FileIdentity> keep = {},
                const BlockWriter& writer = {});
// The same for content written piece by piece, such as a table too large to
// hold in memory.
Status savefile(const std::string& path, const SaveContent& content, std::optional<FileIdentity> keep = {});

}  // namespace belvik
