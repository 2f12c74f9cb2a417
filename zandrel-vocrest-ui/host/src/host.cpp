/*
 * Neutral answers for a host without these features: actions do nothing, questions get false, and
 * lists come back empty.
 */
#include "zandrel_vocrest_ui/host.h"

namespace zandrel_vocrest_ui {

void Host::redraw() {}
bool Host::transfer_armed(const Session&) { return false; }
// Dropped without being stored, so transfer_armed still answers false afterwards.
void Host::set_transfer(bool) {}
// No value rather than 0, which keeps an absent tempo distinct from a number.
std::optional<double> Host::host_tempo() { return std::nullopt; }
bool Host::is_ara() { return false; }
std::vector<std::string> Host::plugin_instances() { return {}; }
bool Host::multiple_projects() { return false; }
std::vector<std::string> Host::audio_devices() { return {}; }
std::vector<std::string> Host::audio_output_devices(const std::string&) { return {}; }
std::vector<std::string> Host::audio_input_devices(const std::string&) { return {}; }
std::vector<std::string> Host::audio_systems() { return {}; }
std::vector<std::string> Host::audio_notices() { return {}; }

}  // namespace zandrel_vocrest_ui
