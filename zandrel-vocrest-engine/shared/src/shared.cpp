/*
 * Carries commands and tempo data between the host, the session and whoever listens for edits. A
 * command passes through the channel's hooks: one runs it under the session lock and raises the
 * revision, one tells the listener, and one words a thrown exception. Host tempo goes from atomics
 * into a mutex-guarded log, which is then either drained for the editor or turned into a
 * tempo.learn command. Both drains swap the log out under its lock and convert it afterwards.
 */
#include "zandrel_vocrest_engine/shared.h"

#include <cmath>

#include "zandrel_vocrest_commands/transfers.h"

namespace zandrel_vocrest_engine {

namespace instance = zandrel_vocrest_commands::instance;
using zandrel_vocrest_commands::failed;

Shared::Shared(std::uint32_t sample_rate)
    : AudioShared(sample_rate),
      session(Session::make(sample_rate)),
      transfer_dir(zandrel_vocrest_commands::transfers::default_transfer_dir()) {
    commands_.locked = [this](const std::function<instance::Ran(Session&)>& run) {
        auto locked = session.lock();
        instance::Ran ran = run(*locked);
        // Raised before the lock is released, so no other holder of the session can see the
        // changed document with the old revision.
        if (ran.changed) raise_revision();
        return ran;
    };
    commands_.ran = [this](bool changed) {
        if (changed) tell_edited();
    };
    commands_.thrown = [](const std::exception* error) {
        return error != nullptr ? exception_text(*error) : std::string("unexpected failure");
    };
}

CmdResult<Value> Shared::execute(std::string_view name, Value args) {
    return instance::run(commands_, name, std::move(args));
}

void Shared::set_edit_listener(std::function<void()> listener) {
    std::shared_ptr<const std::function<void()>> kept;
    if (listener) kept = std::make_shared<const std::function<void()>>(std::move(listener));
    // After the swap, kept owns the previous listener and drops it at the end of the function, so
    // that listener's destructor does not run under this mutex.
    edit_listener_.lock()->swap(kept);
}

void Shared::tell_edited() noexcept {
    try {
        // Copied out: the listener calls into the host, which may wait for a thread that is
        // about to replace the listener.
        const std::shared_ptr<const std::function<void()>> listener = *edit_listener_.lock();
        if (listener) (*listener)();
    } catch (const std::exception& error) {
        trace("edit not told: " + exception_text(error));
    } catch (...) {
    }
}

void Shared::set_host_track_name(std::string_view name) noexcept {
    try {
        // The copy may throw, so it is made before locking: on failure the old name stays, and the
        // lock covers just a move.
        std::string copy(name);
        *host_track_name.lock() = std::move(copy);
    } catch (const std::exception& error) {
        trace("host track name not kept: " + exception_text(error));
    }
}

void Shared::log_host_tempo() {
    const double tempo = host_tempo.load(std::memory_order_relaxed);
    // The negated comparison also turns away NaN.
    if (!host_playing.load(std::memory_order_relaxed) || !(tempo > 0.0)) return;
    const std::int64_t position = host_position.load(std::memory_order_relaxed);
    auto log = tempo_log.lock();
    // Compared with the last logged tempo, not the last one heard, so slow drift adds up: after
    // 120.0 is logged, 120.0005 is skipped, but 120.0012 is logged.
    if (log->empty() || std::fabs(log->back().second - tempo) > 0.001) log->emplace_back(position, tempo);
}

bool Shared::tempo_differs() noexcept {
    const double tempo = host_tempo.load(std::memory_order_relaxed);
    if (!(tempo > 0.0)) return false;
    const double position = static_cast<double>(host_position.load(std::memory_order_relaxed));
    try {
        auto locked = session.lock();
        return std::fabs(locked->document.tempo.bpm_at(position) - tempo) > 0.01;
    } catch (...) {
        return false;
    }
}

std::vector<std::pair<double, double>> Shared::take_tempo_changes() {
    std::vector<TempoChange> changes;
    tempo_log.lock()->swap(changes);
    std::vector<std::pair<double, double>> taken;
    taken.reserve(changes.size());
    for (const auto& [position, bpm] : changes) taken.emplace_back(static_cast<double>(position), bpm);
    return taken;
}

CmdResult<Value> Shared::learn_tempo(bool stretch) {
    try {
        return learn_logged_tempo(stretch);
    } catch (const std::exception& error) {
        return failed(exception_text(error));
    }
}

CmdResult<Value> Shared::learn_logged_tempo(bool stretch) {
    std::vector<TempoChange> changes;
    {
        // This lock ends with the block, before execute takes the session lock, so the two are not
        // held together here.
        auto log = tempo_log.lock();
        changes.swap(*log);
    }
    const double tempo = host_tempo.load(std::memory_order_relaxed);
    if (changes.empty() && tempo > 0.0) changes.emplace_back(0, tempo);
    zandrel_vocrest_json::Array pairs;
    pairs.reserve(changes.size());
    for (const auto& [position, bpm] : changes) pairs.push_back(Value::array({Value(position), Value(bpm)}));
    return execute("tempo.learn", Value::object({{"changes", Value(std::move(pairs))}, {"stretch", stretch}}));
}

std::optional<Instance> create_instance(std::uint32_t sample_rate) noexcept {
    try {
        auto shared = std::make_shared<Shared>(sample_rate);
        Processor processor(shared);
        return Instance{std::move(shared), std::move(processor)};
    } catch (const std::exception& error) {
        trace("no instance: " + exception_text(error));
        return std::nullopt;
    }
}

}  // namespace zandrel_vocrest_engine
