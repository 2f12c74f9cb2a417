// The scale ruler strips beside the note canvas (Scale, Mode, Tuning, Ratio), sharing its pitch
// axis, and the state the rulers keep between frames. The strips change nothing themselves:
// every edit is a `scale.*` command and every view change a `view.set_option` on the queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "zandrel_vocrest_model/scale.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/theme.h"
#include "zandrel_vocrest_ui/window_requests.h"

namespace zandrel_vocrest_ui::scale_rulers {

using toolkit::Rect;

enum class RulerKind : std::uint8_t { scale = 0, mode = 1, tuning = 2, ratio = 3 };

struct RulerConfig {
    double ratio_window_cents = 150.0;
    double reference_min_hz = 380.0;
    double reference_max_hz = 500.0;
    float strip_width = 64.0f;
    float pick_tolerance = 8.0f;
    std::uint32_t max_ratio_denominator = 16;
    float reference_width = 56.0f;
    float reference_label_width = 100.0f;

    double reference_min_cents() const;
    double reference_max_cents() const;
};

/// A Tuning ruler drag: the dragged step, its cents when the drag began and the canvas pitch
/// under the press.
struct TuningDrag {
    std::uint64_t index = 0;
    double start_cents = 0.0;
    double start_pointer_cents = 0.0;
};

struct RulerState {
    std::optional<TuningDrag> tuning_drag;
    /// The reference ruler's grabbed grid position (canvas cents) while it is dragged.
    std::optional<double> reference_drag;
    /// The one text behind the degree name and scale name fields; kept as typed.
    std::string name_text;
    std::string reference_text;
    RulerConfig config;
};

/// The note canvas rectangle and its visible range, shared by every ruler.
struct CanvasGeometry {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    double start = 0.0;
    double length = 1.0;
    double pitch_low = 0.0;
    double pitch_range = 1.0;

    /// Height of a canvas pitch (cents above MIDI 0); pitch rises upwards.
    float y_of(double pitch) const;
    /// Canvas pitch at a height.
    double pitch_at(float y) const;
};

/// The ruler colours, taken from the editor theme.
struct RulerColours {
    toolkit::Colour background, line, muted, text, highlight;
    static RulerColours from(const theme::Theme& theme);
};

/// The visible strips, always in the order Scale, Mode, Tuning, Ratio.
std::vector<RulerKind> visible(const Session& session);

/// Draws each listed strip in its rectangle and handles its input; the Tuning ruler's menu asks
/// `windows` for the Stretch Tuning window.
void show(toolkit::Area& area, const std::vector<std::pair<RulerKind, Rect>>& strips, const CanvasGeometry& geometry,
          const Session& session, RulerState& rulers, const theme::Theme& theme, Host& host, WindowRequests& windows,
          CommandQueue& queue);

/// The common frame of a strip: background, right border, centred title; its response senses
/// clicks and drags.
toolkit::Response strip(toolkit::Area& area, Rect rect, std::string_view title, const RulerColours& colours);

/// The reference offset of the document: cents of its reference pitch above 440 Hz.
double reference_offset(const Session& session);

/// The degree mark nearest to height `y` within `tolerance` points; the lower one on a tie.
std::optional<zandrel_vocrest_model::DegreePitch> degree_at(const Session& session, const CanvasGeometry& geometry,
                                                            float y, float tolerance);

/// Queues `view.set_option` "ruler_degree" with the degree under the pointer, if any.
void select_degree_under_pointer(const CanvasGeometry& geometry, const Session& session, CommandQueue& queue,
                                 std::optional<toolkit::Vec2> pointer, float tolerance);

struct Ratio {
    std::uint32_t denominator = 1;
    std::uint32_t numerator = 1;
    double cents = 0.0;
};
/// Every reduced fraction from 1:1 to 1:2 with a denominator up to `max_denominator`, by cents.
std::vector<Ratio> ratios(std::uint32_t max_denominator);

/// One period of the scale from its tonic in octave 4 (repetition included) as frequencies.
std::vector<double> scale_frequencies_of(const zandrel_vocrest_model::Scale& scale, double reference_hz);
std::vector<double> scale_frequencies(const zandrel_vocrest_model::Document& document);

/// A label and a single-line text field on one row, the field named by the label.
void labelled_text_edit(toolkit::Area& area, std::string_view label, std::string& text);

/// The Tuning strip: degree lines, interval monitoring, drags, inserts, removals, selection.
void tuning_ruler(toolkit::Area& area, Rect rect, const CanvasGeometry& geometry, const Session& session,
                  RulerState& rulers, const theme::Theme& theme, WindowRequests& windows, CommandQueue& queue);

/// The Tuning ruler's context menu: the degree and tuning edits of the project scale on
/// `ruler_degree`, each a `scale.*` command, and the ruler's two display options.
void tuning_menu(toolkit::Area& area, const Session& session, RulerState& rulers, WindowRequests& windows,
                 CommandQueue& queue);

/// The degree name box: the "Degree name" field over the shared name text, and "Set Name",
/// which queues `scale.set_degree` with the text exactly as typed.
void name_box(toolkit::Area& area, RulerState& rulers, std::uint64_t degree, CommandQueue& queue);

/// The `scale.set` arguments of "Open Scale": twelve equal semitones on a tonic.
zandrel_vocrest_json::Value open_scale_args(int tonic);

/// Sharp-only name of a pitch class.
std::string_view note_name(int pitch_class);

}  // namespace zandrel_vocrest_ui::scale_rulers
