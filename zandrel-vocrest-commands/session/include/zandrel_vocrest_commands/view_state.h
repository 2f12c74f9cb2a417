// The note editor's view state (window, tool, display switches, panes, rulers, ARA switches
// and the Note Assignment slider) and the session's transport record. Both belong to the
// session, not the document: never saved, never in undo snapshots.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/span.h"

namespace zandrel_vocrest_commands {

/// The editing tools, in the order of the tool rail; written as their names.
enum class Tool : unsigned char {
    // The order matters beyond the tool rail: the JSON name table for this enum lists bare strings
    // in the same order, with nothing but position to pair them. Insert, move or remove a tool in
    // both places together, or later tools take on a neighbour's name.
    main, pitch, pitch_modulation, pitch_drift, formant, amplitude, fade, sibilant_balance, time,
    time_handle, attack_speed, note_separation, separation_type, scroll, zoom, activation,
    starting_point, sibilant_range, energy_share,
};

/// The display options that Edit Mode and Note Assignment Mode keep one set each of.
struct DisplayOptions {
    // These defaults serve both modes, since the set that is showing and the stored one are each a
    // DisplayOptions. A member added here also needs an entry in two JSON field lists, the one for
    // this type and the one for ViewState, which repeats the options as flat fields.
    float blob_height_pct = 100.0f;
    bool show_pitch_curve = true;
    bool show_separations = true;
    bool show_tails = true;
    bool show_sibilants = true;
    bool show_fades = true;
    bool show_blob_info = false;
    bool show_intended_notes = false;
    bool highlight_playback = true;
    bool highlight_track_affiliation = false;
    bool spread_unison = false;
    // Compares member by member, so a new member takes part without further work. The height is
    // compared as an exact float, and a NaN there makes a set unequal even to itself.
    friend bool operator==(const DisplayOptions&, const DisplayOptions&) = default;
};

/// What the note editor shows. Owned by the session and reached under its owner's lock; the
/// editor reads it while drawing and changes it only through the view and option commands.
/// The display options it is made from belong to the mode that is showing (they read as flat
/// fields: `view.show_tails`); `other_mode_options` holds the other mode's set.
struct ViewState : DisplayOptions {
    // A double, so the window's edge can lie between two samples while scrolling or zooming.
    double start = 0.0;
    // Counted in samples, not time: 480000 is ten seconds at 48000 Hz but five seconds at 96000
    // Hz.
    double length = 480000.0;
    double pitch_low = 3600.0;
    // Added to the lowest pitch this gives the top of the window: 3600 + 4800 = 8400 cents, so the
    // default view spans MIDI notes 36 to 84, four octaves.
    double pitch_range = 4800.0;
    Tool tool = Tool::main;
    bool follow_host_selection = true;
    bool zoom_to_host_selection = false;
    bool clip_mode = false;
    // Optional, so that having no clip in focus stays distinct from every source id, 0 included.
    // It is held apart from the clip mode switch, and either can be set without the other.
    std::optional<std::uint32_t> clip_source;
    bool auto_scroll = true;
    bool show_sound_editor = false;
    bool show_tempo_editor = false;
    bool show_chords = true;
    bool show_keys = true;
    bool chord_slash = true;
    bool chord_expanded = true;
    bool chord_less_thirds = false;
    bool show_info_pane = true;
    bool show_clip_borders = true;
    bool pitch_labels_degrees = false;
    bool show_scale_ruler = false;
    bool show_mode_ruler = false;
    bool show_tuning_ruler = false;
    bool show_ratio_ruler = false;
    bool show_reference_ruler = false;
    // A plain string, as are the pitch background, the pitch names and the info pane. The type
    // accepts any text, so a misspelt word compiles; the words meant for the first three are
    // listed in the descriptions of the JSON record below.
    std::string interval_display = "cents";
    bool interval_monitoring = false;
    bool ratio_all = false;
    // Unsigned, so a degree below 0 cannot be stored, and subtracting from 0 wraps to a huge
    // value. Nothing in this type ties it to the number of degrees in the current scale.
    std::uint64_t ruler_degree = 0;
    std::string pitch_background = "keyboard";
    std::string pitch_names = "english";
    std::string info_pane = "left";
    // Holds the bare option set and not a whole ViewState, so window, tool and rulers are shared
    // by both modes and stay put when the sets are exchanged. Both sets start from the same
    // defaults, so a first exchange shows no difference until one of them has been changed, and a
    // second exchange brings back the first state.
    DisplayOptions other_mode_options;
    // The two slider defaults respect the rule that the Ball is never above the Parenthesis: 0.25
    // against 0.5. These are plain floats that enforce neither that rule nor the 0 to 1 range, so
    // code that writes one of them has to keep both.
    float start_parenthesis = 0.5f;
    float start_ball = 0.25f;

    /// Exchanges the display options of the mode that is showing with `other_mode_options`.
    void swap_display_options();

    // Compares the inherited display options first and then the members declared here, the other
    // mode's set included. Without this declaration, comparing two views would fall back on the
    // operator of DisplayOptions and call them equal even when their windows or tools differ.
    friend bool operator==(const ViewState&, const ViewState&) = default;
};

/// The transport record every session keeps beside its document. `recording` is also the
/// plug-ins' transfer-armed switch. The cycle range is the document's `locators`.
struct TransportState {
    bool playing = false;
    bool recording = false;
    // Signed, so a position before sample 0 can be represented.
    std::int64_t position = 0;
    bool cycle = false;
    bool metronome = false;
    // In decibels, where 0 leaves the level unchanged; it does not mean silence.
    float master_db = 0.0f;
    // No value means that no punch range is set, which differs from a range that is present but
    // empty.
    std::optional<zandrel_vocrest_model::SampleSpan> punch;
    bool auto_stretch = false;
    // Includes the position, so two records taken at different moments of playback compare unequal
    // even if every switch agrees.
    friend bool operator==(const TransportState&, const TransportState&) = default;
};

}  // namespace zandrel_vocrest_commands

// ---- JSON records -------------------------------------------------------------

template <>
struct zandrel_vocrest_json::Enum<zandrel_vocrest_commands::Tool> {
    static constexpr std::string_view name = "Tool";
    static constexpr std::string_view description = "The editing tools";
    // The array takes its length from the list, so leaving out a name still compiles here and
    // shifts the ones after it. There are 19 names for the 19 tools; "time_handle", for example,
    // is tenth in both lists.
    static constexpr std::array names{
        "main",          "pitch",           "pitch_modulation", "pitch_drift",     "formant",
        "amplitude",     "fade",            "sibilant_balance", "time",            "time_handle",
        "attack_speed",  "note_separation", "separation_type",  "scroll",          "zoom",
        "activation",    "starting_point",  "sibilant_range",   "energy_share"};
};

// Describes the option set as a JSON object of its own, which is the form `other_mode_options`
// takes inside the view. It stands ahead of the ViewState record because a specialisation must be
// declared before the first use that would instantiate the template for that type.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::DisplayOptions> {
    using T = zandrel_vocrest_commands::DisplayOptions;
    static constexpr std::string_view name = "DisplayOptions";
    static constexpr std::string_view description =
        "The Note Editor display options that Edit Mode and Note Assignment Mode keep separately.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // Each entry pairs a JSON key with a member pointer. The compiler checks the pointer but not
    // the key's spelling, and a member without an entry still compiles while being absent from
    // this record. Renaming a member leaves its key as it was until the string is changed too.
    static constexpr auto fields = field_list(
        field("blob_height_pct", &T::blob_height_pct), field("show_pitch_curve", &T::show_pitch_curve),
        field("show_separations", &T::show_separations), field("show_tails", &T::show_tails),
        field("show_sibilants", &T::show_sibilants), field("show_fades", &T::show_fades),
        field("show_blob_info", &T::show_blob_info), field("show_intended_notes", &T::show_intended_notes),
        field("highlight_playback", &T::highlight_playback),
        field("highlight_track_affiliation", &T::highlight_track_affiliation),
        field("spread_unison", &T::spread_unison));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::ViewState> {
    using T = zandrel_vocrest_commands::ViewState;
    static constexpr std::string_view name = "ViewState";
    static constexpr std::string_view description = "View state: what the Note Editor shows. Not part of the document.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // The display options appear here as flat keys for the mode that is showing, and again inside
    // `other_mode_options` for the other one. Although written as &T::, a pointer to an inherited
    // member has the type of a DisplayOptions member, so `field` and `field_list` must go on
    // accepting pointers to members of a base class.
    static constexpr auto fields = field_list(
        field("start", &T::start).describe("Left edge of the visible time range, project samples."),
        field("length", &T::length).describe("Visible time range length, samples."),
        field("pitch_low", &T::pitch_low).describe("Lowest visible pitch, cents above MIDI 0."),
        field("pitch_range", &T::pitch_range).describe("Visible pitch range, cents."), field("tool", &T::tool),
        field("blob_height_pct", &T::blob_height_pct).describe("Blob height in percent."),
        field("show_pitch_curve", &T::show_pitch_curve), field("show_separations", &T::show_separations),
        field("show_tails", &T::show_tails), field("show_sibilants", &T::show_sibilants),
        field("show_fades", &T::show_fades), field("show_blob_info", &T::show_blob_info),
        field("follow_host_selection", &T::follow_host_selection)
            .describe("ARA: the Note Editor selects the notes the host selects (Follow Selection in DAW)."),
        field("zoom_to_host_selection", &T::zoom_to_host_selection)
            .describe("ARA: the Note Editor zooms to the notes the host selects (Zoom to Selection in DAW)."),
        field("clip_mode", &T::clip_mode)
            .describe("ARA Clip Mode: only the clip in focus can be edited; the notes of the other clips are greyed "
                      "and give no hit boxes. Off is Track Mode, where every clip shows and can be edited."),
        field("clip_source", &T::clip_source)
            .describe("ARA Clip Mode: the source of the clip in focus. It follows the clip of the region the host "
                      "selects; None until the host has selected one."),
        field("show_intended_notes", &T::show_intended_notes), field("highlight_playback", &T::highlight_playback),
        field("highlight_track_affiliation", &T::highlight_track_affiliation),
        field("spread_unison", &T::spread_unison), field("auto_scroll", &T::auto_scroll),
        field("show_sound_editor", &T::show_sound_editor), field("show_tempo_editor", &T::show_tempo_editor),
        field("show_chords", &T::show_chords), field("show_keys", &T::show_keys),
        field("chord_slash", &T::chord_slash)
            .describe("Chord Track display option Slash Chords: chords with a bass note show it."),
        field("chord_expanded", &T::chord_expanded)
            .describe("Chord Track display option Expanded Chords: sixths, sevenths and ninths are written out."),
        field("chord_less_thirds", &T::chord_less_thirds)
            .describe("Chord Track display option Less Thirds: major and minor triads are written as root and "
                      "fifth."),
        field("show_info_pane", &T::show_info_pane)
            .describe("Show Info Pane (the Note Inspector, Track Inspector and browsers beside the Note Editor)."),
        field("show_clip_borders", &T::show_clip_borders)
            .describe("Show Clip Borders (the lines at the start and end of each clip)."),
        field("pitch_labels_degrees", &T::pitch_labels_degrees),
        field("show_scale_ruler", &T::show_scale_ruler)
            .describe("The Scale, Mode, Tuning and Ratio Rulers beside the Pitch Ruler"),
        field("show_mode_ruler", &T::show_mode_ruler), field("show_tuning_ruler", &T::show_tuning_ruler),
        field("show_ratio_ruler", &T::show_ratio_ruler),
        field("show_reference_ruler", &T::show_reference_ruler).describe("The Reference Pitch Ruler, leftmost."),
        field("interval_display", &T::interval_display)
            .describe("Tuning Ruler interval display: cents, hertz or commas (Turkish commas, 1/53 octave)."),
        field("interval_monitoring", &T::interval_monitoring)
            .describe("Tuning Ruler Interval Monitoring: marks the selected notes on the Tuning Ruler."),
        field("ratio_all", &T::ratio_all).describe("every ratio instead of those near the selected degree."),
        field("ruler_degree", &T::ruler_degree).describe("The scale degree the Tuning and Ratio Rulers act on."),
        field("pitch_background", &T::pitch_background)
            .describe("Pitch background: keyboard, key, chord, chord_scale, pitch_lines."),
        field("pitch_names", &T::pitch_names).describe("Pitch name system: english, german, solfege."),
        field("info_pane", &T::info_pane),
        field("other_mode_options", &T::other_mode_options)
            .describe("The Note Editor display options of the mode that is not showing. "
                      "`options.set_assignment_mode` swaps this set with the flat option fields above."),
        field("start_parenthesis", &T::start_parenthesis)
            .describe("The Parenthesis of the Note Assignment slider: how sensitive the editor is to potential "
                      "starting points (0 to 1)."),
        field("start_ball", &T::start_ball)
            .describe("The Ball of the Note Assignment slider: how many potential starting points count as active "
                      "(0 to 1, never above the Parenthesis)."));
};

// Lists all eight members of TransportState. `punch` is the one optional among them, so its entry
// has to cope with a missing value as well as a span.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::TransportState> {
    using T = zandrel_vocrest_commands::TransportState;
    static constexpr std::string_view name = "TransportState";
    static constexpr std::string_view description = "Transport state of the standalone (the plugin uses the host's).";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("playing", &T::playing), field("recording", &T::recording), field("position", &T::position),
        field("cycle", &T::cycle), field("metronome", &T::metronome), field("master_db", &T::master_db),
        field("punch", &T::punch), field("auto_stretch", &T::auto_stretch));
};
