#include "zandrel_vocrest_commands/session.h"

#include <algorithm>
#include <cmath>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/render.h"

namespace zandrel_vocrest_commands {

namespace numeric = zandrel_vocrest_math::numeric;

Session Session::make(std::uint32_t sample_rate) { return around(Document::make(sample_rate)); }

Session Session::around(Document document) {
    Session session;
    session.document = std::move(document);
    if (session.document.rules != 0) {
        if (auto settings = Settings::effective(session.document.rules, {})) session.install_settings(std::move(*settings));
    }
    return session;
}

std::size_t Session::undo_limit() const {
    // A project file can name any number of levels; each snapshot holds a whole document,
    // so the history never keeps more than the preference's own range allows.
    return static_cast<std::size_t>(numeric::clamp<std::uint64_t>(document.prefs.undo_levels, 1, max_undo_levels));
}

void Session::push_undo(std::string label) {
    undo_stack.push_back(UndoEntry{std::move(label), document});
    const std::size_t limit = undo_limit();
    while (undo_stack.size() > limit) undo_stack.pop_front();
    redo_stack.clear();
    modified = true;
}

void Session::restore(UndoEntry entry) {
    document = std::move(entry.document);
    document.prefs.editing_mix = render.editing_mix;
    if (installed_rules != document.rules) {
        if (auto settings = Settings::effective(document.rules, settings_layers)) install_settings(std::move(*settings));
    }
}

CmdResult<std::string> Session::undo() {
    if (undo_stack.empty()) return cmd_fail(CmdError::nothing_to_undo());
    UndoEntry entry = std::move(undo_stack.back());
    undo_stack.pop_back();
    UndoEntry replaced{entry.label, std::move(document)};
    std::string label = entry.label;
    restore(std::move(entry));
    redo_stack.push_back(std::move(replaced));
    return label;
}

CmdResult<std::string> Session::redo() {
    if (redo_stack.empty()) return cmd_fail(CmdError::nothing_to_undo());
    UndoEntry entry = std::move(redo_stack.back());
    redo_stack.pop_back();
    UndoEntry replaced{entry.label, std::move(document)};
    std::string label = entry.label;
    restore(std::move(entry));
    undo_stack.push_back(std::move(replaced));
    return label;
}

std::vector<std::string> Session::undo_names() const {
    std::vector<std::string> names;
    names.reserve(undo_stack.size());
    for (const UndoEntry& entry : undo_stack) names.push_back(entry.label);
    return names;
}

void Session::install_settings(Settings settings) {
    detect = std::move(settings.detect);
    render = std::move(settings.render);
    macros = std::move(settings.macros);
    harmony = std::move(settings.harmony);
    // The fader position is saved in the project and wins over any settings file.
    render.editing_mix = document.prefs.editing_mix;
    installed_rules = document.rules;
}

void Session::reset_settings() {
    settings_layers.clear();
    install_settings(Settings::for_rules(document.rules));
}

void Session::refresh_settings() {
    if (installed_rules == document.rules) return;
    if (auto settings = Settings::effective(document.rules, settings_layers)) install_settings(std::move(*settings));
}

CmdResult<Settings> Session::effective_settings() const {
    return Settings::effective(document.rules, settings_layers);
}

Settings Session::installed_settings() const { return Settings{detect, macros, render, harmony}; }

CmdResult<void> Session::push_settings_layer(Value layer) {
    settings_layers.push_back(std::move(layer));
    auto settings = Settings::effective(document.rules, settings_layers);
    if (!settings) {
        settings_layers.pop_back();
        return cmd_fail(std::move(settings).error());
    }
    install_settings(std::move(*settings));
    return {};
}

void Session::replace_keeping_settings(Session next) {
    next.settings_layers = std::move(settings_layers);
    next.installed_rules = 0;
    if (next.document.rules != 0) {
        if (auto settings = Settings::effective(next.document.rules, next.settings_layers))
            next.install_settings(std::move(*settings));
    }
    *this = std::move(next);
}

zandrel_vocrest_model::SharedAudioBuffer Session::audio_of(std::uint32_t source) const {
    const auto found = audio.find(source);
    return found == audio.end() ? nullptr : found->second;
}

zandrel_vocrest_model::AudioBuffer Session::render_document(std::optional<zandrel_vocrest_model::SampleSpan> range,
                                                           std::size_t channels) const {
    const zandrel_vocrest_render::SourceAudio provider = [this](std::uint32_t id) { return audio_of(id); };
    return zandrel_vocrest_render::render_document(document, provider, range, std::max<std::size_t>(channels, 1),
                                                   render);
}

std::size_t Session::channel_count() const {
    std::size_t count = 1;
    for (const auto& [id, buffer] : audio)
        if (buffer) count = std::max(count, buffer->channels.size());
    return count;
}

double tolerance_move(double delta, double tolerance) {
    const double t = numeric::clamp(tolerance, 0.0, 1.0);
    const double dead = 1.0 - std::sqrt(t);
    if (std::fabs(delta) < dead) return delta;
    if (std::isnan(delta)) return delta;
    return std::copysign(dead + (std::fabs(delta) - dead) * dead, delta);
}

}  // namespace zandrel_vocrest_commands
