/*
 * Draws the scale window and turns its keys and text fields into queued commands, while sounds go
 * straight to the host. Presets come from the built-in library and from two folder listings that
 * refresh() fills; categories() groups them and show() lists those of the chosen category. Clicks
 * change the window's own choices (preset, tonic, pitch, flags), which last from one show() to the
 * next. apply_command() and save_command() read those choices and yield nothing while the input is
 * incomplete. The project's scale is read for display and listening but not changed here; changes
 * leave through the queue.
 */
#include "zandrel_vocrest_ui/scale_window.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "zandrel_vocrest_math/white_space.h"
#include "zandrel_vocrest_model/scale_library.h"
#include "zandrel_vocrest_ui/floating.h"
#include "zandrel_vocrest_ui/scale_rulers.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui {
namespace {

using zandrel_vocrest_json::Value;
namespace files = zandrel_vocrest_commands::cmd_scale;
using zandrel_vocrest_math::text::trim_white_space;

// The sort has to come first, because std::unique drops an equal entry only when it directly
// follows its twin.
std::vector<std::string> sorted_unique(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// A file or folder name typed into the window stays inside the scales folder.
bool plain_name(std::string_view name) {
    // An empty name passes this test, so save_command() checks for that itself. "a.b" is accepted,
    // "a/b" is refused.
    return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Takes a strip 24 high across the whole body. The width is held at 1 or more, so a collapsed body
// still yields a valid strip.
toolkit::Area row(toolkit::Area& body, std::string_view name) {
    return body.child(body.allocate({std::max(body.rect().width(), 1.0f), 24.0f}), toolkit::Layout::left_to_right, name);
}

// A row of keys and labels that goes on in a new line below when the next one would pass the
// window's right edge.
class Flow {
public:
    Flow(toolkit::Area& body, std::string name, float spacing = 8.0f) : body_(body), name_(std::move(name)), spacing_(spacing) {}
    // Returns the line on which the next item of this width belongs. The reference points to the
    // line held in line_, which a later call may replace, so fetch it anew for each item.
    toolkit::Area& place(float width) {
        // The cursor test lets the first item of a line stay there even when it is wider than the
        // window. Without it, such an item would leave an empty line behind and start another.
        if (!line_ || (line_->cursor().x > line_->rect().min.x && line_->cursor().x + width > line_->rect().max.x)) {
            // Lines are named "tonic", "tonic-1", "tonic-2" and so on, which gives each line of
            // one flow its own name.
            line_ = row(body_, lines_ == 0 ? name_ : name_ + "-" + std::to_string(lines_));
            line_->set_spacing(spacing_);
            ++lines_;
        }
        return *line_;
    }

private:
    toolkit::Area& body_;
    std::string name_;
    float spacing_;
    std::optional<toolkit::Area> line_;
    int lines_ = 0;
};

const toolkit::Font key_font{toolkit::Family::proportional, 12.0f};

bool button(toolkit::Area& area, std::string_view label, const style::Palette& palette, bool active = false) {
    return widgets::pill_key(area, label, label, {.height = 22.0f, .active = active}, palette).clicked;
}

// Measures the label and adds 28 for the space around the text. This width only decides whether
// the key wraps; it is not handed on to the key itself, so keep it in step with the key's real
// size and font.
bool button(Flow& flow, toolkit::Area& body, std::string_view label, const style::Palette& palette, bool active = false) {
    const float width = body.ui().fonts().measure(key_font, label).x + 28.0f;
    return button(flow.place(width), label, palette, active);
}

// Bare text has no frame, so the measured width is used without the extra that a key gets.
void label(Flow& flow, toolkit::Area& body, std::string_view text, toolkit::Font font, toolkit::Colour colour) {
    widgets::label(flow.place(body.ui().fonts().measure(font, text).x), text, font, colour);
}

// Gives library scales and files one common shape, so that a single loop in show() can draw,
// select and play both.
struct Listed {
    std::string label;
    scale_window::Preset preset;
};

}  // namespace

namespace scale_window {

// Loads a preset for listening. The chosen tonic wins over the project's: with 2 chosen and 0 in
// the project the scale comes back on 2. Yields nothing when the file can't be read or the library
// has no scale of that name.
std::optional<zandrel_vocrest_model::Scale> preset_scale(const Preset& preset, std::optional<std::uint8_t> chosen_tonic,
                                                         std::uint8_t project_tonic) {
    const std::uint8_t tonic = chosen_tonic.value_or(project_tonic);
    std::optional<zandrel_vocrest_model::Scale> scale;
    if (const auto* file = std::get_if<File>(&preset)) {
        auto read = files::read_any_scale_file(file->path, tonic);
        if (!read) return std::nullopt;
        scale = std::move(read->scale);
    } else {
        scale = zandrel_vocrest_model::scale::library_scale(std::get<Library>(preset).name);
        if (!scale) return std::nullopt;
    }
    // Set for both kinds of preset, since a library scale is looked up by name alone and knows
    // nothing of the requested tonic.
    scale->tonic = tonic;
    return scale;
}

// Finds one frequency for each degree within a single period from the tonic up. The result follows
// the order of the steps and carries the degree's index, because a degree without a pitch in that
// range is left out.
std::vector<std::pair<std::size_t, double>> degree_frequencies(const zandrel_vocrest_model::Scale& scale, double reference) {
    // Starts one cent below the tonic, so that rounding can't lose the tonic itself. The end lies
    // 1.5 cents below the next one: for tonic 0, no offset and a period of 1200 the range is 5999
    // to 7198.5, which holds 6000 but not 7200.
    const double low = 6000.0 + 100.0 * scale.tonic + scale.tonic_offset_cents - 1.0;
    const double high = low + std::max(scale.period_cents, 1.0) - 0.5;
    const auto pitches = scale.degree_pitches(low, high);
    std::vector<std::pair<std::size_t, double>> out;
    for (std::size_t i = 0; i < scale.steps.size(); ++i) {
        const auto it = std::find_if(pitches.begin(), pitches.end(), [i](const auto& d) { return d.degree == i; });
        // 6900 cents stands for A4 and gives exactly the reference. 6000 lies 900 cents lower, so
        // the factor is 2^-0.75, or about 261.6 Hz with a reference of 440.
        if (it != pitches.end()) out.emplace_back(i, std::exp2((it->pitch_cents - 6900.0) / 1200.0) * reference);
    }
    return out;
}

}  // namespace scale_window

// Replaces both listings from the folders as they are now. Editing a folder field does not call
// this; the lists keep their old entries until the Refresh key or a pending refresh.
void ScaleWindow::refresh() {
    scale_files = files::list_scale_files(scales_folder);
    const std::string scala(trim_white_space(scala_folder));
    // A blank Scala folder gives an empty list without any folder being read.
    scala_files = scala.empty() ? decltype(scala_files){} : files::list_scala_files(scala);
}

// Each group is sorted and cleared of duplicates on its own, which keeps the library's categories
// ahead of those from files. "Current" stands first and has no presets behind it; show() treats
// that word specially, so both places must agree on it.
std::vector<std::string> ScaleWindow::categories() const {
    std::vector<std::string> library;
    for (const auto& scale : zandrel_vocrest_model::scale::library())
        library.emplace_back(zandrel_vocrest_model::scale::scale_category(scale.name));
    std::vector<std::string> from_files;
    for (const auto& entry : scale_files) from_files.push_back(entry.category);
    for (const auto& entry : scala_files) from_files.push_back(entry.category);
    std::vector<std::string> out{"Current"};
    for (auto& c : sorted_unique(std::move(library))) out.push_back(std::move(c));
    for (auto& c : sorted_unique(std::move(from_files))) out.push_back(std::move(c));
    return out;
}

// Builds the command without queueing it. A library preset is sent by name and a file by path, so
// exactly one of the two keys is present.
std::optional<QueuedCommand> ScaleWindow::apply_command() const {
    if (!selected_preset) return std::nullopt;
    Value args = Value::object({{"mode", apply_mode}, {"tuning", apply_tuning}, {"stretch", apply_stretch}});
    if (const auto* library = std::get_if<scale_window::Library>(&*selected_preset))
        args["name"] = Value(library->name);
    else
        args["path"] = Value(std::get<scale_window::File>(*selected_preset).path.string());
    // Optional choices are sent only when made. Without a chosen tonic the key is missing, and the
    // "current tuning" choice adds neither "preset_pitch" nor "pitch".
    if (chosen_tonic) args["tonic"] = Value(static_cast<int>(*chosen_tonic));
    if (std::holds_alternative<scale_window::PresetPitch>(pitch_choice)) args["preset_pitch"] = Value(true);
    if (const auto* hz = std::get_if<scale_window::Hz>(&pitch_choice)) args["pitch"] = Value(hz->hz);
    return QueuedCommand{"scale.apply_preset", std::move(args)};
}

// Yields nothing until folder and name are filled in and usable, and show() relies on that to hide
// the save key. The category may be blank. Name, folder and category are trimmed, while the
// comment goes out as typed.
std::optional<QueuedCommand> ScaleWindow::save_command() const {
    const std::string folder(trim_white_space(scales_folder));
    const std::string name(trim_white_space(save_name));
    const std::string category(trim_white_space(save_category));
    if (folder.empty() || name.empty() || !plain_name(name) || (!category.empty() && !plain_name(category)))
        return std::nullopt;
    // Folder "scales", category "Modes" and name "Dorian" give scales/Modes/Dorian.mts; a blank
    // category drops the middle part. The names must be checked before this point, since appending
    // a path that starts with a slash would replace the folder.
    std::filesystem::path path = folder;
    if (!category.empty()) path /= category;
    path /= name + ".mts";
    Value relevant = Value::object({{"tonic", relevant_tonic}, {"mode", relevant_mode}, {"tuning", relevant_tuning},
                                    {"pitch", relevant_pitch}, {"stretch", relevant_stretch}});
    return QueuedCommand{"scale.save_file", Value::object({{"path", path.string()}, {"name", name}, {"category", category},
                                                           {"comment", save_comment}, {"relevant", std::move(relevant)}})};
}

void ScaleWindow::show(toolkit::Area& area, const Session& session, Host& host, WindowRequests& windows,
                       CommandQueue& queue) {
    if (!open) return;
    // Clears the flag and reads the folders once. A closed window returns earlier, so its pending
    // refresh waits until it is opened again.
    if (std::exchange(refresh_pending, false)) refresh();
    const auto& project = session.document.scale;
    const double reference = session.document.reference_pitch;
    toolkit::floating_window(area, "Scale", open, {.width = 560.0f}, [&](toolkit::Area& body) {
        const auto palette = style::current(body.ui());
        const toolkit::Font font = style::text_style(style::TextStyle::body);
        widgets::label(body, "Current: " + project.name + " on " + std::string(scale_rulers::note_name(project.tonic)), font,
                       palette.text_strong);
        {
            Flow list(body, "scale_categories", 2.0f);
            for (const std::string& category : categories())
                if (button(list, body, category, palette, category == shown_category)) shown_category = category;
        }
        // Collected after the category keys are drawn, so a click on a category changes the list
        // in the same pass.
        std::vector<Listed> listed;
        if (shown_category != "Current") {
            for (const auto& scale : zandrel_vocrest_model::scale::library())
                if (zandrel_vocrest_model::scale::scale_category(scale.name) == shown_category)
                    listed.push_back({scale.name, scale_window::Library{scale.name}});
            for (const auto* list : {&scale_files, &scala_files})
                for (const auto& entry : *list)
                    if (entry.category == shown_category) listed.push_back({entry.name, scale_window::File{entry.path}});
        }
        if (shown_category == "Current") {
            toolkit::Area line = row(body, "scale_list");
            widgets::label(line, project.name, font, palette.text_muted);
            if (button(line, "Play Current Scale", palette))
                host.play_scale(scale_rulers::scale_frequencies_of(project, reference));
        }
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // The index keeps row names apart when two presets share a label.
            toolkit::Area line = row(body, "scale_list-" + std::to_string(i));
            if (button(line, listed[i].label, palette, selected_preset == listed[i].preset)) selected_preset = listed[i].preset;
            // Playing leaves the selection alone. The preset is loaded on the click, and one that
            // fails to load stays silent.
            if (button(line, "Play " + listed[i].label, palette))
                if (const auto scale = scale_window::preset_scale(listed[i].preset, chosen_tonic, project.tonic))
                    host.play_scale(scale_rulers::scale_frequencies_of(*scale, reference));
        }
        {
            Flow aspects(body, "aspects");
            if (button(aspects, body, "Mode", palette, apply_mode)) apply_mode = !apply_mode;
            if (button(aspects, body, "Tuning", palette, apply_tuning)) apply_tuning = !apply_tuning;
            if (button(aspects, body, "Stretching", palette, apply_stretch)) apply_stretch = !apply_stretch;
            if (button(aspects, body, "Stretch Tuning...", palette)) windows.push(WindowRequest::stretch_window);
        }
        {
            Flow tonics(body, "tonic", 2.0f);
            // Highlights the project's tonic until the user picks one; from then on the pick also
            // goes into the apply command.
            const int shown = chosen_tonic ? *chosen_tonic : project.tonic;
            for (int pc = 0; pc < 12; ++pc)
                if (button(tonics, body, scale_rulers::note_name(pc), palette, pc == shown))
                    chosen_tonic = static_cast<std::uint8_t>(pc);
        }
        {
            Flow pitch(body, "pitch");
            label(pitch, body, "Pitch", font, palette.text_muted);
            if (button(pitch, body, "Current tuning", palette, std::holds_alternative<scale_window::CurrentTuning>(pitch_choice)))
                pitch_choice = scale_window::CurrentTuning{};
            if (button(pitch, body, "Preset's pitch", palette, std::holds_alternative<scale_window::PresetPitch>(pitch_choice)))
                pitch_choice = scale_window::PresetPitch{};
            for (const double hz : {415.0, 430.0, 432.0, 440.0, 442.0}) {
                // Wrapped as a PitchChoice so that the comparison covers the kind of choice as
                // well as the number.
                const scale_window::PitchChoice choice = scale_window::Hz{hz};
                if (button(pitch, body, "A4 = " + std::to_string(static_cast<int>(hz)) + " Hz", palette, pitch_choice == choice))
                    pitch_choice = choice;
            }
        }
        {
            // The scale behind the degree keys: the selected preset, or the project's scale when
            // nothing is selected or the preset can't be loaded. The lambda returns by value, and
            // binding the result to a reference keeps it alive to the end of this block.
            const auto& audition = [&]() -> zandrel_vocrest_model::Scale {
                if (selected_preset)
                    if (auto scale = scale_window::preset_scale(*selected_preset, chosen_tonic, project.tonic)) return *scale;
                auto copy = project;
                if (chosen_tonic) copy.tonic = *chosen_tonic;
                return copy;
            }();
            Flow degrees(body, "degrees", 2.0f);
            label(degrees, body, "Degrees", font, palette.text_muted);
            // Numbers come from the degree's index plus one, so a degree that was left out shows
            // as a gap and the others keep their numbers.
            for (const auto& [index, hz] : scale_window::degree_frequencies(audition, reference))
                if (button(degrees, body, "Play degree " + std::to_string(index + 1), palette)) {
                    const double one[] = {hz};
                    host.play_scale(one);
                }
        }
        {
            Flow apply(body, "apply");
            // The selection is tested first, so the key isn't drawn at all without a preset.
            if (selected_preset && button(apply, body, "Apply", palette))
                if (auto command = apply_command()) queue.push_back(std::move(*command));
            if (button(apply, body, "Scale Detective: detect and apply", palette))
                queue.push_back({"scale.detect", Value::object({{"apply", true}})});
        }
        scale_rulers::labelled_text_edit(body, "Scales folder", scales_folder);
        {
            toolkit::Area refresh_row = row(body, "refresh");
            if (button(refresh_row, "Refresh", palette)) refresh();
        }
        scale_rulers::labelled_text_edit(body, "Name", save_name);
        scale_rulers::labelled_text_edit(body, "Category", save_category);
        scale_rulers::labelled_text_edit(body, "Comment", save_comment);
        {
            Flow relevant(body, "relevant");
            label(relevant, body, "Relevant", font, palette.text_muted);
            // Pairs each label with a pointer to its flag, so that the click toggles the window's
            // member and not a copy.
            for (auto [text, flag] : {std::pair{"Tonic relevant", &relevant_tonic}, std::pair{"Mode relevant", &relevant_mode},
                                      std::pair{"Tuning relevant", &relevant_tuning}, std::pair{"Pitch relevant", &relevant_pitch},
                                      std::pair{"Stretching relevant", &relevant_stretch}})
                if (button(relevant, body, text, palette, *flag)) *flag = !*flag;
        }
        {
            toolkit::Area save = row(body, "save");
            if (auto command = save_command(); command && button(save, "Save Scale As", palette)) {
                queue.push_back(std::move(*command));
                // The save is merely queued at this point, so reading the folder now could miss
                // the new file. The flag puts the reading off to the next show().
                refresh_pending = true;
            }
        }
    });
}

}  // namespace zandrel_vocrest_ui
