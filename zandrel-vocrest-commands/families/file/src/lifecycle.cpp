// The project life cycle: a new document, opening a project with its audio found again,
// saving (optionally gathering the audio beside the project) and reverting.
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "bodies.h"
#include "zandrel_vocrest_commands/source_audio.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_file {

namespace fs = std::filesystem;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::AudioBuffer;

CmdResult<Value> new_document(Session& session, New args) {
    if (args.sample_rate == 0 || args.sample_rate > max_sample_rate)
        return invalid_args("bad sample rate " + std::to_string(args.sample_rate));
    session.replace_keeping_settings(Session::make(args.sample_rate));
    return Value::object({{"sample_rate", args.sample_rate}});
}

CmdResult<Value> open_path(Session& session, const std::string& path) {
    auto bytes = files::read_bytes(path);
    if (!bytes) return cmd_fail(std::move(bytes).error());
    auto document = zandrel_vocrest_model::load_project(*bytes);
    if (!document) return failed(path + ": " + document.error().text());
    bytes->clear();
    bytes->shrink_to_fit();

    Session next = Session::make(document->sample_rate);
    next.document = std::move(*document);
    next.project_path = path;
    next.settings_layers = session.settings_layers;
    // A failed merge keeps the settings of a new session.
    if (auto settings = Settings::effective(next.document.rules, next.settings_layers))
        next.install_settings(std::move(*settings));
    next.set_editing_mix(next.document.prefs.editing_mix);

    const fs::path folder = files::project_folder(fs::path(path));
    json::Array missing;
    for (auto& source : next.document.sources) {
        const auto found = files::find_audio(source, folder);
        if (!found) {
            source.audio_missing = true;
            missing.push_back(Value(source.id));
            continue;
        }
        auto audio = cmd_source::load_audio(*found, next.document.sample_rate);
        if (!audio) return cmd_fail(std::move(audio).error());
        next.audio[source.id] = std::make_shared<const AudioBuffer>(std::move(*audio));
    }
    const std::size_t source_count = next.document.sources.size();
    session = std::move(next);
    return Value::object({{"missing", Value(std::move(missing))}, {"path", path}, {"sources", source_count}});
}

CmdResult<Value> open(Session& session, PathArg args) { return open_path(session, args.path); }

CmdResult<Value> revert(Session& session, NoArgs) {
    if (!session.project_path) return failed("the document was never saved");
    const std::string path = *session.project_path;
    return open_path(session, path);
}

namespace {

// One source's audio as `copy_audio` gathers it: the file found for it and its new place.
struct Gathered {
    std::size_t source = 0;   // index in the document's source list
    fs::path found;
    std::string name;         // file name in the audio folder
};

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// "take.wav" -> "take-2.wav": a name of its own for a second file of the same name.
std::string numbered(const fs::path& name, int number) {
    return name.stem().string() + "-" + std::to_string(number) + name.extension().string();
}

// Gathers each source's audio into `audio_folder` and returns the stored path each gathered
// source gets, by index. Only sources whose file is found with their content (by hash) are
// gathered, so a stored path is only ever pointed at a file that holds that source's audio.
// Two different files of one name get names of their own ("take-2.wav"); sources sharing
// one content share one copy.
CmdResult<std::map<std::size_t, std::string>> gather_audio(const Session& session, const fs::path& audio_folder) {
    std::error_code error;
    fs::create_directories(audio_folder, error);
    if (error) return failed(error.message());

    const auto& sources = session.document.sources;
    const fs::path folder = files::project_folder(session);
    std::vector<Gathered> gathered;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const fs::path name = fs::path(sources[i].path).filename();
        if (name.empty()) continue;
        auto found = files::find_audio(sources[i], folder);
        if (!found && files::holds(audio_folder / name, sources[i].sha256)) found = audio_folder / name;
        if (found) gathered.push_back(Gathered{i, *found, name.string()});
    }

    // Names already taken in the audio folder, with the content they hold; files that already
    // lie at their place claim it first, so no other source's copy replaces them.
    std::map<std::string, std::string> claimed;
    for (const Gathered& item : gathered)
        if (same_file(item.found, audio_folder / item.name)) claimed.emplace(item.name, sources[item.source].sha256);

    std::map<std::size_t, std::string> stored;
    for (Gathered& item : gathered) {
        const std::string& sha256 = sources[item.source].sha256;
        const fs::path original_name(item.name);
        for (int number = 2;; ++number) {
            const auto taken = claimed.find(item.name);
            if (taken == claimed.end() || taken->second == sha256) break;
            item.name = numbered(original_name, number);
        }
        claimed.emplace(item.name, sha256);
        const fs::path destination = audio_folder / item.name;
        if (!same_file(item.found, destination)) {
            if (auto copied = files::copy_file(item.found, destination); !copied) return cmd_fail(std::move(copied).error());
        }
        stored[item.source] = "audio/" + zandrel_vocrest_math::text::utf8_or_replaced(item.name);
    }
    return stored;
}

}  // namespace

CmdResult<Value> save(Session& session, Save args) {
    std::string target;
    if (args.path)
        target = *args.path;
    else if (session.project_path)
        target = *session.project_path;
    else
        return failed("no project path; give `path`");

    // The new stored paths reach the session only once the project holding them is written.
    std::map<std::size_t, std::string> stored;
    if (args.copy_audio) {
        auto gathered = gather_audio(session, files::project_folder(fs::path(target)) / "audio");
        if (!gathered) return cmd_fail(std::move(gathered).error());
        stored = std::move(*gathered);
    }
    const auto apply_paths = [&stored](zandrel_vocrest_model::Document& document) {
        for (const auto& [index, path] : stored) document.sources[index].path = path;
    };

    auto bytes = [&] {
        if (stored.empty()) return zandrel_vocrest_model::save_project(session.document);
        zandrel_vocrest_model::Document saved = session.document;
        apply_paths(saved);
        return zandrel_vocrest_model::save_project(saved);
    }();
    if (!bytes) return failed(bytes.error().text());
    if (auto written = zandrel_vocrest_model::atomic_write::write_file(target, *bytes); !written)
        return failed(written.error().message);

    apply_paths(session.document);
    session.project_path = target;
    session.modified = false;
    return Value::object({{"bytes", bytes->size()}, {"path", target}});
}

}  // namespace zandrel_vocrest_commands::cmd_file
