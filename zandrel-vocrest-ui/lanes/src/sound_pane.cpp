// The sound pane's rows: the top row, the tabs with the spectrum buttons, the macro row and
// the Synth page. Values are read from the document every frame; every change is a command.
#include "zandrel_vocrest_ui/sound_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zandrel_vocrest_ui/menu.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::sound_pane {
namespace {

using toolkit::Area;
using toolkit::Layout;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_model::SynthEnvelope;

constexpr float slider_width = 120.0f;

Value sources_of(std::uint32_t source) { return Value::array({static_cast<std::uint64_t>(source)}); }

/// The frame's row helpers, with the sender of partial settings.
struct Rows {
    // Refers to the frame's area and queue, so a Rows must not be kept past the call of show that
    // builds it.
    Area& area;
    std::uint32_t source;
    CommandQueue& queue;
    style::Palette palette;

    Area row(std::string_view name, float height = 24.0f) const {
        return area.child(area.allocate({std::max(area.rect().width(), 1.0f), height}), Layout::left_to_right, name);
    }
    void send(Value settings) const {
        queue.push_back({"sound_editor.set", Value::object({{"sources", sources_of(source)}, {"settings", std::move(settings)}})});
    }
    void command(std::string name, Value args) const { queue.push_back({std::move(name), std::move(args)}); }
    /// Text painted before a control; the control itself carries the accessible name.
    void caption(Area& row, std::string_view text) const {
        const toolkit::Font font = style::text_style(style::TextStyle::body);
        const toolkit::Vec2 size = row.ui().fonts().measure(font, text);
        const toolkit::Rect r = row.allocate({size.x, 20.0f});
        row.painter().text({r.min.x, r.centre().y}, toolkit::Anchor::left_centre, font, palette.text, text);
    }
    /// A slider with its value field; the new value when the user changed it in this frame.
    std::optional<float> slider(Area& row, std::string_view label, float value, float lo, float hi) const {
        caption(row, label);
        const auto out = widgets::hslider(row, value, label, {lo, hi}, {.width = slider_width}, palette);
        const auto text_of = [](float v) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
            return std::string(text);
        };
        // The value keeps the width of the widest the range gives, so the row does not move
        // sideways as the value's digits change.
        const toolkit::Font font = style::text_style(style::TextStyle::body);
        const auto& fonts = row.ui().fonts();
        const float widest = std::max(fonts.measure(font, text_of(lo)).x, fonts.measure(font, text_of(hi)).x);
        const toolkit::Response shown = widgets::label(row, text_of(out.value), font, palette.text_muted);
        if (shown.rect.width() < widest) row.allocate({widest - shown.rect.width(), 1.0f});
        if (!out.response.changed) return std::nullopt;
        return out.value;
    }
    // Returns the new state without storing it; the toggle shows it once the command has changed
    // the document.
    std::optional<bool> check(Area& row, std::string_view label, bool on) const {
        const auto r = widgets::tiny_toggle(row, label, label, {.size = 16.0f, .on = on}, palette);
        if (!r.clicked) return std::nullopt;
        return !on;
    }
    bool button(Area& row, std::string_view label, bool enabled = true) const {
        row.set_enabled(enabled);
        const auto r = widgets::pill_key(row, label, label, {.height = 22.0f}, palette);
        row.set_enabled(true);
        return r.clicked && enabled;
    }
};

/// A row of groups (a slider with its caption and value, a key) that goes on in a new line where
/// its next group would reach past the pane's right edge, left of the scroll bar. A group's width
/// is the one it took in the last frame (`widths`, kept by the pane).
class Flow {
public:
    Flow(const Rows& rows, std::string name, std::vector<float>& widths)
        : rows_(rows), name_(std::move(name)), widths_(widths), line_(rows.row(name_)) {}

    // Groups are known by their order of drawing, so that order must stay the same from frame to
    // frame, or a group is placed by another's width. A group not drawn before counts as 0 wide
    // and may reach past the edge for one frame.
    template <typename Draw>
    void group(Draw&& draw) {
        const float width = index_ < widths_.size() ? widths_[index_] : 0.0f;
        const float start = line_.cursor().x;
        // The first test keeps a line's first group in place, since a group wider than the pane
        // would otherwise leave an empty line before it. On a line from 0 to 400, a group 150 wide
        // at 300 would end at 450, so it starts a new line, the first of which has a name ending
        // in "-2".
        if (start > line_.rect().min.x && start + width > line_.rect().max.x) {
            line_ = rows_.row(name_ + "-" + std::to_string(++lines_));
        }
        const float from = line_.cursor().x;
        draw(line_);
        if (widths_.size() <= index_) widths_.resize(index_ + 1, 0.0f);
        // The cursor stands one spacing past the last control, and that gap is not part of the
        // group. The max gives 0 for a group that drew nothing, where the difference would be
        // negative.
        widths_[index_++] = std::max(line_.cursor().x - from - line_.spacing(), 0.0f);
    }

private:
    const Rows& rows_;
    std::string name_;
    std::vector<float>& widths_;
    Area line_;
    std::size_t index_ = 0;
    int lines_ = 1;
};

// Each control sends just its own key when it has changed, so an edit leaves the other settings
// out of the command. The group widths stay in the pane for the line breaks of the next frame.
void top_row(SoundPane& pane, const Rows& rows, const zandrel_vocrest_model::SoundEditorSettings& s) {
    Flow row(rows, "sound-top-row", pane.top_row_widths);
    row.group([&](Area& line) {
        if (auto v = rows.slider(line, "Emphasis %", s.emphasis_pct, -200.0f, 200.0f))
            rows.send(Value::object({{"emphasis_pct", static_cast<double>(*v)}}));
    });
    row.group([&](Area& line) {
        if (auto v = rows.slider(line, "Dynamics %", s.dynamics_pct, -100.0f, 100.0f))
            rows.send(Value::object({{"dynamics_pct", static_cast<double>(*v)}}));
    });
    row.group([&](Area& line) {
        const auto gain = widgets::drag_field(line, "Gain", "Gain", {-24.0f, 12.0f}, s.gain_db,
                                              {.width = 70.0f, .speed = 0.2f, .unit = "dB"}, rows.palette);
        if (gain.changed) rows.send(Value::object({{"gain_db", static_cast<double>(gain.value)}}));
        if (auto v = rows.check(line, "Bypass", s.bypass)) rows.send(Value::object({{"bypass", *v}}));
    });
    // This value is also band 0 of the formant strip under the bars.
    row.group([&](Area& line) {
        if (auto v = rows.slider(line, "Formants ct", s.formant_cents, -1200.0f, 1200.0f))
            rows.send(Value::object({{"formant_cents", static_cast<double>(*v)}}));
    });
    // open_menu and popup_menu are tied together by this id, so both must get the same string.
    const std::string menu = "sound-settings-menu";
    row.group([&](Area& line) {
        if (rows.button(line, "Settings")) toolkit::open_menu(menu);
    });
    toolkit::popup_menu(menu, [&] {
        auto& ui = rows.area.ui();
        if (toolkit::menu_item(ui, "Reset All"))
            rows.command("sound_editor.reset", Value::object({{"sources", sources_of(rows.source)}}));
        // Copy reads one source and names it as a number under "source"; reset and paste take a
        // list under "sources".
        if (toolkit::menu_item(ui, "Copy Settings"))
            rows.command("sound_editor.copy", Value::object({{"source", static_cast<std::uint64_t>(rows.source)}}));
        if (toolkit::menu_item(ui, "Paste Settings"))
            rows.command("sound_editor.paste", Value::object({{"sources", sources_of(rows.source)}}));
    });
}

// Draws the tabs first and sets pane.tab at once, so the buttons after them, and show when it
// picks the page, already follow a tab clicked in this frame.
void tab_row(SoundPane& pane, const Rows& rows, bool has_selection) {
    Flow row(rows, "sound-tabs", pane.tab_row_widths);
    // A label's position is the tab number. The first four must keep the order of the bar view's
    // areas, because the tab is passed on as the area number; 4 is the Synth page.
    static constexpr std::string_view labels[] = {"Lo", "Harmonics", "Hi", "EQ", "Synth"};
    row.group([&](Area& line) {
        for (std::uint8_t t = 0; t < 5; ++t)
            if (widgets::pill_key(line, labels[t], labels[t], {.height = 22.0f, .active = pane.tab == t}, rows.palette)
                    .clicked)
                pane.tab = t;
    });
    // The Synth page has no spectrum area to act on. The widths of the groups left out stay stored
    // for when they are drawn again.
    if (pane.tab > 3) return;
    const char* name = area_name(pane.tab);
    row.group([&](Area& line) {
        if (rows.button(line, "Clear Spectrum"))
            rows.command("sound_editor.clear", Value::object({{"sources", sources_of(rows.source)}, {"area", name}}));
    });
    row.group([&](Area& line) {
        if (rows.button(line, "Shuffle Spectrum"))
            rows.command("sound_editor.shuffle", Value::object({{"sources", sources_of(rows.source)}, {"area", name}}));
    });
    row.group([&](Area& line) {
        line.set_enabled(has_selection);
        const auto copy = widgets::pill_key(line, "Copy Spectrum", "Copy Spectrum", {.height = 22.0f}, rows.palette);
        line.set_enabled(true);
        if (has_selection) widgets::hover_text(copy, "Set the bars from the selected notes' spectrum");
        if (copy.clicked && has_selection)
            rows.command("sound_editor.copy_spectrum",
                         Value::object({{"source", static_cast<std::uint64_t>(rows.source)}, {"area", name}}));
    });
}

void macro_row(const Rows& rows, const zandrel_vocrest_model::HarmonicMacros& m) {
    Area row = rows.row("sound-macros");
    struct Macro {
        const char* label;
        const char* key;
        float value;
    };
    // Label, settings key and current value stand together, so a further macro needs one more
    // entry here. Moving Comb to 25 sends a macros object that holds comb_pct alone.
    for (const Macro& macro : {Macro{"Brilliance", "brilliance_pct", m.brilliance_pct},
                               Macro{"Contour", "contour_pct", m.contour_pct},
                               Macro{"Odd/Even", "odd_even_pct", m.odd_even_pct}, Macro{"Comb", "comb_pct", m.comb_pct},
                               Macro{"Tonality", "tonality_pct", m.tonality_pct}})
        if (auto v = rows.slider(row, macro.label, macro.value, -100.0f, 100.0f))
            rows.send(Value::object({{"macros", Value::object({{macro.key, static_cast<double>(*v)}})}}));
}

// Takes the envelope by value: the controls edit this copy, and one command then carries all four
// fields, unchanged ones included. That lets the two times be put in order before they are sent.
void envelope_row(const Rows& rows, const char* label, const char* key, SynthEnvelope env) {
    Area row = rows.row(key);
    const std::string name(label);
    bool changed = false;
    if (auto v = rows.check(row, name + " envelope", env.enabled)) {
        env.enabled = *v;
        changed = true;
    }
    if (auto v = rows.slider(row, name + " start %", env.start_level_pct, -100.0f, 100.0f)) {
        env.start_level_pct = *v;
        changed = true;
    }
    if (auto v = rows.slider(row, name + " rise from s", env.rise_start_s, 0.0f, 2.0f)) {
        env.rise_start_s = *v;
        changed = true;
    }
    if (auto v = rows.slider(row, name + " full at s", env.rise_end_s, 0.0f, 2.0f)) {
        env.rise_end_s = *v;
        changed = true;
    }
    if (!changed) return;
    // The rise may not end before it starts. With the end at 0.8, moving the start to 1.5 sends
    // 1.5 for both; moving the end below the start sets it to the start. The negated test also
    // replaces an end that is NaN.
    if (!(env.rise_end_s >= env.rise_start_s)) env.rise_end_s = env.rise_start_s;
    rows.send(Value::object({{key, Value::object({{"enabled", env.enabled},
                                                  {"start_level_pct", static_cast<double>(env.start_level_pct)},
                                                  {"rise_start_s", static_cast<double>(env.rise_start_s)},
                                                  {"rise_end_s", static_cast<double>(env.rise_end_s)}})}}));
}

}  // namespace

// Sets the default measurement, held as a function that can be replaced. It runs on the measuring
// thread, so it uses nothing but its inputs. Audio and analysis are dereferenced without a test,
// as mean_spectra starts no thread when either is missing.
SoundPane::SoundPane()
    : measure([](const MeasureInputs& in) {
          const std::vector<std::size_t> none;
          return zandrel_vocrest_render::sound::source_spectra(*in.audio, in.analysis->frames, in.notes, none, in.config);
      }) {}

SoundPane::~SoundPane() {
    // The measuring thread holds the waker weakly: once cleared it asks for no frame. A
    // measurement still running is handed over (it owns its inputs and its cell) so that
    // closing the editor never waits for it; a finished one is joined.
    if (waker) waker->set(nullptr);
    if (running && running->thread) {
        bool finished = false;
        {
            std::lock_guard lock(running->cell->mutex);
            finished = running->cell->done;
        }
        if (!finished) running->thread->detach();
    }
    // After a detach this drops only the pane's share of the cell; the thread has its own and can
    // still store its result there.
    running.reset();
}

// The source of the first selected note takes precedence. If that note is not found in the
// document, or nothing is selected, the first source is used; without sources the result is empty.
std::optional<std::uint32_t> current_source(const zandrel_vocrest_model::Document& document) {
    if (!document.selection.empty())
        if (const auto found = document.find_note(document.selection.front())) return found->source;
    if (document.sources.empty()) return std::nullopt;
    return document.sources.front().id;
}

// Draws the whole pane for one frame, from the top row down. The settings are read by reference
// and input only adds to the queue, so the rows of a frame are drawn from the same settings.
void show(SoundPane& pane, toolkit::Area& area, const Session& session, CommandQueue& queue) {
    const auto palette = style::current(area.ui());
    const auto& document = session.document;
    const auto source = current_source(document);
    if (!source) {
        widgets::label(area, "No audio source", style::text_style(style::TextStyle::body), palette.text);
        return;
    }
    const auto* found = document.source(*source);
    if (found == nullptr) return;
    const auto& s = found->sound;
    const Rows rows{area, *source, queue, palette};
    top_row(pane, rows, s);
    tab_row(pane, rows, !document.selection.empty());
    // Tabs 0 to 3 are spectrum areas and share the macro row; the envelope and randomisation rows
    // after this block belong to tab 4.
    if (pane.tab <= 3) {
        show_bars(area, pane, session, *source, pane.tab, queue);
        macro_row(rows, s.macros);
        return;
    }
    envelope_row(rows, "Spectrum", "spectrum_env", s.spectrum_env);
    envelope_row(rows, "Formant", "formant_env", s.formant_env);
    envelope_row(rows, "Amplitude", "amplitude_env", s.amplitude_env);
    Area row = rows.row("sound-randomisation");
    if (auto v = rows.slider(row, "Magnitudes %", s.magnitudes_pct, 0.0f, 100.0f))
        rows.send(Value::object({{"magnitudes_pct", static_cast<double>(*v)}}));
    if (auto v = rows.slider(row, "Phases %", s.phases_pct, 0.0f, 100.0f))
        rows.send(Value::object({{"phases_pct", static_cast<double>(*v)}}));
}

}  // namespace zandrel_vocrest_ui::sound_pane
