// Reading a recording from a file, a stream or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "result.h"

namespace belvik {

// Bytes of a file mapped read-only in place of a copy. Should the file be cut
// short while they are in use, what is gone reads as zeros instead of ending
// the program with a bus error, and intact() says so.
class MappedBytes {
public:
    MappedBytes(MappedBytes&& other) noexcept;
    MappedBytes& operator=(MappedBytes&& other) noexcept;
    ~MappedBytes();

    const std::uint8_t* data() const { return start_; }
    std::size_t size() const { return size_; }
    // False once any of the bytes was found gone from the file.
    bool intact() const;

private:
    friend class FileSource;
    MappedBytes(void* base, std::size_t length, const std::uint8_t* start, std::size_t size, int slot)
        : base_(base), length_(length), start_(start), size_(size), slot_(slot)
    {
    }
    void release() noexcept;

    void* base_ = nullptr;
    std::size_t length_ = 0;  // of the mapping, from a page boundary
    const std::uint8_t* start_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;  // where the bus error handler finds it
};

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
    // The n bytes at offset mapped in place, where the input can be.
    virtual std::optional<MappedBytes> map(std::uint64_t /*offset*/, std::size_t /*n*/) { return std::nullopt; }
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
    std::optional<MappedBytes> map(std::uint64_t offset, std::size_t n) override;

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
