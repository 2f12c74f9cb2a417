#include "zandrel_vocrest_commands/view_state.h"

#include <utility>

namespace zandrel_vocrest_commands {

void ViewState::swap_display_options() {
    DisplayOptions& other = other_mode_options;
    std::swap(blob_height_pct, other.blob_height_pct);
    std::swap(show_pitch_curve, other.show_pitch_curve);
    std::swap(show_separations, other.show_separations);
    std::swap(show_tails, other.show_tails);
    std::swap(show_sibilants, other.show_sibilants);
    std::swap(show_fades, other.show_fades);
    std::swap(show_blob_info, other.show_blob_info);
    std::swap(show_intended_notes, other.show_intended_notes);
    std::swap(highlight_playback, other.highlight_playback);
    std::swap(highlight_track_affiliation, other.highlight_track_affiliation);
    std::swap(spread_unison, other.spread_unison);
}

}  // namespace zandrel_vocrest_commands
