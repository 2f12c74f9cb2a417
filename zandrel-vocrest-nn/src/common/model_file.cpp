// Model file lookup: a folder the user names, then the installed data folder.

#include "zandrel_vocrest_nn/model_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace zandrel_vocrest_nn {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_text(std::string_view s) {
    // Each turn of the loop decodes one character: the lead byte gives the number of continuation
    // bytes and the top bits of the value.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        std::uint32_t value;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            value = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            value = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        // The remaining count includes the lead byte, so it must exceed `extra`. A three-byte lead
        // with just one byte after it leaves 2, which is not more than 2, and fails before any
        // read past the end.
        if (s.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            value = (value << 6) | (d & 0x3f);
        }
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // The table is indexed by the number of continuation bytes. The pair C0 80 decodes to 0,
        // below the 0x80 minimum for two bytes, and is refused as overlong; ED A0 80 decodes to
        // 0xD800, a surrogate.
        if (value < smallest[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

// Follows the Linux link to the running program and returns an empty path when it cannot be read.
std::filesystem::path executable_folder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty() || !exe.has_parent_path()) return {};
    return exe.parent_path();
}

// Goes up one level from the program's folder: /opt/app/bin/tool leads to
// /opt/app/share/zandrel-vocrest/models.
std::filesystem::path installed_models_folder() {
    const auto folder = executable_folder();
    if (folder.empty() || !folder.has_parent_path()) return {};
    return folder.parent_path() / "share" / "zandrel-vocrest" / "models";
}

// A path from the location's own variable wins and is returned without checking that the file
// exists. The folder variable counts only if the file is there; otherwise the search falls through
// to the installed folder, whose path is also returned unchecked.
std::filesystem::path find_model_file(const ModelLocation& location, bool use_env) {
    if (use_env && !location.env_var.empty()) {
        const char* value = std::getenv(location.env_var.c_str());
        if (value && is_valid_text(value)) return std::filesystem::path(value);
    }
    if (const char* named = std::getenv(std::string(models_folder_variable).c_str());
        named != nullptr && *named != '\0' && is_valid_text(named)) {
        const auto candidate = std::filesystem::path(named) / location.relative_path;
        // With an error code the check reports false on failure and does not throw.
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    const auto installed = installed_models_folder();
    return installed.empty() ? installed : installed / location.relative_path;
}

}  // namespace zandrel_vocrest_nn
