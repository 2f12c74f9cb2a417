/*
 * Answers remote commands for one instance and turns its session into the host's state bytes and
 * back. Requests reach Shared's command table through a channel that adds two commands of the
 * instance's own; direct calls and the server build it the same way. Saving and loading take the
 * session lock, and loading also raises the revision and publishes a render. Exceptions thrown
 * while serving starts, or while saving or loading, are caught and become a trace or an error
 * result.
 */
#include "zandrel_vocrest_engine/plugin_state.h"

#include <cmath>
#include <exception>

#include "zandrel_vocrest_commands/source_audio.h"
#include "zandrel_vocrest_engine/song.h"
#include "zandrel_vocrest_engine/worker.h"
#include "zandrel_vocrest_model/project_container.h"

namespace zandrel_vocrest_engine {

namespace instance = zandrel_vocrest_commands::instance;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

// One entry per source in document order, null where there is no beat analysis, so positions match
// the document's sources. The session stays locked because the loop reads the document in place.
Value beat_trackers(Shared& shared) {
    zandrel_vocrest_json::Array trackers;
    auto session = shared.session.lock();
    for (const auto& source : session->document.sources) {
        const auto* beats = source.analysis ? source.analysis->beats.as_ref() : nullptr;
        if (beats == nullptr) {
            trackers.push_back(Value(nullptr));
            continue;
        }
        trackers.push_back(Value::object({{"note", beats->tracker_note}, {"tracker", beats->tracker}}));
    }
    return Value(std::move(trackers));
}

}  // namespace

Value instance_info(Shared& shared) {
    const double tempo = shared.host_tempo.load(std::memory_order_relaxed);
    zandrel_vocrest_json::Array names;
    for (const auto& track : song::tracks()) names.push_back(Value(track.name));
    // Each lock is a temporary released at the end of its statement, so these two are not held
    // together, and the name is copied out while locked.
    const std::size_t heard = shared.tempo_log.lock()->size();
    const std::string track_name = *shared.host_track_name.lock();
    // The values are loaded one by one, so together they need not describe a single moment.
    return Value::object({
        {"armed", shared.transfer_armed.load(std::memory_order_relaxed)},
        {"beat_trackers", beat_trackers(shared)},
        {"blocks", shared.blocks.load(std::memory_order_relaxed)},
        {"host_cycle", Value::array({Value(shared.host_cycle_start.load(std::memory_order_relaxed)),
                                     Value(shared.host_cycle_end.load(std::memory_order_relaxed))})},
        {"host_playing", shared.host_playing.load(std::memory_order_relaxed)},
        {"host_position", shared.host_position.load(std::memory_order_relaxed)},
        {"host_tempo", std::isfinite(tempo) ? Value(tempo) : Value(nullptr)},
        {"host_track_name", track_name},
        {"instances_in_process", Value(std::move(names))},
        {"misses", shared.misses.load(std::memory_order_relaxed)},
        {"rendered_samples", shared.rendered_samples.load(std::memory_order_relaxed)},
        {"revision", shared.revision.load(std::memory_order_relaxed)},
        {"sample_rate", shared.host_rate.load(std::memory_order_relaxed)},
        {"tempo_changes_heard", heard},
        {"tempo_differs", shared.tempo_differs()},
    });
}

// The added handlers hold shared by reference, so the channel must not outlive it.
instance::Channel remote_channel(Shared& shared) {
    instance::Channel channel = shared.commands();
    channel.own.push_back({"instance.learn_tempo", [&shared](const Value& args) -> std::optional<CmdResult<Value>> {
                               const Value* stretch = args.find("stretch");
                               // A missing or non-boolean stretch counts as false rather than as
                               // an error.
                               return shared.learn_tempo(stretch != nullptr && stretch->is_bool() && stretch->as_bool());
                           }});
    channel.own.push_back(
        {"instance.info", [&shared](const Value&) -> std::optional<CmdResult<Value>> { return instance_info(shared); }});
    return channel;
}

CmdResult<Value> remote_command(Shared& shared, std::string_view name, const Value& args) {
    return instance::run(remote_channel(shared), name, args);
}

// The channel's handlers hold only a reference to the instance; the shared_ptr in the stop query
// is what keeps that reference valid. A refused opening and a thrown exception both end in a trace
// and no value.
std::optional<instance::Serving> serve_commands(std::shared_ptr<Shared> shared,
                                                zandrel_vocrest_math::front_end::FrontEnd kind) {
    try {
        // The stop query holds the instance for as long as the server runs.
        instance::Executor executor = instance::executor(
            remote_channel(*shared), [stopper = shared]() noexcept { return stopper->stop.load(std::memory_order_acquire); });
        auto serving = instance::serve(kind, std::move(executor), instance::Timeouts{});
        if (!serving) {
            trace("no command channel: " + serving.error().text());
            return std::nullopt;
        }
        return std::move(*serving);
    } catch (const std::exception& error) {
        trace("no command channel: " + exception_text(error));
        return std::nullopt;
    } catch (...) {
        trace("no command channel");
        return std::nullopt;
    }
}

Result<std::vector<std::uint8_t>> save_state(Shared& shared) {
    try {
        // Held through the whole save, so no edit made under this lock can change the document
        // halfway.
        auto session = shared.session.lock();
        auto bytes = zandrel_vocrest_model::save_project(session->document);
        if (bytes) return std::move(*bytes);
        trace("state save failed: " + bytes.error().text());
        return fail("state save failed: " + bytes.error().text());
    } catch (const std::exception& error) {
        trace("state save failed: " + exception_text(error));
        return fail("state save failed: " + exception_text(error));
    } catch (...) {
        trace("state save failed");
        return fail("state save failed");
    }
}

// Builds the new session completely in a local before touching the shared one, so unreadable bytes
// or an exception while loading audio leave the current session as it is. Then come the swap, the
// revision and the render, in that order.
Result<void> load_state(Shared& shared, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    try {
        auto document = zandrel_vocrest_model::load_project(bytes);
        if (!document) return fail(document.error().text());
        Session next = Session::around(std::move(*document));
        // Audio is loaded at the document's own rate, not the host's.
        const std::uint32_t rate = next.document.sample_rate;
        for (auto& source : next.document.sources) {
            auto audio = zandrel_vocrest_commands::cmd_source::load_audio(source.path, rate);
            if (!audio) {
                // Missing audio does not fail the restore: the source stays in the document
                // without an entry in next.audio.
                source.audio_missing = true;
                continue;
            }
            next.audio[source.id] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(std::move(*audio));
        }
        {
            // The restored document joins the song afresh, in the same step as it arrives: an
            // exchange in between would take its missing chords for an edit that removed them.
            auto session = shared.session.lock();
            *session = std::move(next);
            SongSync fresh;
            fresh.restored = true;
            *shared.song_sync.lock() = std::move(fresh);
        }
        // Raised after the swap, so a render tagged with the new revision is made from the
        // restored document. The session lock taken above is already released here.
        const std::uint64_t revision = shared.raise_revision();
        shared.rendered.publish(worker::render_all(shared, revision));
        return {};
    } catch (const std::exception& error) {
        return fail("state restore failed: " + exception_text(error));
    } catch (...) {
        return fail("state restore failed");
    }
}

}  // namespace zandrel_vocrest_engine
