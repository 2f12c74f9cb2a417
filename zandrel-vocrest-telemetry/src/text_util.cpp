#include "text_util.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zandrel_vocrest_telemetry::text_util {

std::optional<std::string> read_file(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) return std::nullopt;
    if (std::filesystem::is_directory(status)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return std::nullopt;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        error = std::make_error_code(std::errc::io_error);
        return std::nullopt;
    }
    return std::move(content).str();
}

}  // namespace zandrel_vocrest_telemetry::text_util
