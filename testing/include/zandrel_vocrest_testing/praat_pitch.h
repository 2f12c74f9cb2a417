// Praat's autocorrelation pitch tracker (`To Pitch (ac)`) run on a sound file and read back
// frame by frame: the outside measure of the accuracy benchmarks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zandrel_vocrest_testing::praat_pitch {

struct Request {
    std::filesystem::path dir;   // where the script and its output are written
    std::filesystem::path wav;
    double step_seconds = 0.01;
    double floor_hz = 75.0;
    double ceiling_hz = 600.0;
};

struct Contour {
    std::vector<double> seconds;   // frame times
    std::vector<float> hz;         // NaN where unvoiced
};

// Empty when Praat does not run or fails.
inline Contour track(const Request& r) {
    const std::filesystem::path script = r.dir / "pitch.praat";
    const std::filesystem::path out = r.dir / "pitch.txt";
    {
        std::ofstream s(script);
        s << "form Pitch\n  sentence in x\n  sentence out x\n  real step 0.01\n  real floor 75\n  real ceiling 600\n"
             "endform\n"
             "sound = Read from file: in$\n"
             "pitch = To Pitch (ac): step, floor, 15, \"no\", 0.03, 0.45, 0.01, 0.35, 0.14, ceiling\n"
             "n = Get number of frames\n"
             "writeFile: out$, \"\"\n"
             "for i to n\n"
             "  t = Get time from frame number: i\n"
             "  f = Get value in frame: i, \"Hertz\"\n"
             "  appendFileLine: out$, fixed$(t, 6), \" \", fixed$(f, 4)\n"
             "endfor\n";
    }
    std::filesystem::remove(out);
    const std::string command = "praat --run '" + script.string() + "' '" + r.wav.string() + "' '" + out.string() +
                                "' " + std::to_string(r.step_seconds) + " " + std::to_string(r.floor_hz) + " " +
                                std::to_string(r.ceiling_hz) + " > /dev/null 2>&1";
    Contour c;
    if (std::system(command.c_str()) != 0) return c;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string t, f;
        fields >> t >> f;
        char* end = nullptr;
        const double hz = std::strtod(f.c_str(), &end);
        c.seconds.push_back(std::strtod(t.c_str(), nullptr));
        c.hz.push_back(end != f.c_str() && hz > 0.0 ? static_cast<float>(hz) : std::numeric_limits<float>::quiet_NaN());
    }
    return c;
}

}  // namespace zandrel_vocrest_testing::praat_pitch
