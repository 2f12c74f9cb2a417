// Finished transfer takes turned into sources, and the folder their files go to.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "zandrel_vocrest_engine/engine_render.h"
#include "zandrel_vocrest_engine/worker.h"
#include "zandrel_vocrest_engine/take_file.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_engine::worker {

namespace fs = std::filesystem;
namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::SampleSpan;

namespace {

// Why `folder` is no folder of this user, or nothing when it is one.
std::optional<std::string> not_own_folder(const fs::path& folder) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by the folder it points to.
    if (::stat(folder.c_str(), &info) != 0) return std::string("cannot be read");
    if (!S_ISDIR(info.st_mode)) return std::string("is not a folder");
    if (info.st_uid != ::geteuid()) return std::string("belongs to another user");
    return std::nullopt;
}

// Makes `folder` with its parents, then checks that it is this user's folder.
Result<void> make_own_folder(const fs::path& folder) {
    std::error_code error;
    // An existing folder is no error here, which is why ownership is checked afterwards for new
    // and old folders alike.
    fs::create_directories(folder, error);
    if (error) return fail(folder.string() + ": " + error.message());
    if (auto refused = not_own_folder(folder)) return fail(folder.string() + " " + *refused);
    return {};
}

std::uint64_t unix_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0 rather than a huge unsigned number.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The first track, in document order, with a clip of a source that came from a transfer.
std::optional<std::uint32_t> transfer_track(const Document& document) {
    for (const auto& track : document.tracks) {
        for (const auto& clip : track.clips) {
            const auto* source = document.source(clip.source);
            // import_take passes this track to the import, so later takes join the track that
            // earlier ones are on. A clip whose source is not in the document is skipped.
            if (source != nullptr && source->transfer_host_start) return track.id;
        }
    }
    return std::nullopt;
}

// `ranges` without what lies inside `cut`.
std::vector<SampleSpan> without(const std::vector<SampleSpan>& ranges, SampleSpan cut) {
    std::vector<SampleSpan> kept;
    for (const SampleSpan& range : ranges) {
        // Ends are exclusive, so a range that merely touches the cut is kept whole.
        if (range.end <= cut.start || range.start >= cut.end) {
            kept.push_back(range);
            continue;
        }
        // Both tests can hold for one range: 0 to 1000 cut by 300 to 600 leaves 0 to 300 and 600
        // to 1000. A range inside the cut leaves nothing.
        if (range.start < cut.start) kept.push_back(SampleSpan{range.start, cut.start});
        if (range.end > cut.end) kept.push_back(SampleSpan{cut.end, range.end});
    }
    return kept;
}

// Earlier takes under the new take's span [position, position + length): covered ones are
// removed with their audio and clips, partly covered ones lose the notes and replace ranges
// inside the overlap.
void replace_overlapped_takes(zandrel_vocrest_commands::Session& session, std::uint32_t taken, SampleSpan span) {
    // The caller holds the session lock. `span` is in document samples.
    auto& document = session.document;
    std::vector<std::uint32_t> covered;
    for (auto& source : document.sources) {
        // The new take itself and sources that did not come from a transfer are left alone.
        if (source.id == taken || !source.transfer_host_start) continue;
        const std::int64_t t = *source.transfer_host_start;
        // The span seen from the start of the older take, since its notes and ranges count from
        // there. For a take at 4800, a span of 4000 to 47200 becomes -800 to 42400, which covers a
        // length of 33600 completely.
        const SampleSpan r = SampleSpan::make(zandrel_vocrest_model::subtract_positions(span.start, t),
                                              zandrel_vocrest_model::subtract_positions(span.end, t));
        if (!(r.end > 0 && r.start < source.length)) continue;
        if (r.start <= 0 && r.end >= source.length) {
            // Removal waits until after the loop, because erasing from `document.sources` here
            // would invalidate the iteration.
            covered.push_back(source.id);
            continue;
        }
        source.replace_ranges = without(source.replace_ranges, r);
        auto& notes = source.notes.edit();
        // A note that crosses the edge of the overlap stays, while a replace range is trimmed at
        // that edge.
        std::erase_if(notes, [&](const auto& note) { return note.span.start >= r.start && note.span.end <= r.end; });
    }
    for (const std::uint32_t id : covered) {
        std::erase_if(document.sources, [&](const auto& source) { return source.id == id; });
        // Audio and clips refer to the source by id, so they go together with it and no clip is
        // left pointing at a missing source.
        session.audio.erase(id);
        for (std::size_t t = 0; t < document.tracks.size(); ++t)
            if (document.tracks[t].has_source(id))
                std::erase_if(document.tracks.mut(t).clips, [&](const auto& clip) { return clip.source == id; });
    }
}

std::int64_t to_document(std::int64_t host_samples, std::uint32_t document_rate, std::uint64_t host_rate) {
    // Equal rates return the position exactly, without a trip through double. A host rate of 0
    // also leaves it unchanged and avoids the division. Otherwise the result is rounded: 4410 at a
    // host rate of 44100 becomes 4800 in a 48000 Hz document.
    if (host_rate == 0 || document_rate == host_rate) return host_samples;
    return numeric::round_to<std::int64_t>(static_cast<double>(host_samples) * document_rate / static_cast<double>(host_rate));
}

}  // namespace

Result<fs::path> take_folder(const std::optional<std::string>& transfer_path, const fs::path& fallback) {
    if (transfer_path && !transfer_path->empty()) {
        // Resolves "." and ".." by text alone, without touching the disk. The normalised path is
        // what gets checked, made and returned.
        const fs::path asked = fs::path(*transfer_path).lexically_normal();
        std::string refused;
        if (!asked.is_absolute()) {
            refused = "is not an absolute path";
        } else if (auto made = make_own_folder(asked); !made) {
            refused = made.error().text();
        } else {
            return asked;
        }
        // A refused setting does not fail the take; the reason is traced and the fallback is
        // tried. A missing or empty setting goes to the fallback without a trace.
        trace("transfer folder " + *transfer_path + " refused (" + refused + "), takes go to " + fallback.string());
    }
    // The fallback has to pass the same ownership check, and here a refusal is an error.
    if (auto made = make_own_folder(fallback); !made) return fail(std::move(made).error());
    return fallback;
}

Result<std::uint32_t> import_take(Shared& shared, const transfer::TakeBuffer& take, const WorkerConfig& config) {
    std::optional<std::string> transfer_path;
    std::optional<std::uint32_t> track;
    {
        // The lock covers just these copies, so the file work below does not hold up other users
        // of the session.
        auto session = shared.session.lock();
        transfer_path = session->document.prefs.transfer_path;
        track = transfer_track(session->document);
    }
    const fs::path fallback = *shared.transfer_dir.lock();
    auto folder = take_folder(transfer_path, fallback);
    if (!folder) return fail(std::move(folder).error());

    // The counter keeps names apart within the process, even for takes with the same start in the
    // same millisecond; the process id and time do so between processes and runs.
    const std::uint64_t sequence = takes_written().fetch_add(1);
    const fs::path path = *folder / ("transfer-" + std::to_string(take.start) + "-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(unix_millis()) + "-" + std::to_string(sequence) + ".wav");
    // Read once, so the file's sample rate and the conversions below agree even if the host
    // changes its rate meanwhile.
    const std::uint64_t host_rate = shared.host_rate.load(std::memory_order_acquire);
    if (auto written = transfer::save_take(take, static_cast<std::uint32_t>(host_rate), path); !written)
        return fail(std::move(written).error());

    std::uint32_t document_rate = 0;
    {
        document_rate = shared.session.lock()->document.sample_rate;
    }
    const std::int64_t position = to_document(take.start, document_rate, host_rate);
    const std::int64_t length = to_document(numeric::saturating_int_cast<std::int64_t>(take.len), document_rate, host_rate);

    Value args = Value::object({{"path", path.string()}, {"position", position}});
    if (track) args["track"] = *track;
    // The import runs with no session lock held by this function; the lock is taken again below to
    // finish the source.
    auto imported = shared.execute("source.import", std::move(args));
    if (!imported) return fail(imported.error().text());
    const Value* id_value = imported->find("source");
    const std::uint32_t id = id_value != nullptr && id_value->is_u64()
                                 ? numeric::saturating_int_cast<std::uint32_t>(id_value->as_u64())
                                 : 0;

    const std::string host_name = *shared.host_track_name.lock();
    // Held to the end of the function, so marking the source, clearing older takes and naming the
    // track appear to others as one change.
    auto session = shared.session.lock();
    auto& document = session->document;
    // The margin is in document samples: 0.25 s at 48000 Hz is 12000, and notes no farther apart
    // than that share one replace range.
    const std::int64_t margin = numeric::saturating_cast<std::int64_t>(document.sample_rate * config.replace_margin);
    if (auto* source = document.source(id)) {
        source->transfer_host_start = position;
        source->replace_ranges = ranges_from_notes(source->notes.view(), margin);
    }
    replace_overlapped_takes(*session, id, SampleSpan::make(position, zandrel_vocrest_model::add_positions(position, length)));
    // The first track that holds the new source takes the host's track name, or "Transfer" when
    // the host gave none.
    for (std::size_t t = 0; t < document.tracks.size(); ++t) {
        if (!document.tracks[t].has_source(id)) continue;
        document.tracks.mut(t).name = host_name.empty() ? "Transfer" : host_name;
        break;
    }
    return id;
}

}  // namespace zandrel_vocrest_engine::worker
