#include "save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <atomic>
#include <climits>

namespace belvik {

namespace {

Failure systemfailure(int error) { return {std::strerror(error)}; }

FileIdentity identityof(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::string folderof(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Without this, a write past the file-size limit ends the program and leaves
// the temporary file behind; ignored, the write fails with "File too large".
void ignorefilesizesignal()
{
    static const bool ignored = [] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
}

// A reader of a pipe that goes away must not end the program: while this
// lives, the write fails with "Broken pipe" instead.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~PipeSignalHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t old_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Writes all of content.
Status writeall(std::FILE* file, std::string_view content, const BlockWriter& writer)
{
    errno = 0;
    const std::size_t written = writer ? writer(content.data(), content.size(), file)
                                       : std::fwrite(content.data(), 1, content.size(), file);
    if (written != content.size())
        return Failure{errno != 0 ? std::strerror(errno) : "the file could not be written"};
    return {};
}

// Writes the content and flushes it out of the stream.
Status writecontent(std::FILE* file, const SaveContent& content)
{
    Status status = content.write(file);
    if (status && std::fflush(file) != 0) return systemfailure(errno);
    return status;
}

// Closes file, keeping the first failure.
Status closed(OpenFile file, Status status)
{
    if (std::fclose(file.release()) != 0 && status) return systemfailure(errno);
    return status;
}

// A name in the folder that no other file has, created exclusively. Short and
// of its own, so that it fits wherever the target's name does.
int createtemporary(const std::string& folder, mode_t mode, std::string& temporary)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "/.belvik-%012llx.tmp",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        temporary = folder + name;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void syncfolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// True when a new file renamed over the regular file `real` (with status
// `existing`) is the same file to everyone: it has no other name, no
// extended attributes (access lists, security labels) a new file would lack,
// the user may write it, and may replace it in its folder.
bool replaceable(const std::string& real, const struct stat& existing)
{
    if (!S_ISREG(existing.st_mode) || existing.st_nlink != 1) return false;
    if (::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0) return false;
    const std::string folder = folderof(real);
    struct stat where {};
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 || ::stat(folder.c_str(), &where) != 0)
        return false;
    // In a sticky folder only the file's or the folder's owner may replace it.
    const uid_t me = ::geteuid();
    if ((where.st_mode & S_ISVTX) && me != 0 && me != existing.st_uid && me != where.st_uid) return false;
    return ::listxattr(real.c_str(), nullptr, 0) <= 0;
}

// Renames from to to; when to is new, only if no file took its name
// meanwhile, where the file system can tell.
bool renameinto(const std::string& from, const std::string& to, bool isnew)
{
    if (isnew) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

Status writeinplace(const std::string& path, const struct stat* existing, const Keep& keep, const SaveContent& content);

// The name a path leads to through its links, for a file yet to be made.
std::string followlinks(const std::string& path)
{
    std::string name = path;
    struct stat link {};
    for (int hops = 0; hops < 40 && ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode); ++hops) {
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(name.c_str(), to.data(), to.size());
        if (n < 0) break;
        to.resize(static_cast<std::size_t>(n));
        name = to.starts_with('/') ? to : folderof(name) + "/" + to;
    }
    return name;
}

// Writes the bytes of the file `from` into the file `to` in place.
Status copyinto(const std::string& from, const std::string& to)
{
    std::FILE* source = std::fopen(from.c_str(), "rb");
    if (!source) return systemfailure(errno);
    struct stat status {};
    ::fstat(::fileno(source), &status);
    const SaveContent content{static_cast<std::uint64_t>(status.st_size), [&](std::FILE* file) -> Status {
                                  char buffer[1 << 16];
                                  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, source)) > 0;)
                                      if (std::fwrite(buffer, 1, n, file) != n) return systemfailure(errno);
                                  if (std::ferror(source)) return systemfailure(EIO);
                                  return {};
                              }};
    struct stat existing {};
    Status written = ::stat(to.c_str(), &existing) == 0 ? writeinplace(to, &existing, {}, content) : systemfailure(errno);
    std::fclose(source);
    return written;
}

// The temporary files of the saves in progress, where a signal handler can
// find them: fixed slots, claimed and released without a lock.
constexpr int TemporarySlots = 64;
struct TemporarySlot {
    std::atomic<int> state{0};  // 0 free, 1 being changed, 2 names a temporary file
    char path[PATH_MAX];
};
TemporarySlot temporaries[TemporarySlots];

int claimslot(const std::string& path)
{
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < TemporarySlots; ++i) {
        int expected = 0;
        if (!temporaries[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
        temporaries[i].state.store(2);
        return i;
    }
    return -1;
}

void releaseslot(int slot)
{
    if (slot >= 0) temporaries[slot].state.store(0);
}

extern "C" void removetemporaries(int signal)
{
    for (auto& slot : temporaries)
        if (slot.state.load() == 2) ::unlink(slot.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A failure to make the temporary file is the folder's, not the target's.
Failure temporaryfailure(const std::string& folder, int error)
{
    struct stat where {};
    if (::stat(folder.c_str(), &where) != 0 || !S_ISDIR(where.st_mode)) return systemfailure(error);
    return Failure{"no file can be made in its folder " + folder + " (" + std::strerror(error) + ")",
                   Refusal::CannotWrite};
}

// Writes content to a temporary file beside target, on the disk before it
// may replace the old file, so that a power cut cannot leave an empty file
// under the target's name. None when the temporary file cannot take the
// existing file's owner, group and mode: the caller then writes in place.
std::optional<Status> writetemporary(const std::string& target, const struct stat* existing, const SaveContent& content,
                                     std::string& temporary, int& slot)
{
    // A new file gets the mode the shell's `>` would give it.
    const int fd = createtemporary(folderof(target), existing ? 0600 : 0666, temporary);
    if (fd < 0) {
        const int error = errno;
        temporary.clear();
        return Status(temporaryfailure(folderof(target), error));
    }
    slot = claimslot(temporary);
    if (existing && (::fchown(fd, existing->st_uid, existing->st_gid) != 0 ||
                     ::fchmod(fd, existing->st_mode & 07777) != 0)) {
        ::close(fd);
        return std::nullopt;
    }
    OpenFile file(::fdopen(fd, "wb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        return Status(systemfailure(error));
    }
    Status status = writecontent(file.get(), content);
    if (status && ::fsync(::fileno(file.get())) != 0) status = systemfailure(errno);
    return closed(std::move(file), std::move(status));
}

// Opens the file at path (links followed, created when missing), and
// replaces its content, as the shell's `>` does; a regular file gets room
// for the whole content before its old content is touched, so that a full
// disk leaves it as it was.
Status writeinplace(const std::string& path, const struct stat* existing, const Keep& keep,
                    const SaveContent& content)
{
    const bool pipe = existing && S_ISFIFO(existing->st_mode);
    // A pipe without a reader would hold the save for ever.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0), 0666);
    if (fd < 0) {
        if (pipe && errno == ENXIO) return Failure{"it is a pipe that no program reads"};
        return systemfailure(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return systemfailure(error);
    }
    // Also when the path reached a kept file only through a link.
    if (const auto why = keep.refuses(identityof(opened))) {
        ::close(fd);
        return Failure{std::string(*why), Refusal::WouldDestroy};
    }
    if (pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool regular = S_ISREG(opened.st_mode);
    const bool sized = content.size != SaveContent::Unknown;
    if (regular && sized) {
        const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(content.size));
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
            ::close(fd);
            return systemfailure(error);
        }
    }
    OpenFile file(::fdopen(fd, "wb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        return systemfailure(error);
    }
    std::optional<PipeSignalHeld> held;
    if (pipe) held.emplace();
    Status status = writecontent(file.get(), content);
    // The old content ends where the new does.
    const off_t length = sized ? static_cast<off_t>(content.size) : ::ftello(file.get());
    if (status && regular && ::ftruncate(::fileno(file.get()), length) != 0) status = systemfailure(errno);
    if (status && regular && ::fsync(::fileno(file.get())) != 0) status = systemfailure(errno);
    return closed(std::move(file), std::move(status));
}

}  // namespace

std::optional<std::string_view> Keep::refuses(FileIdentity file) const
{
    for (const Kept& kept : kept_)
        if (kept.file == file) return kept.why;
    return std::nullopt;
}

std::optional<FileIdentity> fileidentity(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return identityof(status);
}

PendingSave::PendingSave(PendingSave&& other) noexcept
    : temporary_(std::move(other.temporary_)), target_(std::move(other.target_)), isnew_(other.isnew_),
      slot_(std::exchange(other.slot_, -1))
{
    other.temporary_.clear();
}

PendingSave::~PendingSave()
{
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    releaseslot(slot_);
}

Status PendingSave::commit()
{
    if (temporary_.empty()) return {};
    const std::string temporary = std::exchange(temporary_, {});
    const bool renamed = renameinto(temporary, target_, isnew_);
    const int error = errno;
    // A file mounted on its own name cannot be renamed over, only written:
    // the content goes from the temporary file into it.
    if (!renamed && error == EBUSY && !isnew_) {
        Status copied = copyinto(temporary, target_);
        ::unlink(temporary.c_str());
        releaseslot(std::exchange(slot_, -1));
        return copied;
    }
    if (!renamed) ::unlink(temporary.c_str());
    releaseslot(std::exchange(slot_, -1));
    if (!renamed) {
        if (isnew_ && error == EEXIST) return Failure{"a file of this name appeared while saving, and was kept"};
        return systemfailure(error);
    }
    syncfolder(folderof(target_));
    return {};
}

Result<PendingSave> preparesave(const std::string& path, const SaveContent& content, const Keep& keep)
{
    ignorefilesizesignal();
    if (path.empty()) return Failure{systemfailure(ENOENT)};
    PendingSave pending;
    // Through a temporary file beside target; none when it must be written in place.
    const auto throughtemporary = [&](const std::string& target, const struct stat* existing) -> std::optional<Status> {
        pending.target_ = target;
        pending.isnew_ = existing == nullptr;
        std::optional<Status> written = writetemporary(target, existing, content, pending.temporary_, pending.slot_);
        if (!written || !*written) {
            if (!pending.temporary_.empty()) ::unlink(pending.temporary_.c_str());
            pending.temporary_.clear();
            releaseslot(std::exchange(pending.slot_, -1));
        }
        return written;
    };
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0) {
        const int error = errno;
        struct stat link {};
        // A link to a file not yet there: the file it names is created.
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (Status written = writeinplace(path, nullptr, keep, content); !written) return written.failure();
            return pending;
        }
        if (error != ENOENT) return Failure{systemfailure(error)};
        if (Status written = *throughtemporary(path, nullptr); !written) return written.failure();
        return pending;
    }
    if (const auto why = keep.refuses(identityof(existing))) return Failure{std::string(*why), Refusal::WouldDestroy};
    if (S_ISDIR(existing.st_mode)) return Failure{"it is a folder", Refusal::CannotWrite};
    if (S_ISSOCK(existing.st_mode)) return Failure{"it is a socket, not a file", Refusal::CannotWrite};
    if (S_ISREG(existing.st_mode)) {
        // Through links to the file itself, which is replaced in its own folder.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        struct stat there {};
        if (real && ::stat(real.get(), &there) == 0 && identityof(there) == identityof(existing) &&
            replaceable(real.get(), existing)) {
            if (auto written = throughtemporary(real.get(), &existing)) {
                if (!*written) return written->failure();
                return pending;
            }
        }
    }
    if (Status written = writeinplace(path, &existing, keep, content); !written) return written.failure();
    return pending;
}

Status savefile(const std::string& path, const SaveContent& content, const Keep& keep)
{
    Result<PendingSave> pending = preparesave(path, content, keep);
    if (!pending) return pending.failure();
    return pending->commit();
}

Status savefile(const std::string& path, std::string_view content, const Keep& keep, const BlockWriter& writer)
{
    return savefile(path, {content.size(), [&](std::FILE* file) { return writeall(file, content, writer); }}, keep);
}

Status checksave(const std::string& path, const Keep& keep)
{
    if (path.empty()) return systemfailure(ENOENT);
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (const auto why = keep.refuses(identityof(existing))) return Failure{std::string(*why), Refusal::WouldDestroy};
        if (S_ISDIR(existing.st_mode)) return Failure{"it is a folder", Refusal::CannotWrite};
        if (S_ISSOCK(existing.st_mode)) return Failure{"it is a socket, not a file", Refusal::CannotWrite};
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};
        return systemfailure(errno);
    }
    if (errno != ENOENT) return systemfailure(errno);
    // A new file, or one a dangling link names: its folder must take it.
    const std::string folder = folderof(followlinks(path));
    struct stat where {};
    if (::stat(folder.c_str(), &where) != 0) return systemfailure(errno);
    if (!S_ISDIR(where.st_mode)) return systemfailure(ENOTDIR);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return systemfailure(errno);
    return {};
}

namespace {

// Where a path leads: the file it names, links followed, or for a file yet
// to be made, its folder and name.
struct Destination {
    std::optional<FileIdentity> file;
    std::optional<FileIdentity> folder;
    std::string name;
};

Destination destinationof(const std::string& path)
{
    Destination d;
    if ((d.file = fileidentity(path))) return d;
    const std::string name = followlinks(path);
    d.folder = fileidentity(folderof(name));
    const auto slash = name.rfind('/');
    d.name = slash == std::string::npos ? name : name.substr(slash + 1);
    return d;
}

}  // namespace

bool sametarget(const std::string& a, const std::string& b)
{
    const Destination x = destinationof(a), y = destinationof(b);
    if (x.file || y.file) return x.file == y.file;
    return x.folder && x.folder == y.folder && x.name == y.name;
}

void removetemporariesonsignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = removetemporaries;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace belvik
