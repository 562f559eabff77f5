// Saving a file so that what it replaces is never harmed: a new file or a
// plain file of the user's own is replaced through a temporary file, so that
// a failure leaves it as it was; anything else (a device, a pipe, a file with
// other names, owners the save cannot give back) is written in place, as the
// shell's `>` writes it. Every file the program writes is saved here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The reasons given when a save would overwrite a file it must keep.
inline constexpr std::string_view WouldDestroyRecording =
    "it is the recording being analysed, which saving the table would destroy";
inline constexpr std::string_view WouldDestroyInput = "it is one of the recordings being read, which saving would destroy";

// The files a save must never write, each with the reason it gives: the
// loaded recording, and in a batch every input of the run.
class Keep {
public:
    Keep() = default;
    Keep(std::optional<FileIdentity> recording)
    {
        if (recording) add(*recording, WouldDestroyRecording);
    }
    void add(FileIdentity file, std::string_view why) { kept_.push_back({file, why}); }
    // The reason a save over `file` is refused, or none.
    std::optional<std::string_view> refuses(FileIdentity file) const;

private:
    struct Kept {
        FileIdentity file;
        std::string_view why;
    };
    std::vector<Kept> kept_;
};

// Writes one block to a stream, as std::fwrite does; a seam for tests that
// make a write fail half-way.
using BlockWriter = std::function<std::size_t(const char* data, std::size_t n, std::FILE* file)>;

// What a save writes: its size, known before it starts or Unknown, and the
// writing of exactly that many bytes to the stream, which may fail with its
// reason.
struct SaveContent {
    static constexpr std::uint64_t Unknown = ~std::uint64_t{0};
    std::uint64_t size;
    std::function<Status(std::FILE*)> write;
};

// A save whose content is written but not yet in place: the temporary file
// beside the target waits for commit(), and goes when this does without it,
// also when an exception unwinds through. A target written in place (a pipe,
// a device, a file of several names) has its content already.
class PendingSave {
public:
    PendingSave(PendingSave&& other) noexcept;
    PendingSave& operator=(PendingSave&&) = delete;
    ~PendingSave();
    // Puts the content in place under the target's name.
    Status commit();

private:
    friend Result<PendingSave> preparesave(const std::string&, const SaveContent&, const Keep&);
    PendingSave() = default;
    std::string temporary_;  // empty: nothing left to do
    std::string target_;
    bool isnew_ = false;
    int slot_ = -1;
};

// Writes content for the file at path, refusing a path that leads to a file
// of `keep`. A failure gives the system's reason; no temporary file is left
// behind, and a file that would have been replaced is as it was.
Result<PendingSave> preparesave(const std::string& path, const SaveContent& content, const Keep& keep = {});

// Prepares and commits at once.
Status savefile(const std::string& path, const SaveContent& content, const Keep& keep = {});
Status savefile(const std::string& path, std::string_view content, const Keep& keep = {}, const BlockWriter& writer = {});

// Whether a save to path could be made now, checked before long work whose
// result it would hold: the path leads to no kept file and no folder, and
// the file or its folder can be written.
Status checksave(const std::string& path, const Keep& keep = {});

// Whether two paths lead to the same file: the same existing file under any
// of its names, or the same name in the same folder for a file yet to be
// made, links followed.
bool sametarget(const std::string& a, const std::string& b);

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files of the
// saves in progress before the program ends as the signal would end it.
void removetemporariesonsignals();

}  // namespace belvik
