// Saving onto every kind of target: what is replaced through a temporary
// file, what is written in place as the shell's `>` writes it, and what is
// refused; by the batch tool and by the window's save, as the test's user and
// as an unprivileged one.
#include "save_file.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <ostream>

#include "recording_ui.h"
#include "table_exports.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"
#include "wav_bytes.h"
#include "wav_reader.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

// Each test gets a folder of its own, named after the test and the process id, which holds only
// result.txt with the bytes of original.
class SaveFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 (std::string("belvik_savefile_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(::getpid()));
        // Clears whatever an earlier run with the same name may have left.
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
        // A count of exactly one entry catches a temporary file left beside the target.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }

    fs::path folder;
    std::string target;
    const Bytes original = Bytes{'o', 'l', 'd', '\r', '\n', 0xB2};
};

TEST_F(SaveFile, ReplacesTheFileAndLeavesNoTemporaryBehind)
{
    // The mode is narrowed to 0600 first, and the last check expects the saved file to still have
    // it.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const Status result = savefile(target, "new content");
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_EQ(readfile(target), "new content");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SaveFile, FailuresKeepTheOldFileAndGiveTheReason)
{
    // When a folder in the path does not exist, the reason is the system's own error text.
    const Status missingfolder = savefile((folder / "no such folder" / "x.txt").string(), "new");
    EXPECT_FALSE(missingfolder.ok());
    EXPECT_EQ(missingfolder.reason(), "No such file or directory");

    fs::create_directory(folder / "sub");
    const Status ontofolder = savefile((folder / "sub").string(), "new");
    EXPECT_FALSE(ontofolder.ok());
    EXPECT_EQ(ontofolder.reason(), "it is a folder");
    fs::remove(folder / "sub");

    // The disk fills up half-way through the write.
    int calls = 0;
    // The writer passed in stands for the real one: it writes half, sets errno to ENOSPC and
    // returns the short count. One call shows the short write is not retried, and the reason comes
    // from errno.
    const Status diskfull = savefile(target, std::string(1000, 'n'), {},
                                            [&](const char* data, std::size_t n, std::FILE* file) -> std::size_t {
                                                ++calls;
                                                std::fwrite(data, 1, n / 2, file);
                                                errno = ENOSPC;
                                                return n / 2;
                                            });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(diskfull.ok());
    EXPECT_EQ(diskfull.reason(), "No space left on device");
    // Neither the half-written data nor any temporary file is left behind.
    expectuntouched();
}


// A file that takes the new file's name while the table is written is kept.
TEST_F(SaveFile, AFileThatAppearsDuringTheSaveOfANewOneIsKept)
{
    const std::string fresh = (folder / "fresh.txt").string();
    // The writer creates fresh.txt itself before writing, as another program might, so the name is
    // taken while the save runs.
    const Status result = savefile(fresh, "table", {}, [&](const char* data, std::size_t n, std::FILE* file) {
        writefile(fresh, {'t', 'h', 'e', 'i', 'r', 's'});
        return std::fwrite(data, 1, n, file);
    });
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.reason(), "a file of this name appeared while saving, and was kept");
    EXPECT_EQ(readfile(fresh), "theirs");
    // Two entries: fresh.txt as the other writer left it, and result.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);  // and result.txt
}

// The program lives on when the reader of a pipe goes away in the middle of
// a save: the save fails with the system's reason.
TEST_F(SaveFile, APipeWhoseReaderLeavesGivesAReasonAndEndsNothing)
{
    const std::string pipe = (folder / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // O_NONBLOCK lets this open return although no writer exists yet; the open reader is what lets
    // the save's open for writing succeed.
    int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Status result = savefile(pipe, std::string(100000, 'x'), {},
                                   [&](const char* data, std::size_t n, std::FILE* file) {
                                       ::close(reader);
                                       reader = -1;
                                       return std::fwrite(data, 1, n, file);
                                   });
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.reason(), "Broken pipe");
    // reader is -1 once the writer ran; it is closed here only if the save never reached the
    // write.
    if (reader >= 0) ::close(reader);
}

// One entry of a folder, as the checks compare it.
struct Entry {
    char type;  // 'f' file, 'd' folder, 'l' link, 'c' device, 'p' pipe, 's' socket
    uid_t owner;
    gid_t group;
    // Keeps the set-id and sticky bits as well as the permissions.
    mode_t mode;
    // The link count shows whether a hard link was split into separate files.
    nlink_t links;
    std::string content;  // a file's bytes, a link's target, a device's numbers
    bool operator==(const Entry&) const = default;
};

// Used by gtest to print Entry values in failures; content under 40 bytes is printed, longer
// content only by its size.
void PrintTo(const Entry& e, std::ostream* out)
{
    *out << e.type << " " << e.owner << ":" << e.group << " " << std::oct << e.mode << std::dec << " links "
         << e.links << " " << e.content.size() << " bytes";
    if (e.content.size() < 40) *out << " '" << e.content << "'";
}

// Every entry under root, by its path relative to root; links not followed.
using Snapshot = std::map<std::string, Entry>;

// lstat does not follow links, so a link is recorded as itself. An entry that is gone by the time
// of the lstat is skipped, and other kinds of entry keep the type '?'.
Snapshot snapshot(const fs::path& root)
{
    Snapshot entries;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(item.path().c_str(), &st) != 0) continue;
        Entry e{'?', st.st_uid, st.st_gid, st.st_mode & 07777, st.st_nlink, {}};
        if (S_ISREG(st.st_mode)) {
            e.type = 'f';
            e.content = readfile(item.path().string());
        } else if (S_ISDIR(st.st_mode)) {
            e.type = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            e.type = 'l';
            e.content = fs::read_symlink(item.path()).string();
        } else if (S_ISCHR(st.st_mode)) {
            e.type = 'c';
            e.content = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        } else if (S_ISFIFO(st.st_mode)) {
            e.type = 'p';
        } else if (S_ISSOCK(st.st_mode)) {
            e.type = 's';
        }
        // Keys are relative to root, for example "sub/t".
        entries[item.path().lexically_relative(root).string()] = e;
    }
    return entries;
}

enum class Saver { Self, Nobody };
// The table by the tool or by the window's save command, or the array of a
// scan by the tool's --bins.
enum class Via { Tool, Window, ToolArray };

const char* nameof(Via via)
{
    return via == Via::Tool ? "Tool" : via == Via::Window ? "Window" : "ToolArray";
}

void PrintTo(Via via, std::ostream* out) { *out << nameof(via); }

struct Account {
    uid_t uid;
    gid_t gid;
};

// Falls back to 65534 for the uid or the gid when the user or the group cannot be found.
Account nobody()
{
    const passwd* user = ::getpwnam("nobody");
    const group* group = ::getgrnam("nogroup");
    return {user ? user->pw_uid : 65534u, group ? group->gr_gid : 65534u};
}

// The test's folder, in which each case makes its target "t".
struct Place {
    fs::path root;
    fs::path operator/(const char* name) const { return root / name; }
    void file(const char* name, mode_t mode, std::optional<Account> owner = {}) const
    {
        writefile((root / name).string(), {'o', 'l', 'd', '\r', '\n', 0xB2});
        give(name, mode, owner);
    }
    void folder(const char* name, mode_t mode, std::optional<Account> owner = {}) const
    {
        fs::create_directory(root / name);
        give(name, mode, owner);
    }
    // lchown acts on a link itself and not on its target. chmod comes after it, so the mode is the
    // one given even if the change of owner altered it.
    void give(const char* name, mode_t mode, std::optional<Account> owner = {}) const
    {
        if (owner) {
            EXPECT_EQ(::lchown((root / name).c_str(), owner->uid, owner->gid), 0) << name;
        }
        EXPECT_EQ(::chmod((root / name).c_str(), mode), 0) << name;
    }
    void link(const char* to, const char* name) const { fs::create_symlink(to, root / name); }
    void hardlink(const char* to, const char* name) const { fs::create_hard_link(root / to, root / name); }
    // On Linux, major 1 with minor 3 is the null device and with minor 7 the full device; give
    // sets 0666 whatever the umask.
    void device(const char* name, unsigned minornumber) const
    {
        EXPECT_EQ(::mknod((root / name).c_str(), S_IFCHR | 0666, makedev(1, minornumber)), 0) << name;
        give(name, 0666);
    }
    // mkfifo's mode is cut by the umask, so give sets 0666 afterwards.
    void fifo(const char* name) const
    {
        EXPECT_EQ(::mkfifo((root / name).c_str(), 0666), 0);
        give(name, 0666);
    }
    // Binding leaves a socket file at the path, and that file stays after the descriptor is
    // closed.
    void socket(const char* name) const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (root / name).string();
        // The path must leave room for the terminating zero, which the zeroed address already
        // holds.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
};

struct Target {
    // Names the test and the case's folder.
    const char* id;
    Saver saver;
    bool needsroot;  // makes device nodes or gives files to others
    // Builds the case's entries under the Place before the first snapshot.
    std::function<void(const Place&)> make;
    const char* reason;                // empty when the save succeeds
    std::vector<const char*> written;  // the files that get the table; a new one is the saver's
    bool reader = false;               // "t" is a pipe whose reader must get the table
    bool sizelimit = false;            // saved under a file-size limit smaller than the table
    bool output = false;               // the table goes to the saver's own standard output
    const char* mounted = nullptr;     // a file the saver sees mounted on "t", in a mount namespace of its own
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.id; }

const Account Nobody = nobody();
constexpr const char* Denied = "Permission denied";

// In every case that has a reason, written is empty, so a refused save must leave the folder just
// as the first snapshot found it. Names listed in written that already exist must keep their
// inode, owner and mode; the HardLink cases expect the table under both names.
const Target Targets[] = {
    {"NewFile", Saver::Self, false, [](const Place&) {}, "", {"t"}},
    {"NewFileInTheUsersFolder", Saver::Nobody, true, [](const Place& p) { p.give(".", 0755, Nobody); }, "", {"t"}},
    {"OwnFile", Saver::Self, false, [](const Place& p) { p.file("t", 0640); }, "", {"t"}},
    {"OwnFileOfTheUser", Saver::Nobody, true, [](const Place& p) { p.give(".", 0755, Nobody), p.file("t", 0600, Nobody); },
     "", {"t"}},
    {"UsersFileSavedByRootStaysTheUsers", Saver::Self, true, [](const Place& p) { p.file("t", 0600, Nobody); }, "",
     {"t"}},
    {"ReadOnlyFileOfTheUser", Saver::Nobody, true, [](const Place& p) { p.give(".", 0755, Nobody), p.file("t", 0444, Nobody); },
     Denied, {}},
    {"RootsFileInTheUsersFolder", Saver::Nobody, true, [](const Place& p) { p.give(".", 0755, Nobody), p.file("t", 0644); },
     Denied, {}},
    {"RootsWritableFileInTheUsersFolder", Saver::Nobody, true,
     [](const Place& p) { p.give(".", 0755, Nobody), p.file("t", 0666); }, "", {"t"}},
    {"UsersFileInAFolderTheUserMayNotWrite", Saver::Nobody, true,
     [](const Place& p) { p.folder("sub", 0755), p.file("sub/t", 0644, Nobody), p.link("sub/t", "t"); }, "", {"sub/t"}},
    {"RootsWritableFileInAStickyFolder", Saver::Nobody, true,
     [](const Place& p) { p.folder("sub", 01777), p.file("sub/t", 0666), p.link("sub/t", "t"); }, "", {"sub/t"}},
    {"UsersFileInAStickyFolder", Saver::Nobody, true,
     [](const Place& p) { p.folder("sub", 01777), p.file("sub/t", 0640, Nobody), p.link("sub/t", "t"); }, "", {"sub/t"}},
    {"HardLink", Saver::Self, false, [](const Place& p) { p.file("t", 0644), p.hardlink("t", "u"); }, "", {"t", "u"}},
    {"HardLinkOfTheUser", Saver::Nobody, true,
     [](const Place& p) { p.give(".", 0755, Nobody), p.file("t", 0644, Nobody), p.hardlink("t", "u"); }, "", {"t", "u"}},
    {"LinkToAFile", Saver::Self, false, [](const Place& p) { p.file("real", 0644), p.link("real", "t"); }, "", {"real"}},
    {"LinkToAFileInAnotherFolder", Saver::Self, false,
     [](const Place& p) { p.folder("sub", 0755), p.file("sub/real", 0600), p.link("sub/real", "t"); }, "", {"sub/real"}},
    {"DanglingLink", Saver::Self, false, [](const Place& p) { p.link("real", "t"); }, "", {"real"}},
    {"LoopingLink", Saver::Self, false, [](const Place& p) { p.link("t2", "t"), p.link("t", "t2"); },
     "Too many levels of symbolic links", {}},
    {"LinkIntoAMissingFolder", Saver::Self, false, [](const Place& p) { p.link("none/real", "t"); },
     "No such file or directory", {}},
    {"Folder", Saver::Self, false, [](const Place& p) { p.folder("t", 0755); }, "it is a folder", {}},
    {"NullDevice", Saver::Self, true, [](const Place& p) { p.device("t", 3); }, "", {}},
    {"NullDeviceByTheUser", Saver::Nobody, true, [](const Place& p) { p.device("t", 3); }, "", {}},
    {"FullDevice", Saver::Self, true, [](const Place& p) { p.device("t", 7); }, "No space left on device", {}},
    {"PipeWithAReader", Saver::Self, false, [](const Place& p) { p.fifo("t"); }, "", {}, true},
    {"PipeWithAReaderByTheUser", Saver::Nobody, true, [](const Place& p) { p.fifo("t"); }, "", {}, true},
    {"PipeWithoutAReader", Saver::Self, false, [](const Place& p) { p.fifo("t"); }, "no program reads", {}},
    {"LinkToOwnStandardOutput", Saver::Self, false, [](const Place& p) { p.link("/proc/self/fd/1", "t"); }, "", {},
     false, false, true},
    {"FileMountedOnItsName", Saver::Self, true, [](const Place& p) { p.file("src", 0644), p.file("t", 0644); }, "",
     {"src"}, false, false, false, "src"},
    {"Socket", Saver::Self, false, [](const Place& p) { p.socket("t"); }, "socket", {}},
    {"HardLinkOfTheRecording", Saver::Self, false, [](const Place& p) { p.hardlink("rec.wav", "t"); },
     "would destroy", {}},
    {"LinkToTheRecording", Saver::Self, false, [](const Place& p) { p.link("rec.wav", "t"); }, "would destroy", {}},
    {"FileOverTheSizeLimit", Saver::Self, false, [](const Place& p) { p.file("t", 0644); }, "File too large", {}, false,
     true},
    {"NewFileOverTheSizeLimit", Saver::Self, false, [](const Place&) {}, "File too large", {}, false, true},
    {"HardLinkOverTheSizeLimit", Saver::Self, false, [](const Place& p) { p.file("t", 0644), p.hardlink("t", "u"); },
     "File too large", {}, false, true},
};

// Reads the pipe at path until its writer closes it, for at most 30 s.
std::future<std::string> readpipe(const fs::path& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer, because the test thread must go on to
    // start the saver.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    return std::async(std::launch::async, [fd] {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // With a failed open the loop is skipped and an empty string returned.
        while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, 100);
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            // read returns 0 both before any writer has opened and after the last one closes, so 0
            // only counts as the end once some data has arrived.
            if (n == 0 && !got.empty()) break;  // the writer is done
            if (n == 0) ::usleep(10000);        // no writer yet
        }
        ::close(fd);
        return got;
    });
}

struct Outcome {
    int status;  // the exit status, or -1 when ended by a signal
    std::string output;
};

// Runs body in a child process under the given limit, with its output
// collected, and waits for it; the child has at most 60 s.
Outcome inchild(std::optional<rlim_t> sizelimit, const std::function<void()>& body)
{
    // The child's standard output and standard error share one pipe, so output holds both in the
    // order they were written.
    int out[2];
    if (::pipe(out) != 0) return {-1, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::alarm(60);
        if (sizelimit) {
            // Soft and hard limits are both set, so the saver cannot raise the limit again.
            const rlimit limit{*sizelimit, *sizelimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // body is meant to exec or _exit; if it returns, the child ends with 127.
        body();
        ::_exit(127);
    }
    ::close(out[1]);
    Outcome outcome{-1, {}};
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) outcome.output.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// In a child: a mount namespace of its own, in which source is mounted on target.
void mountinchild(const fs::path& source, const fs::path& target)
{
    // A recursively private / keeps the bind mount out of the parent's namespace; 125 marks a
    // failed setup.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        ::_exit(125);
}

bool canmountinchild()
{
    // The probe runs in a child so that the test process keeps its own mount namespace.
    return inchild({}, [] { ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1); }).status == 0;
}

class SaveTargets : public ::testing::TestWithParam<std::tuple<Target, Via>> {
protected:
    void SetUp() override
    {
        const auto& [target, via] = GetParam();
        // Nobody cases need root in order to change identity.
        if ((target.needsroot || target.saver == Saver::Nobody) && ::geteuid() != 0)
            GTEST_SKIP() << "needs root, to make device nodes, give files to others or save as nobody";
        if (target.mounted && !canmountinchild()) GTEST_SKIP() << "needs a mount namespace of its own";
        place.root = fs::temp_directory_path() /
                     ("belvik_targets_" + std::string(target.id) + "_" + nameof(via) + "_" + std::to_string(::getpid()));
        fs::remove_all(place.root);
        fs::create_directories(place.root);
        ::chmod(place.root.c_str(), 0755);
        recording = (place / "rec.wav").string();
        // Readable by all (0644), so saves run as nobody can still read the recording.
        writefile(recording, canonicalwav(randomwalk(3000, 5)));
        ::chmod(recording.c_str(), 0644);
        RecordingRequests ui;
        ASSERT_TRUE(loadwav(state, ui, recording));
        ASSERT_TRUE(computefft(state, ui));
        // This is what a save by the tool or the window must write.
        content = savetext(state);
        if (via == Via::ToolArray) {
            // Beside the test's folder, open to any saver like /tmp: the scan's
            // lines, and the array as saved to a new file, which every target
            // that takes it must get.
            aside = place.root.string() + "_aside";
            fs::remove_all(aside);
            fs::create_directories(aside);
            ::chmod(aside.c_str(), 01777);
            const std::string reference = (aside / "reference.npy").string();
            ASSERT_EQ(inchild({}, [&] {
                          ::execl(BELVIK_RATIO, BELVIK_RATIO, "--scan", "--bins", reference.c_str(), "-o",
                                  (aside / "reference.txt").c_str(), recording.c_str(), nullptr);
                      }).status,
                      0);
            content = readfile(reference);
            // The array must be larger than 128 bytes.
            ASSERT_GT(content.size(), 128u);
        }
    }
    void TearDown() override
    {
        // The error_code overloads keep cleanup from throwing.
        std::error_code ec;
        if (!aside.empty()) fs::remove_all(aside, ec);
        if (place.root.empty()) return;
        for (const auto& item : fs::recursive_directory_iterator(place.root, ec))
            if (item.symlink_status(ec).type() == fs::file_type::directory) ::chmod(item.path().c_str(), 0755);
        fs::remove_all(place.root, ec);
    }

    // Saves the table (or the array) onto "t" as the case's saver.
    Outcome save(const Target& target, Via via) const
    {
        const std::string t = (place / "t").string();
        const bool asnobody = target.saver == Saver::Nobody;
        // 1000 bytes is below the size of the table.
        const auto limit = target.sizelimit ? std::optional<rlim_t>(1000) : std::nullopt;
        if (via != Via::Window) {
            // Only the ToolArray arguments use this path.
            const std::string lines = (aside / "lines.txt").string();
            std::vector<const char*> args{BELVIK_RATIO, "-o", t.c_str(), recording.c_str()};
            if (via == Via::ToolArray) args = {BELVIK_RATIO, "--scan", "--bins", t.c_str(), "-o", lines.c_str(), recording.c_str()};
            // setpriv goes first so that execv runs it and it drops to nobody before starting the
            // tool.
            if (asnobody) args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
            args.push_back(nullptr);
            return inchild(limit, [&] {
                // The mount happens before the exec, while the child still has root.
                if (target.mounted) mountinchild(place / target.mounted, t);
                ::execv(args[0], const_cast<char* const*>(args.data()));
            });
        }
        // Taken in the parent, before any mount or change of identity, and passed to savet; the
        // cases that link t to the recording expect "would destroy".
        const auto identity = fileidentity(recording);
        return inchild(limit, [&] {
            if (target.mounted) mountinchild(place / target.mounted, t);
            // Groups, then the gid, then the uid: once the uid is nobody the process may no longer
            // change its groups or gid.
            if (asnobody && (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody.gid, Nobody.gid, Nobody.gid) != 0 ||
                             ::setresuid(Nobody.uid, Nobody.uid, Nobody.uid) != 0))
                ::_exit(126);
            const Status saved = savet(state, t, identity);
            // The reason goes to standard error, which is the collecting pipe, so a successful
            // save must print nothing.
            std::fputs(saved.reason().c_str(), stderr);
            ::_exit(saved ? 0 : 4);
        });
    }

    Place place;
    fs::path aside;
    std::string recording;
    AnalysisState state;
    std::string content;  // what the save puts into the files it writes
};

TEST_P(SaveTargets, LeaveTheFolderAsExpected)
{
    const auto& [target, via] = GetParam();
    target.make(place);
    const Snapshot before = snapshot(place.root);
    std::optional<std::future<std::string>> reader;
    // The reader is opened before the save, so the saver's open of the pipe finds a reader.
    if (target.reader) reader = readpipe(place / "t");

    const Outcome outcome = save(target, via);

    const std::string& table = content;
    if (*target.reason) {
        // Status 4 is what the window's save exits with on failure, and the tool is held to the
        // same status.
        EXPECT_EQ(outcome.status, 4) << outcome.output;
        EXPECT_NE(outcome.output.find(target.reason), std::string::npos) << outcome.output;
    } else {
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        // Only LinkToOwnStandardOutput expects output: t links to /proc/self/fd/1, which in the
        // child is the collecting pipe.
        EXPECT_EQ(outcome.output, target.output ? table : "");
    }
    Snapshot expected = before;
    const Account saver = target.saver == Saver::Nobody ? Nobody : Account{::geteuid(), ::getegid()};
    // The umask can only be read by setting it, so it is put back at once; with umask 022 new
    // files are expected as 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A name that already exists keeps owner, mode and link count and gets only the new content; a
    // new name becomes a file of the saver's with one link.
    for (const char* name : target.written) {
        auto there = expected.find(name);
        if (there != expected.end())
            there->second.content = table;
        else
            expected[name] = Entry{'f', saver.uid, saver.gid, static_cast<mode_t>(0666 & ~mask), 1, table};
    }
    EXPECT_EQ(snapshot(place.root), expected);
    if (reader) {
        EXPECT_EQ(reader->get(), table);
    }
}

// With an empty prefix, each case is named by id and route, for example HardLink_Window.
INSTANTIATE_TEST_SUITE_P(, SaveTargets,
                         ::testing::Combine(::testing::ValuesIn(Targets),
                                            ::testing::Values(Via::Tool, Via::Window, Via::ToolArray)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).id) + "_" + nameof(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace belvik
