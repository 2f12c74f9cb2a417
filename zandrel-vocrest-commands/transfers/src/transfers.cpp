/*
 * Builds a listing from two directions: the folder is scanned for files with a take's name, each
 * checked against the takes the document names, and then the document's takes are checked for
 * files that are gone. Both results go into one list, sorted at the end. Existing takes outside
 * the folder are therefore not listed.
 */
#include "zandrel_vocrest_commands/transfers.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include "zandrel_vocrest_commands/user_paths.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_commands::transfers {

namespace fs = std::filesystem;

namespace {

// 13 is the length of "transfer-" plus ".wav", so "transfer-.wav" with nothing between still
// passes. The comparison is case-sensitive.
bool is_take_name(const std::string& name) {
    return zandrel_vocrest_math::text::is_utf8(name) && name.size() >= 13 && name.starts_with("transfer-") && name.ends_with(".wav");
}

bool same_file(const fs::path& a, const fs::path& b) {
    // Comparing part by part settles equal spellings without touching the disk. Otherwise both
    // paths are resolved through symbolic links, and a path that can't be resolved matches
    // nothing.
    if (std::equal(a.begin(), a.end(), b.begin(), b.end())) return true;
    std::error_code error_a;
    std::error_code error_b;
    const fs::path ca = fs::canonical(a, error_a);
    const fs::path cb = fs::canonical(b, error_b);
    return !error_a && !error_b && std::equal(ca.begin(), ca.end(), cb.begin(), cb.end());
}

// Orders by path component, not by the whole string: "/a/b" comes before "/a-b", though '-' sorts
// before '/' as a character.
bool path_less(const fs::path& a, const fs::path& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

}  // namespace

fs::path default_transfer_dir() { return zandrel_vocrest_commands::user_paths::transfers_folder(); }

fs::path transfer_dir(const zandrel_vocrest_model::Document& document) {
    if (document.prefs.transfer_path) return fs::path(*document.prefs.transfer_path);
    return default_transfer_dir();
}

std::vector<TransferFile> transfer_files(const zandrel_vocrest_model::Document& document) {
    std::vector<fs::path> takes;
    // Having a host start is what makes a source a take, and a start of 0 counts.
    for (const auto& source : document.sources)
        if (source.transfer_host_start) takes.emplace_back(source.path);
    std::vector<TransferFile> files;
    const fs::path folder = transfer_dir(document);
    std::error_code error;
    // The error-code form doesn't throw for a folder that can't be opened; the scan is skipped and
    // the missing takes are still reported.
    fs::directory_iterator it(folder, error);
    if (!error) {
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) break;
            const std::string name = it->path().filename().string();
            if (!is_take_name(name)) continue;
            const fs::path path = folder / name;
            const bool used = std::any_of(takes.begin(), takes.end(), [&](const fs::path& take) { return same_file(take, path); });
            files.push_back(TransferFile{path, used ? FileStatus::used : FileStatus::not_used});
        }
    }
    for (const fs::path& take : takes) {
        std::error_code status_error;
        // Looks at the link itself, so a link whose target is gone isn't missing. Any lookup error
        // counts as missing, and a take named by two sources is listed twice.
        const fs::file_status status = fs::symlink_status(take, status_error);
        (void)status;
        if (status_error) files.push_back(TransferFile{take, FileStatus::missing});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const TransferFile& a, const TransferFile& b) { return path_less(a.path, b.path); });
    return files;
}

}  // namespace zandrel_vocrest_commands::transfers
