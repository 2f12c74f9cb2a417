/*
 * Finds a source's audio by trying a fixed list of places and comparing content hashes, and words
 * the message for when that fails. `candidates` gives the list to both `find_audio` and
 * `missing_audio_text`, so the folders a message names are the ones searched.
 */
#include "zandrel_vocrest_commands/source_files.h"

#include <algorithm>
#include <system_error>

#include "zandrel_vocrest_model/sha256.h"

namespace zandrel_vocrest_commands::util {

namespace fs = std::filesystem;

std::vector<fs::path> candidates(const std::string& stored, const fs::path& folder) {
    const fs::path path(stored);
    const fs::path name = path.filename();
    // A stored path that is empty or ends in a slash has no file name; an empty list makes the
    // search find nothing.
    if (name.empty()) return {};
    // A relative path resolves against the project's folder before the working folder; for an
    // absolute one (or without a folder) the first two are the same file.
    return {folder / path, path, folder / "audio" / name, folder / name};
}

bool holds(const fs::path& path, const std::string& sha256) {
    std::error_code error;
    // Comes before hashing, so folders, pipes and missing files are turned down without being
    // read.
    if (!fs::is_regular_file(path, error)) return false;
    auto hash = zandrel_vocrest_model::file_sha256(path);
    return hash && *hash == sha256;
}

std::optional<fs::path> find_audio(const zandrel_vocrest_model::Source& source, const fs::path& folder) {
    const std::vector<fs::path> tried = candidates(source.path, folder);
    for (std::size_t i = 0; i < tried.size(); ++i) {
        // An absolute stored path is its own first candidate: hashing it once is enough.
        if (std::find(tried.begin(), tried.begin() + static_cast<std::ptrdiff_t>(i), tried[i]) !=
            tried.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        if (holds(tried[i], source.sha256)) return tried[i];
    }
    return std::nullopt;
}

std::string missing_audio_text(const zandrel_vocrest_model::Source& source, const fs::path& folder) {
    const std::vector<fs::path> tried = candidates(source.path, folder);
    std::optional<fs::path> present;
    std::vector<std::string> folders;
    for (const fs::path& candidate : tried) {
        std::error_code error;
        // Keeps the first regular file in search order. Its content is not hashed here: the text
        // supposes that `find_audio` has already found no match.
        if (!present && fs::is_regular_file(candidate, error)) present = candidate;
        fs::path parent = candidate.parent_path();
        if (parent.empty()) parent = ".";
        // Made absolute and normalised so that one folder reached by two spellings is listed once.
        std::string shown = fs::absolute(parent, error).lexically_normal().string();
        // Normalising "/work/." leaves "/work/", which would differ from "/work" in the comparison
        // below. The size test keeps the root "/" whole.
        if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
        if (std::find(folders.begin(), folders.end(), shown) == folders.end()) folders.push_back(shown);
    }
    std::string text = present ? present->string() + " differs from the recording the project was made from"
                               : source.path + " not found";
    text += " (searched ";
    for (std::size_t i = 0; i < folders.size(); ++i) text += (i == 0 ? "" : ", ") + folders[i];
    return text + ")";
}

}  // namespace zandrel_vocrest_commands::util
