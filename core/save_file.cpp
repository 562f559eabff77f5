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

// Writes content to a temporary file beside target and renames it into place
// once it is on the disk. None when the temporary file cannot take the
// existing file's owner, group and mode: the caller then writes in place.
std::optional<Status> replacethroughtemporary(const std::string& target, const struct stat* existing,
                                              const SaveContent& content)
{
    std::string temporary;
    // A new file gets the mode the shell's `>` would give it.
    const int fd = createtemporary(folderof(target), existing ? 0600 : 0666, temporary);
    if (fd < 0) return Status(systemfailure(errno));
    if (existing && (::fchown(fd, existing->st_uid, existing->st_gid) != 0 ||
                     ::fchmod(fd, existing->st_mode & 07777) != 0)) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    OpenFile file(::fdopen(fd, "wb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return Status(systemfailure(error));
    }
    Status status = writecontent(file.get(), content);
    // On the disk before it replaces the old file, so that a power cut cannot
    // leave an empty file under the target's name.
    if (status && ::fsync(::fileno(file.get())) != 0) status = systemfailure(errno);
    status = closed(std::move(file), std::move(status));
    if (status && !renameinto(temporary, target, existing == nullptr)) {
        const int error = errno;
        ::unlink(temporary.c_str());
        // A file mounted on its own name cannot be renamed over, only written.
        if (existing && error == EBUSY) return std::nullopt;
        if (!existing && error == EEXIST) return Status(Failure{"a file of this name appeared while saving, and was kept"});
        return Status(systemfailure(error));
    }
    if (!status) {
        ::unlink(temporary.c_str());
        return status;
    }
    syncfolder(folderof(target));
    return status;
}

// Opens the file at path (links followed, created when missing), and
// replaces its content, as the shell's `>` does; a regular file gets room
// for the whole content before its old content is touched, so that a full
// disk leaves it as it was.
Status writeinplace(const std::string& path, const struct stat* existing, std::optional<FileIdentity> keep,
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
    // Also when the path reached the recording only through a link.
    if (keep && identityof(opened) == *keep) {
        ::close(fd);
        return Failure{std::string(WouldDestroyRecording)};
    }
    if (pipe) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool regular = S_ISREG(opened.st_mode);
    if (regular) {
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
    if (status && regular && ::ftruncate(::fileno(file.get()), static_cast<off_t>(content.size)) != 0)
        status = systemfailure(errno);
    if (status && regular && ::fsync(::fileno(file.get())) != 0) status = systemfailure(errno);
    return closed(std::move(file), std::move(status));
}

}  // namespace

std::optional<FileIdentity> fileidentity(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return identityof(status);
}

Status savefile(const std::string& path, std::string_view content, std::optional<FileIdentity> keep,
                const BlockWriter& writer)
{
    return savefile(path, {content.size(), [&](std::FILE* file) { return writeall(file, content, writer); }}, keep);
}

Status savefile(const std::string& path, const SaveContent& content, std::optional<FileIdentity> keep)
{
    ignorefilesizesignal();
    if (path.empty()) return systemfailure(ENOENT);
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0) {
        const int error = errno;
        struct stat link {};
        // A link to a file not yet there: the file it names is created.
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return writeinplace(path, nullptr, keep, content);
        if (error != ENOENT) return systemfailure(error);
        return *replacethroughtemporary(path, nullptr, content);
    }
    if (keep && identityof(existing) == *keep) return Failure{std::string(WouldDestroyRecording)};
    if (S_ISDIR(existing.st_mode)) return Failure{"it is a folder"};
    if (S_ISSOCK(existing.st_mode)) return Failure{"it is a socket, not a file"};
    if (S_ISREG(existing.st_mode)) {
        // Through links to the file itself, which is replaced in its own folder.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        struct stat there {};
        if (real && ::stat(real.get(), &there) == 0 && identityof(there) == identityof(existing) &&
            replaceable(real.get(), existing)) {
            if (auto replaced = replacethroughtemporary(real.get(), &existing, content)) return *replaced;
        }
    }
    return writeinplace(path, &existing, keep, content);
}

}  // namespace belvik
