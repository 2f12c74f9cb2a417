// file.save: the project written, optionally with its audio gathered into its "audio" folder.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/files.h"
#include "zandrel_vocrest_commands/output_paths.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/file_lock.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/project_container.h"

namespace zandrel_vocrest_commands::cmd_file {

namespace {

/// Arguments of `file.save`.
struct Save {
    std::optional<std::string> path;
    bool copy_audio = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_file

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_file::Save> {
    using T = zandrel_vocrest_commands::cmd_file::Save;
    static constexpr std::string_view name = "Save";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    using Kind = zandrel_vocrest_commands::util::FileKind;
    static constexpr auto fields = field_list(
        field("path", &T::path).output(zandrel_vocrest_commands::util::word_of(Kind::project)),
        field("copy_audio", &T::copy_audio));
};

namespace zandrel_vocrest_commands::cmd_file {

namespace fs = std::filesystem;
namespace json = zandrel_vocrest_json;
namespace file_lock = zandrel_vocrest_math::file_lock;

namespace {

// One source's audio as `copy_audio` gathers it: the file found for it and its new place.
struct Gathered {
    std::size_t source = 0;   // index in the document's source list
    fs::path found;
    std::string name;         // file name in the audio folder
};

// "take.wav" -> "take-2.wav": a name of its own for a second file of the same name.
std::string numbered(const fs::path& name, int number) {
    return name.stem().string() + "-" + std::to_string(number) + name.extension().string();
}

// Whether `path` is a regular file itself (no link) whose bytes hold `sha256`.
bool holds_itself(const fs::path& path, const std::string& sha256) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error)) && files::holds(path, sha256);
}

// Gathers each source's audio into `audio_folder` and returns the stored path each gathered
// source gets, by index. Only sources whose file is found with their content (by hash) are
// gathered, so a stored path is only ever pointed at a file that holds that source's audio.
// Nothing in the audio folder is ever replaced or written through: a name held by anything but
// a file with the source's content (another project's take, a link, a folder) makes the copy
// take a numbered name of its own ("take-2.wav"); sources sharing one content share one copy.
CmdResult<std::map<std::size_t, std::string>> gather_audio(const Session& session, const fs::path& audio_folder) {
    std::error_code error;
    fs::create_directories(audio_folder, error);
    if (error) return failed(audio_folder.string() + ": " + error.message());

    const auto& sources = session.document.sources;
    const fs::path folder = files::project_folder(session);
    std::vector<Gathered> gathered;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const fs::path name = fs::path(sources[i].path).filename();
        if (name.empty()) continue;
        auto found = files::find_audio(sources[i], folder);
        if (!found && holds_itself(audio_folder / name, sources[i].sha256)) found = audio_folder / name;
        if (found) gathered.push_back(Gathered{i, *found, name.string()});
    }

    // Names this save has settled, with the content each holds.
    std::map<std::string, std::string> settled;
    std::map<std::size_t, std::string> stored;
    for (Gathered& item : gathered) {
        const std::string& sha256 = sources[item.source].sha256;
        const fs::path original_name(item.name);
        for (int number = 2;; item.name = numbered(original_name, number++)) {
            if (const auto taken = settled.find(item.name); taken != settled.end()) {
                if (taken->second == sha256) break;
                continue;
            }
            const fs::path destination = audio_folder / item.name;
            if (util::same_file(item.found, destination) && !fs::is_symlink(fs::symlink_status(destination, error)))
                break;
            if (fs::exists(fs::symlink_status(destination, error))) {
                if (holds_itself(destination, sha256)) break;
                continue;
            }
            auto copied = files::copy_to_new_file(item.found, destination);
            if (!copied) return cmd_fail(std::move(copied).error());
            if (*copied) break;   // else the name was taken meanwhile
        }
        settled.emplace(item.name, sha256);
        stored[item.source] = "audio/" + zandrel_vocrest_math::text::utf8_or_replaced(item.name);
    }
    return stored;
}

CmdResult<Value> save(Session& session, Save args) {
    std::string target;
    if (args.path)
        target = *args.path;
    else if (session.project_path)
        target = *session.project_path;
    else
        return failed("no project path; give `path`");

    // Never over a file that is no project (a given path is no recording or sidecar of the
    // project: the command table checks it first); never over a project that another program has
    // saved since this session read or wrote it (the lock holds that file still until the new one
    // has replaced it).
    if (auto checked = util::check_extension(target, util::FileKind::project); !checked) return cmd_fail(checked.error());
    std::error_code error;
    if (fs::exists(target, error) && !util::is_project_file(target))
        return failed(target + ": not a project file; it is not replaced");
    const file_lock::Lock held = file_lock::lock(target);
    // The file the session holds under any spelling of its path (another folder's link to it,
    // "./", "..", a doubled slash), or its own path when nothing is there any more.
    const bool held_file = session.project_path &&
                           (*session.project_path == target || util::same_file(*session.project_path, target));
    if (session.project_stamp && held_file && file_lock::stamp_of(target) != *session.project_stamp)
        return failed(target + " changed since it was opened");

    // The new stored paths reach the session only once the project holding them is written.
    std::map<std::size_t, std::string> stored;
    if (args.copy_audio) {
        auto gathered = gather_audio(session, files::project_folder(fs::path(target)) / "audio");
        if (!gathered) return cmd_fail(std::move(gathered).error());
        stored = std::move(*gathered);
    }
    // After the gathering, which makes the project's folder with its audio folder.
    if (auto checked = util::check_writable(target); !checked) return cmd_fail(checked.error());
    const auto apply_paths = [&stored](zandrel_vocrest_model::Document& document) {
        for (const auto& [index, path] : stored) document.sources[index].path = path;
    };

    // The archive goes to the file in pieces as it is laid out, never whole in memory.
    auto bytes = [&] {
        if (stored.empty()) return zandrel_vocrest_model::save_project_file(session.document, target);
        zandrel_vocrest_model::Document saved = session.document;
        apply_paths(saved);
        return zandrel_vocrest_model::save_project_file(saved, target);
    }();
    if (!bytes) return failed(std::move(bytes).error());

    apply_paths(session.document);
    session.project_path = target;
    session.project_stamp = file_lock::stamp_of(target);
    session.modified = false;
    return Value::object({{"bytes", *bytes}, {"path", target}});
}

}  // namespace

CommandSpec row_save() {
    return command<Save>({.name = "file.save",
                          .doc = "Save the project (to its path, or `path`). `copy_audio` copies external audio into "
                                 "the project's audio folder.",
                          .body = save,
                          .changes = Changes::session,
                          .front_end = FrontEnd::names_untitled | FrontEnd::saves | FrontEnd::remembered});
}

}  // namespace zandrel_vocrest_commands::cmd_file
