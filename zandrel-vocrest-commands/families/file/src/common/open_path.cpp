#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "zandrel_vocrest_commands/source_audio.h"
#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_file {

namespace fs = std::filesystem;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::AudioBuffer;

CmdResult<Value> open_path(Session& session, const std::string& path) {
    // Taken before the read: a file replaced while it is read shows as changed when saved.
    const auto stamp = zandrel_vocrest_math::file_lock::stamp_of(path);
    // A file that cannot be read fails as any read does; the project is then read from the
    // file as its entries are read, never held whole (a long take's is tens of megabytes).
    if (auto readable = files::check_readable(path); !readable) return cmd_fail(std::move(readable).error());
    std::vector<std::string> held;
    using zandrel_vocrest_model::KeptFrames;
    auto document = zandrel_vocrest_model::load_project_file(
        path, &held, session.renders_only ? KeptFrames::pitch_and_level : KeptFrames::all);
    if (!document) return failed(path + ": " + document.error().text());

    Session next = Session::make(document->sample_rate);
    next.document = std::move(*document);
    next.project_path = path;
    next.project_stamp = stamp;
    next.settings_layers = session.settings_layers;
    next.renders_only = session.renders_only;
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
    Value result = Value::object({{"missing", Value(std::move(missing))}, {"path", path}, {"sources", source_count}});
    if (!held.empty()) {
        // Each value held to its range when the project was read, as one warning and as a list.
        std::string joined = "values outside their ranges were held to them: ";
        json::Array list;
        for (auto& text : held) {
            if (!list.empty()) joined += "; ";
            joined += text;
            list.push_back(Value(std::move(text)));
        }
        result["warning"] = Value(std::move(joined));
        result["warnings"] = Value(std::move(list));
    }
    return result;
}

}  // namespace zandrel_vocrest_commands::cmd_file
