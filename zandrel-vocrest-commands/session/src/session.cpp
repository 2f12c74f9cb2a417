/*
 * Holds one open document with its undo history, audio buffers and the tuning settings in force,
 * and keeps them in step. A snapshot is a whole copy of the document: begin_undo takes it before a
 * change, commit_undo or cancel_undo settles it, and undo and redo trade the live document for a
 * stored one. install_settings stamps installed_rules, so a document with other rules shows that
 * the settings are due for a rebuild. The settings record is shared by handle and copied before a
 * write.
 */
#include "zandrel_vocrest_commands/session.h"

#include <algorithm>

#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_math/numeric.h"

namespace zandrel_vocrest_commands {

namespace numeric = zandrel_vocrest_math::numeric;

// settings_ must not be null, since other methods dereference it unchecked. The tempo carries its
// own sample rate, set to the same value.
Session::Session() : settings_(std::make_shared<Settings>()) {
    document.sample_rate = default_sample_rate;
    document.tempo.sample_rate = default_sample_rate;
}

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

void Session::push_undo(std::string label) { commit_undo(begin_undo(std::move(label))); }

// Call before the change. The redo history is parked in the result, not dropped, so that a cancel
// can bring it back.
PendingUndo Session::begin_undo(std::string label) {
    PendingUndo pending;
    pending.limit = undo_limit();
    pending.modified = modified;
    undo_stack.push_back(UndoEntry{std::move(label), document, false});
    std::swap(pending.redo, redo_stack);
    modified = true;
    return pending;
}

void Session::commit_undo(PendingUndo pending) {
    while (undo_stack.size() > pending.limit) undo_stack.pop_front();
    pending.redo.clear();
}

// The snapshot from begin_undo must still be the newest entry, as back() is taken unchecked.
// Installed settings and layers stay as they stand.
void Session::cancel_undo(PendingUndo pending) noexcept {
    document = std::move(undo_stack.back().document);
    undo_stack.pop_back();
    redo_stack = std::move(pending.redo);
    modified = pending.modified;
}

// An ordinary step keeps the current fader position by writing it into the restored document. The
// mix must be settled before the rules check, because install_settings copies it from the
// document.
void Session::restore(UndoEntry entry) {
    document = std::move(entry.document);
    if (entry.restores_editing_mix)
        set_editing_mix(document.prefs.editing_mix);
    else
        document.prefs.editing_mix = settings_->render.editing_mix;
    if (installed_rules != document.rules) {
        if (auto settings = Settings::effective(document.rules, settings_layers)) install_settings(std::move(*settings));
    }
}

CmdResult<std::string> Session::undo() {
    if (undo_stack.empty()) return cmd_fail(CmdError::nothing_to_undo());
    UndoEntry entry = std::move(undo_stack.back());
    undo_stack.pop_back();
    // The live document moves out before restore overwrites it, and the flag goes along so that a
    // redo treats the step alike.
    UndoEntry replaced{entry.label, std::move(document), entry.restores_editing_mix};
    std::string label = entry.label;
    restore(std::move(entry));
    redo_stack.push_back(std::move(replaced));
    return label;
}

CmdResult<std::string> Session::redo() {
    if (redo_stack.empty()) return cmd_fail(CmdError::nothing_to_redo());
    UndoEntry entry = std::move(redo_stack.back());
    redo_stack.pop_back();
    UndoEntry replaced{entry.label, std::move(document), entry.restores_editing_mix};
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

// Copy on write: handles already given out, and copies of the session, keep the old record while
// this session changes a new one.
Settings& Session::settings_mut() {
    // Only this session holds the handle when the count is 1, so no other thread can raise it.
    if (settings_.use_count() != 1) settings_ = std::make_shared<Settings>(*settings_);
    return *settings_;
}

void Session::install_settings(Settings settings) {
    // The fader position is saved in the project and wins over any settings file.
    settings.render.editing_mix = document.prefs.editing_mix;
    settings_ = std::make_shared<Settings>(std::move(settings));
    installed_rules = document.rules;
}

void Session::set_editing_mix(float mix) {
    document.prefs.editing_mix = mix;
    if (settings_->render.editing_mix != mix) settings_mut().render.editing_mix = mix;
}

void Session::reset_settings() {
    settings_layers.clear();
    install_settings(Settings::for_rules(document.rules));
}

void Session::refresh_settings() {
    // Compares versions only, so a change to settings_layers alone does not trigger a rebuild.
    if (installed_rules == document.rules) return;
    if (auto settings = Settings::effective(document.rules, settings_layers)) install_settings(std::move(*settings));
}

CmdResult<Settings> Session::effective_settings() const {
    return Settings::effective(document.rules, settings_layers);
}

Settings Session::installed_settings() const { return *settings_; }

CmdResult<void> Session::push_settings_layer(Value layer) {
    // The layer is appended first because the merge reads the whole list; a refused one is taken
    // off again, with the installed settings untouched.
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
    // Stamp 0 differs from any non-zero rules version, so if the merge below fails, a later
    // refresh_settings tries again.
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

std::size_t Session::channel_count() const {
    // Starts at 1, so a session with no audio, or with null buffers only, still reports one
    // channel.
    std::size_t count = 1;
    for (const auto& [id, buffer] : audio)
        if (buffer) count = std::max(count, buffer->channels.size());
    return count;
}

}  // namespace zandrel_vocrest_commands
