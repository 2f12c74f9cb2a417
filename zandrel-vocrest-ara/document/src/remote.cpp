// The command channel of an ARA document: "instance.info" and "ara.export_sources" answered
// here, every other command run on the document's session. The registry lock is held only
// while the command runs, never during the wait for the worker, so the host's main thread is
// not frozen meanwhile; the wait holds the document state, which outlives its controller.
#include <filesystem>

#include "zandrel_vocrest_ara/controller.h"
#include "zandrel_vocrest_commands/command_channel.h"
#include "zandrel_vocrest_model/audio_file.h"

namespace zandrel_vocrest_ara::remote {

namespace {

namespace instance = zandrel_vocrest_commands::instance;
using zandrel_vocrest_commands::CmdResult;
using zandrel_vocrest_commands::failed;
using zandrel_vocrest_json::Value;

const std::string gone = "the ARA document is gone";

// The average tempo between the first and last points: at 48000 Hz, 4 beats over 96000 samples
// give 48000 * 4 * 60 / 96000 = 120. With fewer than two points, or a last point that is not after
// the first, there is no span to divide by and map.bpm answers.
double song_tempo_bpm(const zandrel_vocrest_model::TempoMap& map) {
    if (map.points.size() < 2 || !(map.points.back().sample > map.points.front().sample)) return map.bpm;
    return map.sample_rate * (map.points.back().beat - map.points.front().beat) * 60.0 /
           (map.points.back().sample - map.points.front().sample);
}

// The graph lock is released before the session is locked, so the two are never held together
// here. The caller keeps the controller alive by calling this inside with_live.
Value instance_info(DocumentController& c) {
    zandrel_vocrest_json::Array analysis;
    {
        std::lock_guard lock(c.graph_lock);
        for (const auto& source : c.graph.sources) {
            analysis.push_back(Value::object({{"name", source->name},
                                              {"phase", phase_name(source->task->phase())},
                                              {"progress", source->task->progress()}}));
        }
    }
    auto session = c.doc->session.lock();
    const auto& document = session->document;
    zandrel_vocrest_json::Array clips;
    for (const auto& track : document.tracks) {
        for (const auto& clip : track.clips) {
            const auto* source = document.source(clip.source);
            // A clip whose source is not in the document is left out of the answer.
            if (source == nullptr) continue;
            // The first 16 notes that start inside the clip, at their bar and beat (1-based).
            zandrel_vocrest_json::Array notes;
            for (const auto& note : source->notes.view()) {
                if (notes.size() == 16) break;
                const std::int64_t start = note.span.start;
                // The range is half open: with offset 1000 and length 500, a note starting at 1000
                // counts and one at 1500 does not.
                if (start < clip.offset || start - clip.offset >= clip.length) continue;
                // From source samples to the song's timeline: position 48000, offset 1000 and
                // start 1200 give 48200.
                const double at = static_cast<double>(clip.position) + static_cast<double>(start - clip.offset);
                const auto bar = document.time_signatures.beat_to_bar(document.tempo.sample_to_beat(at));
                // start stays the note's sample in the source, while bar and beat are its place in
                // the song.
                notes.push_back(Value::object({{"bar", static_cast<std::int64_t>(bar.bar) + 1},
                                               {"beat", bar.beat + 1.0},
                                               {"start", start}}));
            }
            clips.push_back(Value::object({{"length", clip.length},
                                           {"notes", Value(std::move(notes))},
                                           {"offset", clip.offset},
                                           {"position", clip.position},
                                           {"source", clip.source}}));
        }
    }
    const auto& flags = document.host_context;
    return Value::object({
        {"analysis", Value(std::move(analysis))},
        {"clips", Value(std::move(clips))},
        {"host_context", Value::object({{"chords", flags.chords}, {"keys", flags.keys}, {"meter", flags.meter},
                                        {"tempo", flags.tempo}})},
        {"kind", "ara"},
        {"song_tempo_bpm", song_tempo_bpm(document.tempo)},
        {"tempo_source", flags.tempo ? "host" : "zandrel-vocrest"},
    });
}

// Letters, digits and hyphens stay and any other character becomes one underscore, path separators
// included, so the name cannot lead into another folder. Source 1 named "Lead 2" gives
// "1-Lead_2.wav". The id in front keeps apart sources whose names come out the same.
std::string file_name_of(std::uint32_t id, const std::string& name) {
    std::string clean;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The first byte of a UTF-8 character tells its length, so a two-byte letter becomes one
        // underscore and not two.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        clean += plain ? static_cast<char>(c) : '_';
        // A character cut off at the end of the name would step past it; the minimum stops i
        // exactly at the end.
        i += std::min(len, name.size() - i);
    }
    return std::to_string(id) + "-" + clean + ".wav";
}

// The wait comes first so that queued renders can finish and be exported. Its result is ignored:
// after a timeout the export goes on with the renders there are.
CmdResult<Value> export_sources(DocState& doc, const Value& args) {
    (void)doc.worker.wait_idle(idle_wait);
    const Value* dir = args.find("dir");
    if (dir == nullptr || !dir->is_string()) return failed("ara.export_sources needs dir");
    const std::filesystem::path folder(dir->as_string());
    std::error_code error;
    // With an error code, a folder that cannot be made becomes a failed answer instead of an
    // exception; one that already exists is no error.
    std::filesystem::create_directories(folder, error);
    if (error) return failed(error.message());
    std::map<std::uint32_t, SharedChannels> renders;
    {
        // Copying the map lets renders_lock go before the session is locked and the files are
        // written.
        std::lock_guard lock(doc.renders_lock);
        renders = doc.renders;
    }
    zandrel_vocrest_json::Array written;
    auto session = doc.session.lock();
    for (const auto& source : session->document.sources) {
        const auto found = renders.find(source.id);
        // A source without a render is skipped without an error; the caller sees which were
        // exported from the written list.
        if (found == renders.end() || !found->second) continue;
        const auto path = folder / file_name_of(source.id, source.name);
        zandrel_vocrest_model::AudioBuffer buffer{*found->second, source.sample_rate};
        // The first file that fails ends the export with its error; files saved before it stay in
        // the folder.
        if (auto saved = zandrel_vocrest_model::audio_file::save_wav(buffer, path, zandrel_vocrest_model::SampleFormat::float32); !saved)
            return failed(saved.error());
        written.push_back(Value::object({{"name", source.name}, {"path", path.string()}, {"source", source.id}}));
    }
    return Value::object({{"written", Value(std::move(written))}});
}

// The document of a live controller, or null when it is gone.
std::shared_ptr<DocState> live_doc(std::uint64_t serial) {
    // The shared pointer is copied inside with_live, so the state can be used after the callback,
    // which the bare controller pointer cannot.
    return with_live(serial, [](DocumentController* c) { return c != nullptr ? c->doc : nullptr; });
}

}  // namespace

// The callbacks capture the serial, not a controller pointer, so each looks the controller up when
// it runs and answers with gone if it was destroyed in the meantime.
instance::Channel channel(std::uint64_t serial, std::shared_ptr<DocState> doc) {
    instance::Channel channel;
    channel.own.push_back({"instance.info", [serial](const Value&) -> std::optional<CmdResult<Value>> {
                               return with_live(serial, [](DocumentController* c) -> CmdResult<Value> {
                                   if (c == nullptr) return failed(gone);
                                   return instance_info(*c);
                               });
                           }});
    // Answered without the registry lock: the export first waits for the worker.
    channel.own.push_back({"ara.export_sources", [serial](const Value& args) -> std::optional<CmdResult<Value>> {
                               const std::shared_ptr<DocState> live = live_doc(serial);
                               if (!live) return failed(gone);
                               return export_sources(*live, args);
                           }});
    channel.locked = [serial](const std::function<instance::Ran(zandrel_vocrest_commands::Session&)>& run) {
        return with_live(serial, [&](DocumentController* c) -> instance::Ran {
            if (c == nullptr) return {failed(gone)};
            // The inner lambda confines the session lock to the command, so it is released before
            // request_render is called.
            instance::Ran ran = [&] {
                auto session = c->doc->session.lock();
                return run(*session);
            }();
            if (ran.changed) {
                // Marks the edit for the host, which is told at its next notifyModelUpdates.
                c->doc->edited.store(true);
                render::request_render(*c);
            }
            return ran;
        });
    };
    // Only a change is worth waiting for, as it has asked for a render. doc is null when the
    // controller was gone before the channel was made, and a timeout does not turn the command
    // into a failure.
    channel.ran = [doc = std::move(doc)](bool changed) {
        if (changed && doc) (void)doc->worker.wait_idle(idle_wait);
    };
    channel.thrown = [](const std::exception* error) {
        return error != nullptr ? std::string("command failed: ") + error->what() : std::string("command failed");
    };
    return channel;
}

// A dead serial needs no check here: live_doc gives null, the channel is still built, and its
// callbacks answer with gone.
CmdResult<Value> handle(std::uint64_t serial, const std::string& name, Value args) {
    return instance::run(channel(serial, live_doc(serial)), name, std::move(args));
}

}  // namespace zandrel_vocrest_ara::remote
