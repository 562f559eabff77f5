// Reading a recording from a file or from memory, and replacing a file
// without ever leaving it half written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace belvik {

// Random access to the bytes of one input.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly n bytes at offset into dst; a failure carries the system's reason.
    virtual Status read(std::uint64_t offset, void* dst, std::size_t n) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Status read(std::uint64_t offset, void* dst, std::size_t n) override;

private:
    std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
public:
    // Opens a regular file for reading.
    static Result<std::unique_ptr<FileSource>> open(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t size() const override { return size_; }
    Status read(std::uint64_t offset, void* dst, std::size_t n) override;

private:
    FileSource(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
    std::FILE* file_;
    std::uint64_t size_;
};

// The input of a load: a regular file read in place, or, for a pipe or a
// file whose size the system gives as 0 (as for files of /proc), its whole
// content read into memory first.
Result<std::unique_ptr<ByteSource>> openinput(const std::string& path);

struct SaveResult {
    bool ok = true;
    std::string reason;  // the system's reason when !ok
};

// Writes one block to a stream, as std::fwrite does; a seam for tests that
// make a write fail half-way.
using BlockWriter = std::function<std::size_t(const char* data, std::size_t n, std::FILE* file)>;

// Replaces the file at path with content: writes a temporary file in the
// same folder and renames it into place only once everything is written and
// flushed, so that a failure leaves an existing file as it was and no
// temporary file behind.
SaveResult replacefile(const std::string& path, std::string_view content, const BlockWriter& writer = {});

}  // namespace belvik
