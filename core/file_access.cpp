#include "file_access.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace belvik {

namespace fs = std::filesystem;

bool MemorySource::read(std::uint64_t offset, void* dst, std::size_t n, std::string& reason)
{
    if (offset > bytes_.size() || n > bytes_.size() - offset) {
        reason = "unexpected end of data";
        return false;
    }
    if (n > 0) std::memcpy(dst, bytes_.data() + offset, n);
    return true;
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string& reason)
{
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec) {
        reason = ec.message();
        return nullptr;
    }
    if (fs::is_directory(status)) {
        reason = "it is a folder";
        return nullptr;
    }
    if (!fs::is_regular_file(status)) {
        reason = "it is not a regular file";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        reason = std::strerror(errno);
        return nullptr;
    }
    // The size as the open file sees it, not as the path did a moment ago.
    if (std::fseek(file, 0, SEEK_END) != 0) {
        reason = std::strerror(errno);
        std::fclose(file);
        return nullptr;
    }
    long end = std::ftell(file);
    if (end < 0) {
        reason = std::strerror(errno);
        std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(file, static_cast<std::uint64_t>(end)));
}

FileSource::~FileSource() { std::fclose(file_); }

bool FileSource::read(std::uint64_t offset, void* dst, std::size_t n, std::string& reason)
{
    if (offset > size_ || n > size_ - offset) {
        reason = "unexpected end of file";
        return false;
    }
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    errno = 0;
    if (std::fread(dst, 1, n, file_) != n) {
        reason = std::ferror(file_) && errno != 0 ? std::strerror(errno) : "unexpected end of file";
        std::clearerr(file_);
        return false;
    }
    return true;
}

}  // namespace belvik
