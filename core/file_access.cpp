#include "file_access.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace belvik {

namespace fs = std::filesystem;

namespace {

// The mappings in use, where the bus error handler can find them without a
// lock or an allocation.
struct Watched {
    enum State : int { Free, Taking, Used };
    std::atomic<int> state{Free};
    std::uintptr_t begin = 0, end = 0;
    std::atomic<bool> cut{false};
};
constexpr int WatchedCount = 64;
Watched watched[WatchedCount];
struct sigaction beforeus {};
std::uintptr_t pagebytes = 4096;

// A page of a mapped file that is no longer there: in a mapping of ours,
// zeros from there to its end, so that the access is done again and reads
// them; elsewhere, whatever was done before.
void onbuserror(int signal, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code == BUS_ADRERR)
        for (Watched& w : watched) {
            if (w.state.load(std::memory_order_acquire) != Watched::Used || at < w.begin || at >= w.end) continue;
            const std::uintptr_t page = at / pagebytes * pagebytes;
            // mmap is a plain system call here, safe in a handler in practice.
            if (mmap(reinterpret_cast<void*>(page), w.end - page, PROT_READ,
                     MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
                w.cut.store(true, std::memory_order_relaxed);
                return;
            }
        }
    if ((beforeus.sa_flags & SA_SIGINFO) != 0 && beforeus.sa_sigaction != nullptr) {
        beforeus.sa_sigaction(signal, info, context);
    } else if (beforeus.sa_handler != SIG_DFL && beforeus.sa_handler != SIG_IGN) {
        beforeus.sa_handler(signal);
    } else if (beforeus.sa_handler != SIG_IGN || info->si_code > 0) {
        // As it would have ended the program: a fault by the access, done
        // again on return; a signal sent, by sending it again.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &standard, nullptr);
        if (info->si_code <= 0) raise(signal);
    }
}

bool watchbuserrors()
{
    static const bool installed = [] {
        pagebytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction ours {};
        ours.sa_sigaction = &onbuserror;
        ours.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&ours.sa_mask);
        return sigaction(SIGBUS, &ours, &beforeus) == 0;
    }();
    return installed;
}

// A slot for [begin, end), or -1 when all are taken.
int watch(std::uintptr_t begin, std::uintptr_t end)
{
    for (int i = 0; i < WatchedCount; ++i) {
        int free = Watched::Free;
        if (!watched[i].state.compare_exchange_strong(free, Watched::Taking, std::memory_order_acquire)) continue;
        watched[i].begin = begin;
        watched[i].end = end;
        watched[i].cut.store(false, std::memory_order_relaxed);
        watched[i].state.store(Watched::Used, std::memory_order_release);
        return i;
    }
    return -1;
}

}  // namespace

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(std::exchange(other.length_, 0)),
      start_(std::exchange(other.start_, nullptr)), size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1))
{
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept
{
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
        length_ = std::exchange(other.length_, 0);
        start_ = std::exchange(other.start_, nullptr);
        size_ = std::exchange(other.size_, 0);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

MappedBytes::~MappedBytes() { release(); }

bool MappedBytes::intact() const { return slot_ < 0 || !watched[slot_].cut.load(std::memory_order_relaxed); }

void MappedBytes::release() noexcept
{
    if (base_ == nullptr) return;
    // Out of the handler's sight before the pages go.
    watched[slot_].state.store(Watched::Free, std::memory_order_release);
    munmap(base_, length_);
    base_ = nullptr;
    slot_ = -1;
}

Result<std::size_t> ByteSource::readsome(std::uint64_t offset, void* dst, std::size_t n)
{
    const std::uint64_t total = size();
    const std::size_t there = offset >= total ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, total - offset));
    if (there > 0)
        if (Status read = this->read(offset, dst, there); !read) return read.failure();
    return there;
}

Status MemorySource::read(std::uint64_t offset, void* dst, std::size_t n)
{
    if (offset > bytes_.size() || n > bytes_.size() - offset) return Failure{"unexpected end of data"};
    if (n > 0) std::memcpy(dst, bytes_.data() + offset, n);
    return {};
}

Result<std::unique_ptr<FileSource>> FileSource::open(const std::string& path)
{
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec) return Failure{ec.message()};
    if (fs::is_directory(status)) return Failure{"it is a folder"};
    if (!fs::is_regular_file(status)) return Failure{"it is not a regular file"};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure{std::strerror(errno)};
    // The size as the open file sees it, not as the path did a moment ago.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        Failure failure{std::strerror(errno)};
        ::close(fd);
        return failure;
    }
    return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<std::uint64_t>(opened.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

Status FileSource::read(std::uint64_t offset, void* dst, std::size_t n)
{
    if (offset > size_ || n > size_ - offset) return Failure{"unexpected end of file"};
    auto* out = static_cast<std::uint8_t*>(dst);
    for (std::size_t done = 0; done < n;) {
        const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return Failure{std::strerror(errno)};
        }
        if (got == 0) return Failure{"unexpected end of file"};
        done += static_cast<std::size_t>(got);
    }
    return {};
}

std::optional<MappedBytes> FileSource::map(std::uint64_t offset, std::size_t n)
{
    if (n == 0 || offset > size_ || n > size_ - offset || !watchbuserrors()) return std::nullopt;
    const std::uint64_t from = offset / pagebytes * pagebytes;
    const auto length = static_cast<std::size_t>(offset - from + n);
    // Private, so that nothing done here could reach the file; populated at
    // once, which costs far less than faulting the pages in one by one.
    void* base = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, static_cast<off_t>(from));
    if (base == MAP_FAILED) return std::nullopt;
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    const int slot = watch(begin, begin + length);
    if (slot < 0) {
        munmap(base, length);
        return std::nullopt;
    }
    return MappedBytes(base, length, static_cast<const std::uint8_t*>(base) + (offset - from), n, slot);
}

namespace {

// A stream read as its bytes come. Its first bytes, where the header lies,
// are kept so that the header can be read in any order; beyond them only
// what is asked for is read, straight to where it goes, so that memory stays
// bounded however long the stream is.
class StreamSource final : public ByteSource {
public:
    explicit StreamSource(int fd) : fd_(fd) {}
    ~StreamSource() override { ::close(fd_); }
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    std::uint64_t size() const override { return ended_ ? position_ : Unknown; }
    bool stream() const override { return true; }

    Status read(std::uint64_t offset, void* dst, std::size_t n) override
    {
        const Result<std::size_t> got = readsome(offset, dst, n);
        if (!got) return got.failure();
        if (*got < n) return Failure{"unexpected end of data"};
        return {};
    }

    Result<std::size_t> readsome(std::uint64_t offset, void* dst, std::size_t n) override
    {
        if (offset < base_) return Failure{"a stream cannot be read backwards"};
        auto* out = static_cast<std::uint8_t*>(dst);
        std::size_t done = 0;
        // What is kept already.
        if (offset < position_) {
            done = static_cast<std::size_t>(std::min<std::uint64_t>(n, position_ - offset));
            std::memcpy(out, kept_.data() + (offset - base_), done);
        }
        // Passed over up to the offset.
        while (position_ < offset && !ended_) {
            std::uint8_t scratch[1 << 16];
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, offset - position_));
            const Result<std::size_t> got = take(scratch, want);
            if (!got) return got.failure();
            keep(scratch, *got);
        }
        if (done == n || ended_) return done;
        // The rest: kept while it is part of the first bytes, else straight out.
        const std::size_t rest = n - done;
        const Result<std::size_t> got = take(out + done, rest);
        if (!got) return got.failure();
        keep(out + done, *got);
        return done + *got;
    }

private:
    static constexpr std::size_t Keep = std::size_t{1} << 20;

    // Reads up to n bytes; fewer only at the end.
    Result<std::size_t> take(std::uint8_t* dst, std::size_t n)
    {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd_, dst + got, n - got);
            if (r < 0) {
                if (errno == EINTR) continue;
                return Failure{std::strerror(errno)};
            }
            if (r == 0) {
                ended_ = true;
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        return got;
    }

    void keep(const std::uint8_t* bytes, std::size_t n)
    {
        if (kept_.size() + n <= Keep && base_ == 0) {
            kept_.insert(kept_.end(), bytes, bytes + n);
        } else {
            std::vector<std::uint8_t>().swap(kept_);
            base_ = position_ + n;
        }
        position_ += n;
    }

    int fd_;
    std::vector<std::uint8_t> kept_;  // bytes base_ .. position_ - 1
    std::uint64_t base_ = 0;
    std::uint64_t position_ = 0;  // bytes taken from the stream
    bool ended_ = false;
};

// Opens a stream without waiting for ever for a FIFO's writer.
Result<std::unique_ptr<ByteSource>> openstream(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Failure{std::strerror(errno)};
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
        pollfd waiting{fd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(PipeWriterSeconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (ready > 0) break;
            if (ready < 0 && errno == EINTR) continue;
            ::close(fd);
            if (ready < 0) return Failure{std::strerror(errno)};
            return Failure{"it is a pipe that no program writes to"};
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<ByteSource>(new StreamSource(fd));
}

}  // namespace

Result<std::unique_ptr<ByteSource>> openinput(const std::string& path)
{
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && fs::is_fifo(status)) return openstream(path);
    auto file = FileSource::open(path);
    if (!file) return Failure{file.reason()};
    if ((*file)->size() == 0) {
        file = Failure{};  // closed before the stream is opened
        return openstream(path);
    }
    return std::unique_ptr<ByteSource>(std::move(*file));
}

}  // namespace belvik
