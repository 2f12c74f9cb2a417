// Writes the example recording of the demo and the benchmarks: a sung melody slightly out of
// tune, as a mono 16-bit WAV file at 48000 Hz.
//   zandrel_vocrest_example_take OUT.wav [SECONDS]
// Prints the notes as sung, as JSON ({"notes": [{"midi", "off_cents", "seconds"}...],
// "seconds": the length}), on standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zandrel_vocrest_testing/example_take.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zandrel_vocrest_example_take OUT.wav [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 0.0;
    namespace take = zandrel_vocrest_testing::example_take;
    const auto signal = take::sing(seconds);
    if (!take::write_wav(argv[1], signal.samples, signal.rate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // Every sung note, in order.
    std::string notes;
    for (std::size_t repeat = 0; repeat < take::repeats_for(seconds); ++repeat) {
        for (const auto& note : take::melody()) {
            if (!notes.empty()) notes += ",";
            notes += "{\"midi\":" + std::to_string(note.midi) + ",\"off_cents\":" + std::to_string(note.off_cents) +
                     ",\"seconds\":" + std::to_string(note.seconds) + "}";
        }
    }
    const double total_seconds = static_cast<double>(signal.samples.size()) / signal.rate;
    std::printf("{\"notes\":[%s],\"seconds\":%.3f}\n", notes.c_str(), total_seconds);
    return 0;
}
