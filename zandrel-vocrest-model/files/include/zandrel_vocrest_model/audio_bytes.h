// Byte sources that the audio readers pull from: a file on disk or bytes in memory.
// Internal to the audio loaders; the fuzz targets feed the readers through the memory form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace zandrel_vocrest_model::audio_bytes {

/// A readable, seekable run of bytes. Failures carry the system's error text.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    /// Reads up to `out.size()` bytes; returns how many were read (0 at the end), or -1 on a
    /// read failure, whose text is then in `error()`.
    virtual std::ptrdiff_t read(std::span<std::uint8_t> out) = 0;
    /// Moves the read position to `offset` bytes from the start; false when that fails.
    virtual bool seek(std::uint64_t offset) = 0;
    virtual std::uint64_t position() const = 0;
    /// Total length in bytes, or -1 when unknown.
    virtual std::int64_t size() const = 0;
    virtual std::string error() const = 0;
};

/// A file opened for reading. `open` fails with the system's error text.
class FileSource final : public ByteSource {
public:
    ~FileSource() override;
    bool open(const std::filesystem::path& path);
    std::ptrdiff_t read(std::span<std::uint8_t> out) override;
    bool seek(std::uint64_t offset) override;
    std::uint64_t position() const override { return position_; }
    std::int64_t size() const override { return size_; }
    std::string error() const override { return error_; }

private:
    std::FILE* file_ = nullptr;
    std::uint64_t position_ = 0;
    std::int64_t size_ = -1;
    std::string error_;
};

/// Bytes held by the caller, who keeps them alive while the source is used.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(std::span<std::uint8_t> out) override;
    bool seek(std::uint64_t offset) override;
    std::uint64_t position() const override { return position_; }
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::string error() const override { return {}; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

/// The system's text for an errno value ("No such file or directory").
std::string system_text(int error_number);

}  // namespace zandrel_vocrest_model::audio_bytes
