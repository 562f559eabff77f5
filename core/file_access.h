// Reading a recording from a file or from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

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

}  // namespace belvik
