// The path window and the three correction macro windows, drawn after the panes.
#include "zandrel_vocrest_ui/dialogs.h"

#include <filesystem>
#include <system_error>


#include "zandrel_vocrest_commands/user_paths.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_ui/controls.h"
#include "zandrel_vocrest_ui/floating.h"

namespace zandrel_vocrest_ui {
namespace dialogs {
namespace {

using zandrel_vocrest_json::Value;

using toolkit::record_last_item;

// The item is recorded after the slider has run, so the record carries the value as changed in
// this frame. The value is a percentage from 0 to 100 and not a fraction; the format shows it
// without decimals.
void percent_slider(toolkit::Ui& ui, const char* label, float& value) {
    toolkit::slider(label, value, {.min = 0.0f, .max = 100.0f, .format = "%.0f"});
    record_last_item(ui, toolkit::Role::slider, label, {.value = value});
}

// Like the slider, it records after the toolkit has had its chance to flip `value`, so a click
// shows in the same frame's record. The label names the recorded item, so rewording it also
// renames that item.
void checkbox(toolkit::Ui& ui, const char* label, bool& value) {
    toolkit::checkbox(label, value);
    record_last_item(ui, toolkit::Role::toggle, label, {.selected = value});
}


constexpr const char* zero_intensity_note = "At 0 % nothing moves: raise the intensity to quantize.";

// These texts are the button labels and also the "reference" argument of "macro.quantize_time", so
// changing one changes the command that is sent.
constexpr const char* quantize_references[] = {"1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "auto"};

// One macro window around `body`: the record is drawn, previewed and then closed by OK or
// Cancel, or put back for the next frame.
template <typename Record, typename Body, typename Args, typename Confirm>
void macro_window(toolkit::Area& area, const char* title, const char* command, std::optional<Record>& slot,
                  const Session& session, CommandQueue& queue, Body&& body, Args&& args, Confirm&& confirm) {
    // An empty slot means the window is closed, and then neither the body nor the preview runs.
    if (!slot) return;
    // Moving out of an optional leaves it engaged, so the reset is what empties the slot. From
    // here on the window closes by default, and just the `none` case puts the record back.
    Record record = std::move(*slot);
    slot.reset();
    DialogButton pressed = DialogButton::none;
    toolkit::window(title, {.resizable = false}, [&] {
        body(record);
        pressed = buttons(area);
        // The buttons come first and their result is passed in, so a click wins over a key pressed
        // in the same frame.
        pressed = keys_pressed(area.ui(), pressed);
    });
    // This runs after the body, so it works on this frame's values, and before the switch, so a
    // value changed in the frame of the OK click is previewed too. OK queues no command of its
    // own; what `preview` queued is the edit. Its result goes on to `cancel_preview`.
    const bool queued_now = preview(record.preview, session, command, args(record), queue);
    switch (pressed) {
        case DialogButton::ok: confirm(record); break;
        case DialogButton::cancel: cancel_preview(record.preview, session, command, queued_now, queue); break;
        case DialogButton::none: slot = std::move(record); break;
    }
}

}  // namespace

// Shared by all the windows here. A click returns at once without asking for the keys, and Escape
// is asked before Enter, so Cancel wins if both were pressed.
DialogButton keys_pressed(toolkit::Ui& ui, DialogButton clicked) {
    if (clicked != DialogButton::none) return clicked;
    if (toolkit::take_escape(ui)) return DialogButton::cancel;
    if (toolkit::take_enter(ui)) return DialogButton::ok;
    return DialogButton::none;
}

std::string_view path_title(PathKind kind) {
    switch (kind) {
        case PathKind::open: return "Open";
        case PathKind::import_audio: return "Import";
        case PathKind::save_as: return "Save As";
        case PathKind::export_audio: return "Export";
        case PathKind::import_tempo: return "Import Tempo";
        case PathKind::export_tempo_map: return "Export with Tempo Map";
        case PathKind::export_lead_sheet: return "Export Lead Sheet";
        case PathKind::relink_audio: return "Relink Recording";
    }
    // Reached just for a number outside the enum, which the cast in `open_asked` could let in. The
    // switch has no default, so a compiler can warn when a new kind has no title.
    return "Open";
}

// The extension is appended and does not replace another one: "song.wav" keeps its ".wav" and gets
// the project extension after it. A path that already ends in it, in upper or lower case, comes
// back unchanged.
std::string with_project_extension(std::string path) {
    if (!zandrel_vocrest_math::text::ends_with_ignoring_case(path, project_extension)) path += project_extension;
    return path;
}

// The name comes from the project file, else from the first source, else it is "Untitled". The
// stem drops just the last extension, so "/songs/mix.v2.wav" gives "mix.v2". An empty stem, as
// from a path ending in a slash, falls through to the next choice.
std::string project_name(const Session& session) {
    if (session.project_path) {
        const std::string stem = std::filesystem::path(*session.project_path).stem().string();
        if (!stem.empty()) return stem;
    }
    if (!session.document.sources.empty()) {
        const std::string stem = std::filesystem::path(session.document.sources.front().path).stem().string();
        if (!stem.empty()) return stem;
    }
    return "Untitled";
}

// Returns the first non-empty choice that can be made absolute. With the project in "/p" and
// `last_folder` "/m", `last_first` gives "/m" (files to read) and otherwise "/p" (files to write).
// An empty `last_folder` is simply skipped, so callers need no special case before the first use.
std::filesystem::path offered_folder(const Session& session, std::string_view last_folder, bool last_first) {
    namespace fs = std::filesystem;
    // A file named without a folder lies in the working folder, which is then named in full.
    const auto folder_of = [](const std::string& file) {
        const fs::path parent = fs::path(file).parent_path();
        // An empty file name stays an empty folder instead of becoming ".", so the loop below
        // passes over it.
        return parent.empty() && !file.empty() ? fs::path(".") : parent;
    };
    std::vector<fs::path> choices;
    if (last_first) choices.emplace_back(last_folder);
    if (session.project_path) choices.push_back(folder_of(*session.project_path));
    if (!session.document.sources.empty()) choices.push_back(folder_of(session.document.sources.front().path));
    if (!last_first) choices.emplace_back(last_folder);
    choices.push_back(zandrel_vocrest_commands::user_paths::home_or_temporary());
    std::error_code ec;
    for (const fs::path& folder : choices) {
        if (folder.empty()) continue;
        // This only completes the name; whether the folder exists is not checked. The error code
        // form does not throw on a file system error, and a failure moves on to the next choice.
        const fs::path absolute = fs::absolute(folder, ec);
        if (!ec) return absolute.lexically_normal();
    }
    return fs::path("/");
}

// Decides two things: whether `open_path` fills in a file name, and which folder `show` puts in
// front of a bare name. A new kind that writes a file has to be added here.
bool writes_file(PathKind kind) {
    return kind == PathKind::save_as || kind == PathKind::export_audio || kind == PathKind::export_tempo_map ||
           kind == PathKind::export_lead_sheet;
}

// A saved project is offered its own path and `folder` is ignored. An absolute path is returned as
// it was stored; a relative one is completed from the working folder. An unsaved project gets
// folder, project name and extension.
std::string save_as_path(const Session& session, std::string_view folder) {
    if (session.project_path) {
        const std::filesystem::path own(*session.project_path);
        return own.is_absolute() ? own.string() : std::filesystem::absolute(own).lexically_normal().string();
    }
    return (offered_folder(session, folder, false) / (project_name(session) + std::string(project_extension))).string();
}

std::string offered_path(PathKind kind, const Session& session, std::string_view last_folder) {
    // An export is never offered over one of the project's own takes.
    const auto beside = [&](std::string_view extension) {
        // For an unsaved session whose one source is "/m/take.wav", folder and name come from that
        // source, so the audio export would be "/m/take.wav" itself. The comparison below matches
        // and the offer becomes "/m/take edited.wav".
        const std::filesystem::path folder = offered_folder(session, last_folder, false);
        const std::string name = project_name(session);
        std::string offered = (folder / (name + std::string(extension))).string();
        for (const auto& source : session.document.sources)
            if (std::filesystem::path(source.path).lexically_normal() == std::filesystem::path(offered))
                offered = (folder / (name + " edited" + std::string(extension))).string();
        return offered;
    };
    switch (kind) {
        case PathKind::save_as: return save_as_path(session, last_folder);
        case PathKind::export_audio: return beside(".wav");
        case PathKind::export_tempo_map: return beside(".mid");
        case PathKind::export_lead_sheet: return beside(".txt");
        // The kinds that read leave the switch and get a folder without a name. Joining it with ""
        // adds the closing separator, so a typed name follows directly.
        case PathKind::open:
        case PathKind::import_audio:
        case PathKind::import_tempo:
        case PathKind::relink_audio: break;
    }
    // A file to read: its folder, ready for the name.
    return (offered_folder(session, last_folder, true) / "").string();
}

std::string import_tempo_command(std::string_view path) {
    namespace text = zandrel_vocrest_math::text;
    // Only the ending decides, in any case: "Song.MID" goes to "tempo.import_midi", every other
    // name to "tempo.import_project". The file is not opened here.
    return text::ends_with_ignoring_case(path, ".mid") || text::ends_with_ignoring_case(path, ".midi")
               ? "tempo.import_midi"
               : "tempo.import_project";
}

// The argument's key depends on the command: exports take the path as "out", the others as "path".
// For a relink the caller must still add "source", as `show` does.
QueuedCommand path_command(PathKind kind, const std::string& path) {
    const auto with = [&path](const char* name, const char* key) {
        return QueuedCommand{name, Value::object({{key, path}})};
    };
    switch (kind) {
        case PathKind::open: return with("file.open", "path");
        case PathKind::import_audio: return with("source.import", "path");
        case PathKind::save_as: return with("file.save", "path");
        case PathKind::export_audio: return with("export.audio", "out");
        case PathKind::import_tempo: return {import_tempo_command(path), Value::object({{"path", path}})};
        case PathKind::export_tempo_map: return with("export.tempo_map", "out");
        case PathKind::export_lead_sheet: return with("export.lead_sheet", "out");
        case PathKind::relink_audio: return with("source.relink", "path");
    }
    // The fallback matches the one in `path_title`, so a window titled "Open" also queues an open.
    return with("file.open", "path");
}

bool standard_button(toolkit::Ui& ui, const char* label) {
    const bool clicked = toolkit::button(label);
    // Must directly follow the button, since it records whichever item was drawn last.
    record_last_item(ui, toolkit::Role::button, label);
    return clicked;
}

// Called for each frame while the question is up; `none` means there is no answer yet. The caller
// acts on the answer, as nothing is queued here.
UnsavedAnswer unsaved_changes(toolkit::Area& area, const std::string& text) {
    UnsavedAnswer answer = UnsavedAnswer::none;
    toolkit::window("Unsaved changes", {}, [&] {
        toolkit::text(text);
        record_last_item(area.ui(), toolkit::Role::label, text);
        // Save is the default button.
        if (standard_button(area.ui(), "Save")) answer = UnsavedAnswer::save;
        toolkit::same_line();
        if (standard_button(area.ui(), "Discard")) answer = UnsavedAnswer::discard;
        toolkit::same_line();
        const bool cancel = standard_button(area.ui(), "Cancel");
        // Keys count only when neither Save nor Discard was clicked. A clicked Cancel is passed in
        // as the click, so an Enter in the same frame cannot turn it into Save.
        if (answer == UnsavedAnswer::none) {
            const DialogButton key = keys_pressed(area.ui(), cancel ? DialogButton::cancel : DialogButton::none);
            if (key == DialogButton::cancel) answer = UnsavedAnswer::cancel;
            if (key == DialogButton::ok) answer = UnsavedAnswer::save;
        }
    });
    return answer;
}

// Reports clicks alone. Callers pass the result through `keys_pressed` to let Enter and Escape
// work as well.
DialogButton buttons(toolkit::Area& area) {
    DialogButton pressed = DialogButton::none;
    if (standard_button(area.ui(), "Cancel")) pressed = DialogButton::cancel;
    toolkit::same_line();
    if (standard_button(area.ui(), "OK")) pressed = DialogButton::ok;
    return pressed;
}

// Only the settings become arguments; the record's preview state stays out. Percentages are sent
// as such, so a slider at 50 sends 50.0, not 0.5.
Value correct_pitch_args(const CorrectPitchDialog& dialog) {
    return Value::object({{"drift_pct", static_cast<double>(dialog.drift_pct)},
                          {"include_manual", dialog.include_manual},
                          {"intensity_pct", static_cast<double>(dialog.intensity_pct)},
                          {"snap_to_chord_scale", dialog.snap_to_chord_scale}});
}

// `reference` is sent as its button text, for example "1/8T" or "auto".
Value quantize_args(const Quantize& dialog) {
    return Value::object({{"include_manual", dialog.include_manual},
                          {"intensity_pct", static_cast<double>(dialog.intensity_pct)},
                          {"reference", dialog.reference}});
}

Value level_args(const LevelingDialog& dialog) {
    return Value::object({{"lower_loud_pct", static_cast<double>(dialog.lower_loud_pct)},
                          {"raise_quiet_pct", static_cast<double>(dialog.raise_quiet_pct)}});
}

}  // namespace dialogs

// Replaces the path text even when a path window is already open, unlike `open_path`.
void Dialogs::open_save_as(const Session& session) {
    path_kind = dialogs::PathKind::save_as;
    path = dialogs::save_as_path(session, last_folder);
}

void Dialogs::open_path(dialogs::PathKind kind, const Session& session) {
    // A file to write is offered by name; a file to read keeps what was typed last, and a name
    // typed without a folder is read beside the project (see `show`). An open path window is
    // retitled and keeps what was typed in it.
    if (!path_kind && dialogs::writes_file(kind)) path = dialogs::offered_path(kind, session, last_folder);
    // Set last, because the test above needs to know whether a window was open before this call.
    path_kind = kind;
}

// The source id is kept aside until OK, when `show` adds it to the command. The text always starts
// afresh here, in the folder of the missing take instead of the one used last.
void Dialogs::open_relink(std::uint32_t source, const Session& session) {
    relink_source = source;
    path_kind = dialogs::PathKind::relink_audio;
    std::string folder;
    // An unknown id, or a take stored without a folder, leaves `folder` empty. `offered_folder`
    // then goes on to the project's folder.
    if (const auto* found = session.document.source(source)) folder = std::filesystem::path(found->path).parent_path().string();
    path = (dialogs::offered_folder(session, folder, true) / "").string();
}

void Dialogs::open_asked(WindowRequests& requests, const Session& session) {
    // The chord menu's "Export Lead Sheet..." opens the path window for it; a later path item
    // retitles the one path window.
    if (requests.take(WindowRequest::lead_sheet_export)) open_path(dialogs::PathKind::export_lead_sheet, session);
    // The detail is a `PathKind` carried as a number. The path requests are handled in turn, so
    // when several come in one frame the last one sets the title.
    if (const auto kind = requests.take_detail(WindowRequest::path_window))
        open_path(static_cast<dialogs::PathKind>(*kind), session);
    if (requests.take(WindowRequest::save_as)) open_save_as(session);
    // A macro window already open keeps its state: starting it over would forget the preview it
    // holds on the history.
    if (requests.take(WindowRequest::correct_pitch) && !correct_pitch) correct_pitch.emplace();
    // `take` stands left of the &&, so it is called even when the window is already open. The
    // other way round, the request would be left untaken and could open a new window after this
    // one closes.
    if (requests.take(WindowRequest::quantize) && !quantize) quantize.emplace();
    if (requests.take(WindowRequest::level) && !level) level.emplace();
}

// Draws whichever macro windows are open, then at most one of the replace question and the path
// window. Results leave only through `queue`.
void Dialogs::show(toolkit::Area& area, const Session& session, CommandQueue& queue) {
    using namespace dialogs;
    toolkit::Ui& ui = area.ui();
    // A fresh Correct Pitch window starts from the settings last confirmed.
    if (correct_pitch && *correct_pitch == CorrectPitchDialog{}) {
        // Copied field by field, because `correct_pitch_confirmed` holds the whole confirmed
        // record with its preview state, which must not pass into a new window.
        correct_pitch->intensity_pct = correct_pitch_confirmed.intensity_pct;
        correct_pitch->drift_pct = correct_pitch_confirmed.drift_pct;
        correct_pitch->snap_to_chord_scale = correct_pitch_confirmed.snap_to_chord_scale;
        correct_pitch->include_manual = correct_pitch_confirmed.include_manual;
    }
    // The body edits the record in place. Only OK stores it as the confirmed settings, so a
    // cancelled window leaves the earlier ones in force.
    macro_window(
        area, "Correct Pitch", "macro.correct_pitch", correct_pitch, session, queue,
        [&](CorrectPitchDialog& d) {
            percent_slider(ui, "Pitch Center %", d.intensity_pct);
            percent_slider(ui, "Pitch Drift %", d.drift_pct);
            checkbox(ui, "Snap to chord scale", d.snap_to_chord_scale);
            checkbox(ui, "Include notes edited manually", d.include_manual);
        },
        correct_pitch_args, [&](CorrectPitchDialog& d) { correct_pitch_confirmed = d; });
    // Nothing is remembered on OK, so each new window starts from the defaults of `Quantize`.
    macro_window(
        area, "Quantize Time", "macro.quantize_time", quantize, session, queue,
        [&](Quantize& d) {
            for (std::size_t i = 0; i < std::size(quantize_references); ++i) {
                if (i > 0) toolkit::same_line();
                const char* reference = quantize_references[i];
                // Read before the click is handled, so the recorded state follows a click one
                // frame later.
                const bool selected = d.reference == reference;
                if (toolkit::selectable(reference, selected, {.fit_text = true})) d.reference = reference;
                record_last_item(ui, toolkit::Role::button, reference, {.selected = selected});
            }
            percent_slider(ui, "Intensity %", d.intensity_pct);
            checkbox(ui, "Include notes edited manually", d.include_manual);
            // At 0 % the notes stay where they are: OK would do nothing, and says why.
            if (!(d.intensity_pct > 0.0f)) {
                // The condition is written as "not above 0", so a NaN intensity shows the note
                // too.
                toolkit::text(zero_intensity_note);
                record_last_item(ui, toolkit::Role::label, zero_intensity_note);
            }
        },
        quantize_args, [](Quantize&) {});
    macro_window(
        area, "Note Leveling", "macro.level", level, session, queue,
        [&](LevelingDialog& d) {
            percent_slider(ui, "Make quiet notes louder %", d.raise_quiet_pct);
            percent_slider(ui, "Make loud notes quieter %", d.lower_loud_pct);
        },
        level_args, [](LevelingDialog&) {});

    if (replace_path) {
        // Save As onto an existing file: Replace saves there, Cancel goes back to the path.
        const std::string question = std::filesystem::path(*replace_path).filename().string() +
                                     " already exists. Replace it?";
        DialogButton answer = DialogButton::none;
        toolkit::window("Replace File", {}, [&] {
            toolkit::text(question);
            record_last_item(ui, toolkit::Role::label, question);
            if (standard_button(ui, "Cancel")) answer = DialogButton::cancel;
            toolkit::same_line();
            if (standard_button(ui, "Replace")) answer = DialogButton::ok;
            // Enter means Replace here and Escape means Cancel.
            answer = keys_pressed(ui, answer);
        });
        if (answer == DialogButton::ok) {
            // `replace_path` was completed before the question was asked: it has its folder and
            // the project extension, so it is queued as it stands.
            queue.push_back(path_command(PathKind::save_as, *replace_path));
            replace_path.reset();
        } else if (answer == DialogButton::cancel) {
            // The field gets the completed path, not the text as typed. The path window appears
            // again in the next frame, because this one returns below.
            path = *replace_path;
            replace_path.reset();
            path_kind = PathKind::save_as;
        }
        // Also taken while there is no answer, which keeps the path window hidden behind the
        // question.
        return;
    }
    if (!path_kind) return;
    const std::string title(path_title(*path_kind));
    DialogButton pressed = DialogButton::none;
    // One window whatever the purpose: a new purpose retitles it and keeps its text.
    const std::string window = title + "###path-window";
    toolkit::window(window, {}, [&] {
        toolkit::text("Path");
        toolkit::same_line();
        // The path takes the keyboard when the window opens; Enter is OK, Escape Cancel.
        toolkit::text_field("##Path", path, {.width = 320.0f, .take_focus = toolkit::window_appearing()});
        record_last_item(ui, toolkit::Role::text_field, "Path", {.value_text = path});
        pressed = keys_pressed(ui, buttons(area));
    });
    // Cancel clears the purpose but not `path`, so a later window for reading still shows the
    // text. OK with an empty path matches neither branch and the window stays open.
    if (pressed == DialogButton::cancel) {
        path_kind.reset();
    } else if (pressed == DialogButton::ok && !path.empty()) {
        namespace fs = std::filesystem;
        // The extension is added before the existence test below, so the file tested is the one
        // that would be written.
        std::string target = *path_kind == PathKind::save_as ? with_project_extension(path) : path;
        // A name without a folder lies beside the project or the take, never in the process's
        // working folder.
        if (fs::path(target).is_relative())
            target = (offered_folder(session, last_folder, !writes_file(*path_kind)) / target).lexically_normal().string();
        // Remembered for every kind, reading or writing. Importing "take.wav" with "/m" as the
        // last folder gives "/m/take.wav" and keeps "/m".
        last_folder = fs::path(target).parent_path().string();
        std::error_code ec;
        // Another file already there is replaced only when the user says so; the project's own
        // file is simply saved again.
        const auto same_file = [&ec](const std::string& a, const std::string& b) {
            // Compares names, not files: "/p/a/../song" equals "/p/song", but symbolic links are
            // not followed.
            return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
        };
        if (*path_kind == PathKind::save_as && !(session.project_path && same_file(target, *session.project_path)) &&
            fs::exists(target, ec)) {
            // Nothing is queued yet; the next frame asks the question. `target` is moved from and
            // must not be used after this.
            replace_path = std::move(target);
        } else {
            QueuedCommand command = path_command(*path_kind, target);
            if (*path_kind == PathKind::relink_audio) command.args["source"] = static_cast<std::uint64_t>(relink_source);
            queue.push_back(std::move(command));
        }
        // Closes the path window in both cases, whether the command was queued or the question is
        // still to come.
        path_kind.reset();
    }
}

}  // namespace zandrel_vocrest_ui
