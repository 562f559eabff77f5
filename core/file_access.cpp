#include "file_access.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace belvik {

namespace fs = std::filesystem;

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
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Failure{std::strerror(errno)};
    // The size as the open file sees it, not as the path did a moment ago.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        Failure failure{std::strerror(errno)};
        std::fclose(file);
        return failure;
    }
    const auto end = ftello(file);
    if (end < 0) {
        Failure failure{std::strerror(errno)};
        std::fclose(file);
        return failure;
    }
    return std::unique_ptr<FileSource>(new FileSource(file, static_cast<std::uint64_t>(end)));
}

FileSource::~FileSource() { std::fclose(file_); }

namespace {

// Bytes read from a stream, kept in memory.
class BufferSource final : public ByteSource {
public:
    explicit BufferSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), view_(bytes_) {}
    std::uint64_t size() const override { return view_.size(); }
    Status read(std::uint64_t offset, void* dst, std::size_t n) override { return view_.read(offset, dst, n); }

private:
    std::vector<std::uint8_t> bytes_;
    MemorySource view_;
};

Result<std::unique_ptr<ByteSource>> readstream(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Failure{std::strerror(errno)};
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t Block = std::size_t{1} << 20;
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(had + Block);
        const std::size_t got = std::fread(bytes.data() + had, 1, Block, file);
        bytes.resize(had + got);
        if (got < Block) break;
    }
    const bool failed = std::ferror(file);
    const int error = errno;
    std::fclose(file);
    if (failed) return Failure{std::strerror(error)};
    bytes.shrink_to_fit();
    return std::unique_ptr<ByteSource>(new BufferSource(std::move(bytes)));
}

}  // namespace

Result<std::unique_ptr<ByteSource>> openinput(const std::string& path)
{
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && fs::is_fifo(status)) return readstream(path);
    auto file = FileSource::open(path);
    if (!file) return Failure{file.reason()};
    if ((*file)->size() == 0) {
        file = Failure{};  // closed before the stream is opened
        return readstream(path);
    }
    return std::unique_ptr<ByteSource>(std::move(*file));
}

Status FileSource::read(std::uint64_t offset, void* dst, std::size_t n)
{
    if (offset > size_ || n > size_ - offset) return Failure{"unexpected end of file"};
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return Failure{std::strerror(errno)};
    errno = 0;
    if (std::fread(dst, 1, n, file_) != n) {
        Failure failure{std::ferror(file_) && errno != 0 ? std::strerror(errno) : "unexpected end of file"};
        std::clearerr(file_);
        return failure;
    }
    return {};
}

}  // namespace belvik
