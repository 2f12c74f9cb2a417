// A folder of the fuzz process's own under the temporary folder, for the decoders that read
// only from a path: `put` writes the input there under a given name, so the reader meets it as
// it meets a user's file. The folder is removed when the process ends normally.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace zandrel_vocrest_fuzz {

class ScratchFolder {
public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("zandrel-vocrest-fuzz-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Writes `bytes` as the whole file `name` in the folder and gives its path.
    std::filesystem::path put(std::string_view name, std::span<const std::uint8_t> bytes) const {
        std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    /// Removes everything in the folder, keeping the folder.
    void clear() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

private:
    std::filesystem::path path_;
};

/// The one folder of the process.
inline const ScratchFolder& scratch() {
    static const ScratchFolder folder;
    return folder;
}

/// The input as text (any bytes; the decoders check UTF-8 themselves).
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace zandrel_vocrest_fuzz
