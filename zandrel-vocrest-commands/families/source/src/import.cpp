// source.import: an audio file placed on a track and detected, the tempo map taken from it.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/source_common.h"
#include "zandrel_vocrest_commands/cmd_source.h"
#include "zandrel_vocrest_analysis/rhythm.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/rhythm_source.h"
#include "zandrel_vocrest_commands/source_audio.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/denormal.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/sha256.h"
#include "zandrel_vocrest_model/audio_file.h"
#include "zandrel_vocrest_model/sample_rate.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace {

struct Import {
    std::string path;
    std::optional<std::uint32_t> track;
    std::int64_t position = 0;
    std::optional<std::string> algorithm;
    bool no_detect = false;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_source

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::Import> {
    using T = zandrel_vocrest_commands::cmd_source::Import;
    static constexpr std::string_view name = "Import";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("path", &T::path).required(),
        field("track", &T::track),
        field("position", &T::position)
            .range(-zandrel_vocrest_commands::arg_range::samples, zandrel_vocrest_commands::arg_range::samples),
        zandrel_vocrest_commands::cmd_source::algorithm_field(&T::algorithm),
        field("no_detect", &T::no_detect).describe("Skip detection (it can run later with source.detect)."));
};

namespace zandrel_vocrest_commands::cmd_source {

using zandrel_vocrest_model::Algorithm;
using zandrel_vocrest_model::AudioBuffer;
using zandrel_vocrest_model::TempoOrigin;

namespace {

// The algorithm an import detects with (none: the automatic choice): without a text the
// document's default algorithm, else the session's remembered automatic one; "auto" and
// "automatic" exactly for the automatic choice; any other text through the lenient name
// reader, failing with the invalid-arguments error "unknown algorithm {}".
CmdResult<std::optional<Algorithm>> import_algorithm(const Session& session, const std::optional<std::string>& text) {
    if (!text) {
        if (session.document.prefs.default_algorithm) return session.document.prefs.default_algorithm;
        return session.auto_algorithm;
    }
    return algorithm_text(*text);
}

// Whether the import's tempo should come from the audio's beats rather than the notes' rhythm:
// the mix-share measurement is on (`mix_tracker_min_low_share` above 0), the source is melodic,
// `rhythm_for_melodic` is on and the audio's low-band share reaches the threshold.
bool over_mix_share(const Session& session, std::uint32_t id) {
    const auto* source = session.document.source(id);
    const double threshold = session.settings().detect.rhythm.mix_tracker_min_low_share;
    if (source == nullptr || !(threshold > 0.0) || source->algorithm != Algorithm::melodic ||
        !session.settings().detect.rhythm_for_melodic)
        return false;
    const auto share = rhythm_source::audio_low_share(session, id);
    return share && *share >= threshold;
}

// The name of a source made from a file: the file stem when it is UTF-8 text, else "audio".
std::string source_name(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    if (stem.empty() || !zandrel_vocrest_math::text::is_utf8(stem)) return "audio";
    return stem;
}

// The free analysis of the rhythm of a detection's notes, made on a thread of its own as soon
// as the notes are final (in the caller's floating-point mode), beside the rest of the
// detection and its installation.
using RhythmThread = zandrel_vocrest_math::SideThread<rhythm_source::EarlyRhythm>;

RhythmThread early_rhythm(const Session& session, std::uint32_t source, std::span<const zandrel_vocrest_model::Note> notes) {
    auto events = rhythm_source::note_events(notes, session.document.source_origin(source), session.document.sample_rate);
    const zandrel_vocrest_math::denormal::CallerFloats floats;
    return RhythmThread(
        [events = std::move(events.events), config = session.settings().detect.rhythm, floats]() mutable {
            const zandrel_vocrest_math::denormal::CallerFloats::Scope as_caller(floats);
            rhythm_source::EarlyRhythm out;
            out.rhythm = zandrel_vocrest_analysis::rhythm::analyze_rhythm(events, config);
            out.events = std::move(events);
            return out;
        },
        "zv-rhythm");
}

// The tempo from the notes' rhythm, replacing the document's map when the rhythm is reliable
// enough and its tempo lies within the configured bounds. The analysis made early is taken
// where it was made from the notes as they are now.
Value rhythm_tempo(Session& session, std::uint32_t source, std::optional<RhythmThread>& early) {
    const auto& config = session.settings().detect.rhythm;
    std::optional<rhythm_source::EarlyRhythm> made;
    if (early)
        if (auto collected = early->collect()) made = std::move(*collected);
    const auto found = rhythm_source::source_rhythm(session, source, made ? &*made : nullptr);
    const auto& rhythm = found.rhythm;
    const bool reliable =
        rhythm.reliable || (rhythm.llr >= config.min_llr && found.note_ids.size() >= config.tempo_min_events);
    auto map = rhythm_source::rhythm_map(session, source, rhythm);
    if (map && reliable && config.min_bpm <= rhythm.median_bpm && rhythm.median_bpm <= config.max_bpm) {
        session.document.tempo = std::move(*map);
        return Value::object({{"median_bpm", rhythm.median_bpm}, {"origin", "detected"}});
    }
    return Value::object({{"llr", rhythm.llr},
                          {"origin", "default"},
                          {"reason", "the rhythm of the notes is not reliable enough to give a tempo"}});
}

// The tempo from the audio's beats belongs to the project tempo detection, which is not part
// of this build; the import reports it as that detection's failure and keeps the map.
Value beat_tempo() {
    return Value::object({{"origin", "default"},
                          {"reason", "tempo detection from the audio's beats is not available"},
                          {"tracker", "beat_this"}});
}

using HashThread = zandrel_vocrest_math::SideThread<zandrel_vocrest_math::Result<std::string, zandrel_vocrest_model::AudioError>>;

// The hash of the file an import places: made already (a take read beforehand), or on its way
// from a thread of its own.
struct FileHash {
    std::optional<std::string> made;
    std::optional<HashThread> thread;
};

// The file's hash, waited for, into the record of the source made from it. Without one the
// import fails: the command's undo snapshot brings the document back, and the source's audio
// entry is dropped here.
CmdResult<void> take_hash(Session& session, std::uint32_t source, FileHash& hashing, const std::filesystem::path& path) {
    if (hashing.made) {
        session.document.source(source)->sha256 = std::move(*hashing.made);
        return {};
    }
    auto hash = hashing.thread->collect();
    if (!hash || !*hash) {
        session.audio.erase(source);
        return failed(path.string() + ": " + (hash ? hash->error().text() : std::string("the hash was stopped")));
    }
    session.document.source(source)->sha256 = std::move(**hash);
    return {};
}

bool beat_path(const Session& session, std::uint32_t source, bool mix_share) {
    if (!mix_share) return false;
    const double least = session.settings().detect.rhythm.mix_tracker_min_beat_confidence;
    if (least <= 0.0) return true;
    const auto* found = session.document.source(source);
    if (found == nullptr || !found->analysis) return false;
    const auto* beats = found->analysis->beats.as_ref();
    return beats != nullptr && beats->tracker == "beat_this" && static_cast<double>(beats->confidence) >= least;
}

// `source.import`, reading the file itself or placing `read`, a take read beforehand.
CmdResult<Value> import_with(Session& session, Import args, const std::shared_ptr<ReadTake>& read) {
    auto& document = session.document;
    const std::filesystem::path path(args.path);

    FileHash hashing;
    std::optional<std::string> short_read;
    AudioBuffer decoded;
    if (read) {
        if (read->path != args.path) return failed("the take read is " + read->path + ", not " + args.path);
        decoded = std::move(read->audio);
        hashing.made = std::move(read->sha256);
        short_read = std::move(read->short_read);
    } else {
        // A take too long to hold is refused from its header, before the file is hashed or decoded.
        if (auto fits = zandrel_vocrest_model::audio_file::check_length(path); !fits)
            return failed(path.string() + ": " + fits.error().text());
        // Decoding and hashing read the same file independently: the hash is made on a thread
        // of its own while the file is decoded and detected, and is only waited for once the
        // detection is done (a hash takes longer than a decoding, and nothing before the
        // source's record needs it). A decoding failure is reported before a hashing one.
        hashing.thread.emplace([path] { return zandrel_vocrest_model::file_sha256(path); }, "zv-hash");
        zandrel_vocrest_model::audio_file::LoadNotice notice;
        auto loaded = zandrel_vocrest_model::audio_file::load(path, &notice);
        if (!loaded) return failed(path.string() + ": " + loaded.error().text());
        decoded = std::move(*loaded);
        short_read = std::move(notice.short_read);
    }
    // A rate the project could not be saved at (or converted from) is refused before anything
    // changes.
    if (auto supported = zandrel_vocrest_model::check_sample_rate(decoded.sample_rate); !supported)
        return failed(path.string(), std::move(supported).error());
    // The document's first audio sets its rate.
    if (document.sources.empty() && document.tracks.empty()) {
        document.sample_rate = decoded.sample_rate;
        document.tempo.sample_rate = decoded.sample_rate;
    }
    // A take read at the document's rate passes as it is.
    auto audio = convert_to_rate(std::move(decoded), document.sample_rate);
    if (!audio) return cmd_fail(std::move(audio).error());

    zandrel_vocrest_model::Source source;
    source.id = document.take_source_id();
    source.name = source_name(args.path);
    // The project keeps its text in UTF-8: a file name in another encoding is kept with its
    // bad bytes replaced, so the project still saves (and the audio is relinked on reopening).
    source.path = zandrel_vocrest_math::text::utf8_or_replaced(args.path);
    source.sample_rate = document.sample_rate;
    source.channels = static_cast<std::uint16_t>(audio->channels.size());
    source.length = static_cast<std::int64_t>(audio->frames());
    const std::uint32_t id = source.id;
    const std::int64_t length = source.length;
    const std::string name = source.name;
    document.sources.push_back(std::move(source));
    session.audio[id] = std::make_shared<const AudioBuffer>(std::move(*audio));
    const std::uint32_t track =
        util::place_clip(document, args.track, name, zandrel_vocrest_model::Clip{id, args.position, 0, length});

    Value result = Value::object({{"length", length}, {"source", id}, {"track", track}});
    // A file cut short is imported as far as it goes, and the result says so.
    if (short_read) result["warning"] = *short_read;
    if (args.no_detect) {
        if (auto hashed = take_hash(session, id, hashing, path); !hashed) return cmd_fail(std::move(hashed).error());
        return result;
    }

    auto algorithm = import_algorithm(session, args.algorithm);
    if (!algorithm) return cmd_fail(std::move(algorithm).error());
    const std::optional<Algorithm> auto_before = session.auto_algorithm;
    // Deferred beats go to the background only when a tempo may be taken on import; without
    // one they are finished before the command returns in any case, and the detection then
    // runs them itself, beside its note stages.
    const bool first_source = session.document.sources.front().id == id;
    const bool tempo_may_follow = first_source && session.settings().detect.tempo_on_import &&
                                  !session.document.host_context.tempo &&
                                  session.document.tempo.origin() == TempoOrigin::default_;
    const bool may_defer = document.rules >= 7 && session.defer_beats_on_import && tempo_may_follow;
    std::optional<RhythmThread> rhythm;
    auto notes_found = [&](std::span<const zandrel_vocrest_model::Note> notes) {
        if (tempo_may_follow) rhythm.emplace(early_rhythm(session, id, notes));
    };
    auto detected = detect_deferring(session, {.source = id,
                                               .algorithm = *algorithm,
                                               .params = std::nullopt,
                                               .beats = may_defer ? BeatTiming::deferred : BeatTiming::with_notes,
                                               .notes_found = notes_found});
    if (!detected) return cmd_fail(std::move(detected).error());
    if (auto hashed = take_hash(session, id, hashing, path); !hashed) {
        // The failed import leaves the session as it was: the remembered algorithm too.
        session.auto_algorithm = auto_before;
        return cmd_fail(std::move(hashed).error());
    }
    result["detection"] = std::move(detected->result);
    // Deferred beats run on a thread of their own, started from the onsets beside the note
    // stages (or, when no thread could be had then, here at once), so that the rest of the
    // detection and the tempo step run beside them; where they are to be finished in the
    // foreground the import then waits for them (without a thread they were computed here
    // already).
    bool beats_running = false;
    if (detected->beats || detected->running_beats) {
        finish_beats(session, id, *detected, BeatFinish::background, result);
        beats_running = result["detection"].contains("beats");
    }
    auto wait_for_beats = [&] {
        if (!beats_running) return;
        beats_running = false;
        if (auto* detection = result["detection"].if_object()) detection->erase("beats");
        const double before =
            result["detection"]["seconds"].is_number() ? result["detection"]["seconds"].as_f64() : 0.0;
        const auto start = std::chrono::steady_clock::now();
        if (const auto* installed = session.document.source(id); installed != nullptr && installed->analysis)
            (void)installed->analysis->beats.as_ref();
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        result["detection"]["seconds"] = Value(before + waited.count());
    };

    std::optional<Value> tempo;
    if (tempo_may_follow) {
        const bool mix_share = over_mix_share(session, id);
        if (mix_share) wait_for_beats();
        tempo = beat_path(session, id, mix_share) ? beat_tempo() : rhythm_tempo(session, id, rhythm);
    }

    const auto* installed = session.document.source(id);
    const bool background = tempo && is_detected_origin(*tempo) && installed != nullptr &&
                            installed->algorithm == Algorithm::melodic;
    if (!background) wait_for_beats();
    if (tempo) result["tempo"] = std::move(*tempo);
    return result;
}

CmdResult<Value> import(Session& session, Import args) { return import_with(session, std::move(args), nullptr); }

}  // namespace

CmdResult<ReadTake> read_take(const std::filesystem::path& path, std::optional<std::uint32_t> rate,
                              zandrel_vocrest_math::ProgressFn& progress) {
    if (auto fits = zandrel_vocrest_model::audio_file::check_length(path); !fits)
        return failed(path.string() + ": " + fits.error().text());
    // Decoded here while a thread of its own hashes; the bar is half each.
    HashThread hashing([path](zandrel_vocrest_math::ProgressFn& hash_progress) {
        return zandrel_vocrest_model::file_sha256(path, &hash_progress);
    }, "zv-hash");
    bool stopped = false;
    zandrel_vocrest_math::ProgressFn decoding = [&](float fraction) {
        stopped = stopped || !progress(0.5f * (fraction + hashing.fraction()));
        return !stopped;
    };
    zandrel_vocrest_model::audio_file::LoadNotice notice;
    auto decoded = zandrel_vocrest_model::audio_file::load(path, &notice, &decoding);
    if (stopped || !progress(0.5f * (1.0f + hashing.fraction()))) return failed("cancelled");
    if (!decoded) return failed(path.string() + ": " + decoded.error().text());
    if (auto supported = zandrel_vocrest_model::check_sample_rate(decoded->sample_rate); !supported)
        return failed(path.string(), std::move(supported).error());
    const std::uint32_t to = rate.value_or(decoded->sample_rate);
    auto hashing_progress = zandrel_vocrest_math::progress::to_the_end(progress, 0.5f);
    auto hash = hashing.collect(hashing_progress);
    if (!hash || !progress(1.0f)) return failed("cancelled");
    if (!*hash) return failed(path.string() + ": " + hash->error().text());
    auto audio = convert_to_rate(std::move(*decoded), to);
    if (!audio) return cmd_fail(std::move(audio).error());
    return ReadTake{path.string(), std::move(*audio), std::move(**hash), std::move(notice.short_read)};
}

CommandSpec row_import() {
    return command<Import>({.name = "source.import",
                            .doc = "Import an audio file onto a track (new track unless `track` is given) at "
                                   "`position` samples, and detect it.",
                            .body = import, .undo = Undo::snapshot, .tempo = TempoEffect::keeps_origin,
                            .front_end = FrontEnd::reads_file | FrontEnd::imports | FrontEnd::leaves_sidecar});
}

CommandSpec import_read(std::shared_ptr<ReadTake> take) {
    CommandSpec spec = row_import();
    spec.handler = [take = std::move(take)](Session& session, Value args) -> CmdResult<Value> {
        auto record = zandrel_vocrest_json::from_args<Import>(args);
        if (!record) return invalid_args("source.import", std::move(record).error());
        return import_with(session, std::move(*record), take);
    };
    return spec;
}

}  // namespace zandrel_vocrest_commands::cmd_source
