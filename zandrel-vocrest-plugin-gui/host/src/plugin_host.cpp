/*
 * Turns the editor's calls into reads, writes and requests on the engine state shared with the
 * audio thread. Two sessions can be in play: edits go to the bound document's when there is one,
 * while the transfer flag stays in the instance's. Position, playing and tempo are single atomic
 * loads, so those calls take no lock.
 */
#include "zandrel_vocrest_plugin_gui/plugin_host.h"

#include <utility>

#include "zandrel_vocrest_engine/shared.h"

namespace zandrel_vocrest_plugin_gui {

PluginHost::PluginHost(const zandrel_vocrest_plugin::EditorLink& link, std::shared_ptr<EditedDocument> document)
    : PluginHost(link.shared_, std::move(document)) {}

PluginHost::PluginHost(std::shared_ptr<zandrel_vocrest_engine::Shared> shared, std::shared_ptr<EditedDocument> document)
    : shared_(std::move(shared)), document_(std::move(document)) {}

// Must choose the same side as unguarded_session(): this mutex guards the session returned there.
zandrel_vocrest_engine::DebugMutex& PluginHost::session() {
    return document_ ? document_->session().mutex() : shared_->session.mutex();
}

zandrel_vocrest_commands::Session& PluginHost::unguarded_session() {
    return document_ ? document_->session().unguarded() : shared_->session.unguarded();
}

std::int64_t PluginHost::position() { return shared_->host_position.load(std::memory_order_relaxed); }

bool PluginHost::playing() { return shared_->host_playing.load(std::memory_order_relaxed); }

void PluginHost::content_changed() {
    // Raised first, so whoever reacts to either notice below already finds the new revision.
    shared_->raise_revision();
    if (document_) document_->edited();
    shared_->tell_edited();
}

bool PluginHost::transfer_armed(const zandrel_vocrest_ui::Session& session) {
    // With a bound document the editor holds that document's lock, not the instance's.
    if (document_) return shared_->session.lock()->transport.recording;
    // The caller holds this session's lock already, so the flag is read without taking it again.
    return session.transport.recording;
}

// The temporary guard lives to the end of the statement, so the write happens under the lock.
void PluginHost::set_transfer(bool armed) { shared_->session.lock()->transport.recording = armed; }

std::optional<double> PluginHost::host_tempo() {
    // Loaded once, so the value tested is the value returned even if another is stored in between.
    const double tempo = shared_->host_tempo.load(std::memory_order_relaxed);
    if (tempo > 0.0) return tempo;
    return std::nullopt;
}

std::vector<zandrel_vocrest_ui::TempoChange> PluginHost::take_tempo_changes() {
    std::vector<zandrel_vocrest_ui::TempoChange> changes;
    for (const auto& [position, bpm] : shared_->take_tempo_changes()) changes.push_back({position, bpm});
    return changes;
}

void PluginHost::play_scale(std::span<const double> frequencies_hz) {
    shared_->preview.request(frequencies_hz);
}

void PluginHost::play_chord(std::span<const double> frequencies_hz) {
    shared_->preview.request_together(frequencies_hz);
}

void PluginHost::monitor(const zandrel_vocrest_ui::MonitorEvent& event) {
    using Kind = zandrel_vocrest_ui::MonitorEvent::Kind;
    switch (event.kind) {
        case Kind::start: shared_->monitor.start(event.note); break;
        case Kind::update: shared_->monitor.update(event.offset_cents); break;
        case Kind::end: shared_->monitor.end(); break;
    }
}

std::optional<zandrel_vocrest_ui::OutputLevels> PluginHost::output_levels() {
    // Taking resets the peaks, so two readers would split them between themselves.
    const auto [left, right] = shared_->peaks.take();
    return zandrel_vocrest_ui::OutputLevels{left, right};
}

}  // namespace zandrel_vocrest_plugin_gui
