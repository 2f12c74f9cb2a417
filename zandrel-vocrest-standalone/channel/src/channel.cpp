#include "zandrel_vocrest_standalone/channel.h"

#include <cstdio>
#include <exception>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_telemetry/contract.h"
#include "zandrel_vocrest_telemetry/telemetry.h"

namespace zandrel_vocrest_standalone::channel {

namespace instance = zandrel_vocrest_commands::instance;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

void transport_effect(player::PlayerShared& player, std::string_view name, const Value& args) {
    if (name == "transport.play") {
        player.playing.store(true, std::memory_order_relaxed);
    } else if (name == "transport.stop") {
        player.playing.store(false, std::memory_order_relaxed);
    } else if (name == "transport.locate") {
        const Value* position = args.is_object() ? args.find("position") : nullptr;
        std::int64_t at = 0;
        if (position != nullptr && position->is_i64()) at = std::max<std::int64_t>(position->as_i64(), 0);
        else if (position != nullptr && position->is_u64())
            at = static_cast<std::int64_t>(std::min<std::uint64_t>(position->as_u64(), INT64_MAX));
        player.position.store(at, std::memory_order_relaxed);
    }
}

bool counted_failure(const std::string& text) {
    return text != "nothing to undo" && !zandrel_vocrest_telemetry::contract::is_cancel(text);
}

void count(std::string_view name, const Result<Value>& answer) {
    const auto service = zandrel_vocrest_telemetry::current();
    if (!service) return;
    service->count("rpc", name);
    if (!answer && counted_failure(answer.error().text()))
        service->count_failure("rpc", name, zandrel_vocrest_telemetry::contract::kind_from_message(answer.error().text()));
}

Value beat_trackers(const zandrel_vocrest_commands::Session& session) {
    zandrel_vocrest_json::Array trackers;
    for (const auto& source : session.document.sources) {
        const auto* beats = source.analysis ? source.analysis->beats.as_ref() : nullptr;
        if (beats == nullptr) trackers.push_back(Value(nullptr));
        else trackers.push_back(Value::object({{"note", beats->tracker_note}, {"tracker", beats->tracker}}));
    }
    return Value(std::move(trackers));
}

}  // namespace

Value instance_info(player::PlayerShared& player) {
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

Result<Value> handle(player::PlayerShared& player, std::string_view name, const Value& args) {
    try {
        transport_effect(player, name, args);
        if (name == "instance.info") return instance_info(player);
        Result<Value> answer = fail("");
        bool changed = false;
        {
            std::lock_guard lock(player.session_mutex);
            auto result = zandrel_vocrest_commands::registry::execute(player.session, name, args);
            if (result) {
                changed = zandrel_vocrest_commands::registry::needs_render(name);
                answer = std::move(*result);
            } else {
                answer = fail(result.error().text());
            }
        }
        if (changed) player.raise_revision();
        if (auto* wake = player.wake_editor.load(std::memory_order_acquire)) wake();
        count(name, answer);
        return answer;
    } catch (const std::exception& error) {
        return fail(std::string("unexpected failure: ") + error.what());
    }
}

std::optional<instance::Serving> serve(const player::PlayerHandle& player) {
    instance::Executor executor;
    executor.run = [handler = player](const std::string& command, Value args) { return handle(*handler, command, args); };
    executor.stop = [stopper = player]() noexcept { return stopper->quit.load(std::memory_order_acquire); };
    auto serving = instance::serve(zandrel_vocrest_math::front_end::FrontEnd::standalone, std::move(executor));
    if (!serving) {
        const std::string line = "zandrel-vocrest: no command channel: " + serving.error().text() + "\n";
        std::fputs(line.c_str(), stderr);
        return std::nullopt;
    }
    return std::move(*serving);
}

}  // namespace zandrel_vocrest_standalone::channel
