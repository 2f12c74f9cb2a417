#include "zandrel_vocrest_model/file_tempo.h"

#include <limits>

namespace zandrel_vocrest_model {

FileTempo FileTempo::create(TempoMap map) {
    FileTempo file_tempo;
    file_tempo.map = std::move(map);
    file_tempo.regions = {TempoRegion{0.0, 1}};
    return file_tempo;
}

std::pair<double, double> FileTempo::region_beats(double sample) const noexcept {
    constexpr double lowest = std::numeric_limits<double>::lowest();
    constexpr double largest = std::numeric_limits<double>::max();
    if (regions.empty()) return {lowest, largest};

    // The last region that starts at or before the sample; a NaN sample matches none and, like
    // a sample before every start, falls to the first region, which reaches back without limit.
    std::size_t chosen = 0;
    for (std::size_t j = regions.size(); j-- > 1;) {
        if (regions[j].start <= sample) {
            chosen = j;
            break;
        }
    }
    const double start = chosen > 0 ? map.sample_to_beat(regions[chosen].start) : lowest;
    const std::size_t next = chosen + 1;
    const double end = next < regions.size() ? map.sample_to_beat(regions[next].start) : largest;
    return {start, end};
}

}  // namespace zandrel_vocrest_model
