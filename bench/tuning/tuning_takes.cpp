// Writes one generated sung take of known tuning, as a mono 16-bit WAV file at 48000 Hz:
//   tuning_takes OUT.wav apart|together SEED
// "apart": a melody on a major scale sung at 440 Hz, each note 15 to 40 cents sharp or flat on
// its own; "together": the same kind of melody sung 30 cents flat throughout, each note within
// 8 cents of that. Prints the notes as sung ({"notes": [{"start", "end", "midi", "off_cents"}]})
// on standard output, times in seconds.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "zandrel_vocrest_testing/example_take.h"
#include "zandrel_vocrest_testing/test_signals.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tuning_takes OUT.wav apart|together SEED\n");
        return 2;
    }
    const std::string kind = argv[2];
    if (kind != "apart" && kind != "together") {
        std::fprintf(stderr, "unknown kind %s\n", argv[2]);
        return 2;
    }
    std::mt19937 rng(static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    std::uniform_int_distribution<int> tonic_of(55, 66), count_of(10, 16), step(-2, 2);
    std::uniform_real_distribution<double> length(0.35, 0.7), detune(15.0, 40.0), spread(-8.0, 8.0);
    std::bernoulli_distribution sharp(0.5);
    constexpr int major[] = {0, 2, 4, 5, 7, 9, 11};

    namespace ts = zandrel_vocrest_testing::test_signals;
    ts::Signal signal;
    signal.rate = 48000;
    const int tonic = tonic_of(rng);
    int degree = 7;   // degrees above the tonic an octave below, so the melody stays within range
    std::string notes;
    const int count = count_of(rng);
    for (int i = 0; i < count; ++i) {
        degree = std::clamp(degree + step(rng), 3, 13);
        const int midi = tonic - 12 + 12 * (degree / 7) + major[degree % 7];
        const double off = kind == "apart" ? (sharp(rng) ? 1.0 : -1.0) * detune(rng) : -30.0 + spread(rng);
        ts::Phrase phrase;
        phrase.seconds = length(rng);
        phrase.start_hz = phrase.end_hz = 440.0 * std::exp2((midi - 69 + off / 100.0) / 12.0);
        phrase.vibrato_hz = 5.5;
        phrase.vibrato_cents = 20.0;
        phrase.harmonics = 10;
        phrase.breath_seconds = 0.04;
        phrase.gap_seconds = 0.08;
        const double start = static_cast<double>(signal.samples.size()) / signal.rate + phrase.breath_seconds;
        ts::append_phrase(signal, phrase, rng);
        if (!notes.empty()) notes += ",";
        notes += "{\"start\":" + std::to_string(start) + ",\"end\":" + std::to_string(start + phrase.seconds) +
                 ",\"midi\":" + std::to_string(midi) + ",\"off_cents\":" + std::to_string(off) + "}";
    }
    ts::add_noise(signal, 40.0, rng);
    if (!zandrel_vocrest_testing::example_take::write_wav(argv[1], signal.samples, signal.rate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("{\"notes\":[%s]}\n", notes.c_str());
    return 0;
}
