// Reading a recording from a file, a stream or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "result.h"

namespace belvik {

// The bytes of one input.
class ByteSource {
public:
    // The size of a stream before its end has been read.
    static constexpr std::uint64_t Unknown = ~std::uint64_t{0};

    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly n bytes at offset into dst; a failure carries the system's reason.
    virtual Status read(std::uint64_t offset, void* dst, std::size_t n) = 0;
    // Reads up to n bytes at offset: fewer only at the end of the input.
    virtual Result<std::size_t> readsome(std::uint64_t offset, void* dst, std::size_t n);
    // A stream (a pipe, a FIFO, a file the system gives no size for) is read
    // once, forwards, as its bytes come; only its first bytes are kept.
    virtual bool stream() const { return false; }
    // Whether read may be called from two threads at once.
    virtual bool concurrent() const { return false; }
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Status read(std::uint64_t offset, void* dst, std::size_t n) override;
    bool concurrent() const override { return true; }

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
    bool concurrent() const override { return true; }

private:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

// How long opening a pipe waits for a program to write to it.
inline constexpr int PipeWriterSeconds = 10;

// The input of a load: a regular file read in place; a pipe, a FIFO or a
// file whose size the system gives as 0 (as for files of /proc), as a
// stream. A FIFO that no program opens for writing within
// PipeWriterSeconds is refused rather than waited for.
Result<std::unique_ptr<ByteSource>> openinput(const std::string& path);

}  // namespace belvik
