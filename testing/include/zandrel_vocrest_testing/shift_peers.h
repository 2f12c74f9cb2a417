// What the shift benchmarks share (they link the command settings): the product's settings
// (rule set 7 with the layers ZANDREL_VOCREST_SETTINGS names over it), Praat's contour on a
// common 1 ms grid, and Praat's PSOLA shift of a file, the peer run beside the product.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_testing/praat_pitch.h"

namespace zandrel_vocrest_testing::shift_peers {

/// The rules-7 settings with the layers ZANDREL_VOCREST_SETTINGS names over them, read once;
/// a layer that does not read ends the run, naming the file after `program`.
inline const zandrel_vocrest_commands::tuning_settings::Settings& product_settings(const char* program) {
    namespace tuning = zandrel_vocrest_commands::tuning_settings;
    static const tuning::Settings settings = [program] {
        auto fail = [program](const zandrel_vocrest_commands::CmdError& error) {
            std::fprintf(stderr, "%s: %s\n", program, error.payload.c_str());
            std::exit(2);
        };
        const auto layers = tuning::layers_from_args({});
        if (!layers) fail(layers.error());
        auto effective = tuning::Settings::effective(7, *layers);
        if (!effective) fail(effective.error());
        return *std::move(effective);
    }();
    return settings;
}

/// Praat's contour of `wav` at a 1 ms step on a common grid from time 0, so that contours of
/// different files line up (NaN where unvoiced); empty when Praat fails.
inline std::vector<float> grid_contour(const std::filesystem::path& dir, const std::filesystem::path& wav,
                                       double ceiling_hz) {
    constexpr double step = 0.001;
    const auto c = praat_pitch::track({.dir = dir, .wav = wav, .step_seconds = step, .floor_hz = 75.0, .ceiling_hz = ceiling_hz});
    std::vector<float> hz;
    if (c.hz.empty()) return hz;
    const long lead = std::lround(c.seconds.front() / step);
    hz.assign(static_cast<std::size_t>(std::max(lead, 0L)), std::numeric_limits<float>::quiet_NaN());
    hz.insert(hz.end(), c.hz.begin(), c.hz.end());
    return hz;
}

/// Praat's PSOLA (To Manipulation, every pitch point times `ratio`, overlap-add) of `in` into
/// `out`; the script is written into `dir`.
inline void psola(const std::filesystem::path& dir, const std::filesystem::path& in, const std::filesystem::path& out,
                  double ratio) {
    const std::filesystem::path script = dir / "psola.praat";
    {
        std::ofstream s(script);
        s << "form Shift\n  sentence in x\n  sentence out y\n  real ratio 1\nendform\n"
             "sound = Read from file: in$\nmanipulation = To Manipulation: 0.01, 75, 600\n"
             "tier = Extract pitch tier\nMultiply frequencies: 0, 1000, ratio\nplusObject: manipulation\n"
             "Replace pitch tier\nselectObject: manipulation\nresult = Get resynthesis (overlap-add)\n"
             "Save as WAV file: out$\n";
    }
    std::system(("praat --run '" + script.string() + "' '" + in.string() + "' '" + out.string() + "' " +
                 std::to_string(ratio) + " > /dev/null 2>&1").c_str());
}

/// The sound files (.ogg, .wav) ktuberling-data installs for `language`, in name order; none
/// when the language is not installed.
inline std::vector<std::filesystem::path> spoken_words(const char* language) {
    const std::filesystem::path folder = std::filesystem::path("/usr/share/ktuberling/sounds") / language;
    std::vector<std::filesystem::path> clips;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".ogg" || entry.path().extension() == ".wav") clips.push_back(entry.path());
    std::sort(clips.begin(), clips.end());
    return clips;
}

}  // namespace zandrel_vocrest_testing::shift_peers
