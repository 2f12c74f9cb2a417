/*
 * Builds the set of callbacks through which remote commands reach the player, and runs requests
 * through it either directly or from a server. A transport command first changes the player's
 * atomics without a lock, then runs on the session under session_mutex. The `ran` callback raises
 * the revision after a change and wakes the editor.
 */
#include "zandrel_vocrest_standalone/channel.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace zandrel_vocrest_standalone::channel {

namespace instance = zandrel_vocrest_commands::instance;
using zandrel_vocrest_commands::CmdResult;

namespace {

// Where "transport.locate" puts the player: its `position` when that is an integer, not below
// 0; else 0.
std::int64_t located(const Value& args) {
    const Value* position = args.is_object() ? args.find("position") : nullptr;
    // Negative values are raised to 0, so -500 gives 0.
    if (position != nullptr && position->is_i64()) return std::max<std::int64_t>(position->as_i64(), 0);
    // A value too large for a signed integer is cut to INT64_MAX, as a plain cast could turn it
    // negative. A fraction such as 12.5 is neither kind and ends at 0.
    if (position != nullptr && position->is_u64())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(position->as_u64(), INT64_MAX));
    return 0;
}

Value beat_trackers(const zandrel_vocrest_commands::Session& session) {
    zandrel_vocrest_json::Array trackers;
    // Each source gets one entry, null when it has no beats, so the entries line up with the
    // sources by position.
    for (const auto& source : session.document.sources) {
        const auto* beats = source.analysis ? source.analysis->beats.as_ref() : nullptr;
        if (beats == nullptr) trackers.push_back(Value(nullptr));
        else trackers.push_back(Value::object({{"note", beats->tracker_note}, {"tracker", beats->tracker}}));
    }
    return Value(std::move(trackers));
}

}  // namespace

Value instance_info(player::PlayerShared& player) {
    // Held for the whole answer so that the session's parts agree with each other. The atomics are
    // not covered and may move between two reads.
    std::lock_guard lock(player.session_mutex);
    const auto& session = player.session;
    const auto& locators = session.document.locators;
    return Value::object({
        {"audio", player.audio_status_copy()},
        {"beat_trackers", beat_trackers(session)},
        {"cycle", session.transport.cycle},
        {"locators", locators ? Value::array({Value(locators->start), Value(locators->end)}) : Value(nullptr)},
        {"metronome", session.transport.metronome},
        {"played_samples", player.played_samples.load(std::memory_order_relaxed)},
        {"playing", player.playing.load(std::memory_order_relaxed)},
        {"position", player.position.load(std::memory_order_relaxed)},
        {"recording", player.recording.load(std::memory_order_relaxed)},
        {"sample_rate", player.sample_rate.load(std::memory_order_relaxed)},
        {"sources", static_cast<std::uint64_t>(session.document.sources.size())},
    });
}

// The callbacks refer to the player without owning it, so the channel must not outlive it.
instance::Channel command_channel(player::PlayerShared& player) {
    instance::Channel channel;
    // The transport commands move the player at once and then run on the session.
    auto then_table = [](auto effect) {
        // The effect is captured by value because the parameter is gone once then_table returns.
        return [effect](const Value& args) -> std::optional<CmdResult<Value>> {
            effect(args);
            // No answer here sends the command on to the registry; instance.info returns a value
            // and so ends there.
            return std::nullopt;
        };
    };
    channel.own.push_back({"transport.play", then_table([&player](const Value&) {
                               player.playing.store(true, std::memory_order_relaxed);
                           })});
    channel.own.push_back({"transport.stop", then_table([&player](const Value&) {
                               player.playing.store(false, std::memory_order_relaxed);
                           })});
    channel.own.push_back({"transport.locate", then_table([&player](const Value& args) {
                               player.position.store(located(args), std::memory_order_relaxed);
                           })});
    channel.own.push_back(
        {"instance.info", [&player](const Value&) -> std::optional<CmdResult<Value>> { return instance_info(player); }});
    channel.locked = [&player](const std::function<instance::Ran(zandrel_vocrest_commands::Session&)>& run) {
        // The lock lasts for the whole run, so instance_info waits until a running command is
        // done.
        std::lock_guard lock(player.session_mutex);
        return run(player.session);
    };
    channel.ran = [&player](bool changed) {
        if (changed) player.raise_revision();
        // The pointer is loaded once, so the one tested is the one called; it is null when there
        // is nothing to wake.
        if (auto* wake = player.wake_editor.load(std::memory_order_acquire)) wake();
    };
    channel.counts_uses = true;
    channel.thrown = [](const std::exception* error) {
        // The pointer is null when what was thrown is not a std::exception, and then there is no
        // text to add.
        return error != nullptr ? std::string("unexpected failure: ") + error->what() : std::string("unexpected failure");
    };
    return channel;
}

CmdResult<Value> handle(player::PlayerShared& player, std::string_view name, const Value& args) {
    return instance::run(command_channel(player), name, args);
}

// The channel only refers to the player, so the handle copied into the stop query is what keeps
// those references valid.
std::optional<instance::Serving> serve(const player::PlayerHandle& player) {
    // The stop query holds the player for as long as the server runs.
    instance::Executor executor = instance::executor(
        command_channel(*player), [stopper = player]() noexcept { return stopper->quit.load(std::memory_order_acquire); });
    auto serving = instance::serve(zandrel_vocrest_math::front_end::FrontEnd::standalone, std::move(executor));
    // A failed start is printed and given back as none, so the caller can go on without a channel.
    if (!serving) {
        const std::string line = "zandrel-vocrest: no command channel: " + serving.error().text() + "\n";
        std::fputs(line.c_str(), stderr);
        return std::nullopt;
    }
    return std::move(*serving);
}

}  // namespace zandrel_vocrest_standalone::channel
