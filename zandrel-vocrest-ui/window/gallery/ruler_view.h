// The editor view the gallery shows with --rulers, shared with the window tests that probe it.
#pragma once

#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_ui::window {

/// The Reference, Scale and Tuning rulers shown over one octave from C4.
inline void show_rulers(Session& session) {
    auto& v = session.view;
    v.show_reference_ruler = true;
    v.show_scale_ruler = true;
    v.show_tuning_ruler = true;
    v.pitch_low = 6000.0;
    v.pitch_range = 1200.0;
}

}  // namespace zandrel_vocrest_ui::window
