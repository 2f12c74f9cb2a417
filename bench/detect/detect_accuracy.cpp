// Note accuracy of the detection pipeline on generated takes with known notes and on
// espeak-ng syllables at set pitches: onset precision, recall and F within 50 ms with the
// pitch within 50 cents, and the centre error of the matched notes in cents.
// Usage: detect_accuracy [lanes|events|scored] [yin|prior] [show]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "zandrel_vocrest_analysis/detect.h"
#include "zandrel_vocrest_analysis/onset_place.h"
#include "zandrel_vocrest_analysis/segment.h"
#include "zandrel_vocrest_testing/note_signals.h"

namespace za = zandrel_vocrest_analysis;
using zandrel_vocrest_model::Algorithm;

namespace {

// Walks the chunks that follow the 12-byte RIFF header and stops after the first data chunk.
// Samples are read as 16-bit integers in one channel, whatever the format chunk says. A file that
// can't be opened gives an empty list, and without a format chunk the caller's rate stays as it
// was.
std::vector<float> read_wav(const std::filesystem::path& path, std::uint32_t& rate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out;
    std::size_t p = 12;
    while (p + 8 <= b.size()) {
        std::uint32_t size;
        std::memcpy(&size, &b[p + 4], 4);
        // The sample rate sits 4 bytes into the chunk's body, which itself starts 8 bytes after
        // the chunk's name.
        if (!std::memcmp(&b[p], "fmt ", 4) && p + 16 <= b.size()) std::memcpy(&rate, &b[p + 12], 4);
        if (!std::memcmp(&b[p], "data", 4)) {
            // Both bytes of a sample must lie inside the chunk and inside the file, so a declared
            // size larger than the file ends at the last whole sample. A size of 5 yields two
            // samples and drops the odd byte.
            for (std::size_t i = 0; i + 1 < size && p + 9 + i < b.size(); i += 2) {
                std::int16_t v;
                std::memcpy(&v, &b[p + 8 + i], 2);
                out.push_back(static_cast<float>(v) / 32768.0f);
            }
            break;
        }
        p += 8 + size;
    }
    return out;
}

// Sorts its own copy, so the caller's order is kept. With an even count it takes the upper of the
// two middle values: 1, 2, 3, 4 gives 3. An empty list gives NaN, which report and main print as
// it is.
double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// Scored mode as segmentation runs it when the boundary scores are the all-zero fallback
/// (the pipeline itself cuts by lanes until a boundary scorer is built in).
bool scored_fallback = false;

std::vector<note_signals::Detected> run(const note_signals::Take& take, Algorithm algorithm,
                                        const za::DetectConfig& config, std::size_t* potential = nullptr) {
    // Ids restart at zero for every take, so no take depends on the ones before it.
    std::uint64_t next_id = 0;
    auto never = za::progress::never_cancels();
    const auto detection = za::detect({.samples = take.samples, .sample_rate = take.rate, .algorithm = algorithm,
                                       .config = &config},
                                      next_id, never);
    std::vector<note_signals::Detected> out;
    // A run without a result counts as a take in which nothing was found, which lowers recall
    // instead of ending the program.
    if (!detection) return out;
    if (potential) *potential = detection->potential_notes.size();
    auto notes = detection->notes;
    // Segments again from the frames the pipeline has already analysed, then places the onsets as
    // a separate step, and the result replaces the pipeline's notes. Percussive takes keep the
    // pipeline's own notes.
    if (scored_fallback && algorithm == Algorithm::melodic) {
        auto segment = config.segment;
        segment.boundaries = za::segment::BoundaryMode::scored;
        std::uint64_t id = 0;
        notes = za::segment::melodic_notes(detection->analysis.frames, {}, id, segment, 440.0).notes;
        za::onset_place::place_onsets(notes, detection->analysis.frames, segment.onsets, 440.0);
    }
    // Scoring works in seconds, so sample positions are divided by the take's own rate, which
    // differs between generated takes and speech when espeak-ng writes another rate.
    for (const auto& n : notes)
        out.push_back({static_cast<double>(n.onset()) / take.rate, n.analysed.centre_cents,
                       static_cast<double>(n.offset() - n.onset()) / take.rate});
    return out;
}

/// With "show", the notes of every take that is not found whole are listed beside its truth.
bool show_notes = false;

void report(const note_signals::Take& take, const std::vector<note_signals::Detected>& found,
            std::vector<double>& all_errors) {
    const auto s = note_signals::score(found, take);
    // Errors are gathered across takes for the closing median in main, where each matched note
    // then weighs the same however many its take holds.
    all_errors.insert(all_errors.end(), s.centre_errors_cents.begin(), s.centre_errors_cents.end());
    double shortest = INFINITY;
    for (const auto& d : found) shortest = std::min(shortest, d.length_seconds);
    // The shortest length is still infinite when nothing was found, so 0 is printed instead. The
    // median is cut to five characters, not rounded: 12.345678 shows as 12.34.
    std::printf("  %-42s notes %3zu of %3zu  P %.3f  R %.3f  F %.3f  shortest %4.0f ms  median centre error %s\n",
                take.name.c_str(), s.detected, s.truth, s.precision(), s.recall(), s.f(),
                found.empty() ? 0.0 : 1000.0 * shortest,
                take.pitched ? (std::to_string(median(s.centre_errors_cents)).substr(0, 5) + " c").c_str() : "-");
    if (!show_notes || s.f() == 1.0) return;
    // True pitches are MIDI numbers and found ones are cents, so the latter are divided by 100 to
    // read alike: 6900 cents shows as 69.00.
    for (const auto& n : take.notes) std::printf("      true  %7.3f s  %6.2f\n", n.onset_seconds, n.midi);
    for (const auto& d : found)
        std::printf("      found %7.3f s  %6.2f  %4.0f ms\n", d.onset_seconds, d.centre_cents / 100.0,
                    1000.0 * d.length_seconds);
}

/// Syllables "la" spoken one by one at set espeak-ng pitches, joined with pauses: each
/// syllable's onset is its first sample above -40 dB of its loudest, its pitch the median of
/// the clear periods the frame analysis finds in it.
bool espeak_take(note_signals::Take& take, const std::filesystem::path& dir) {
    if (std::system("espeak-ng --version > /dev/null 2>&1") != 0) return false;
    take.name = "espeak-ng syllables at set pitches";
    const int pitches[] = {20, 45, 70, 35, 60, 90, 50, 30};
    const za::DetectConfig defaults;
    for (int pitch : pitches) {
        const auto wav = dir / ("la-" + std::to_string(pitch) + ".wav");
        // The prosody range of 0 flattens the intonation, so that a syllable has one pitch to
        // compare with. The -m option makes espeak-ng read the text as markup.
        const std::string command = "espeak-ng -p " + std::to_string(pitch) + " -s 120 -w '" + wav.string() +
                                    "' '<speak><prosody range=\"0\">laa</prosody></speak>' -m > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return false;
        std::uint32_t rate = 22050;
        auto samples = read_wav(wav, rate);
        take.rate = rate;
        float loudest = 0.0f;
        for (float v : samples) loudest = std::max(loudest, std::fabs(v));
        std::size_t first = 0;
        while (first < samples.size() && std::fabs(samples[first]) < 0.01f * loudest) ++first;
        std::size_t last = samples.size();
        while (last > first && std::fabs(samples[last - 1]) < 0.01f * loudest) --last;
        std::vector<float> syllable(samples.begin() + first, samples.begin() + last);
        const auto raw = za::frames::analyse_frames(syllable, rate, defaults.frames);
        std::vector<double> periods;
        for (std::size_t i = 0; i < raw.frame_count(); ++i) {
            const auto list = raw.candidates[i];
            // Only a frame's first candidate is used, and only with a score below 0.2, so unclear
            // frames don't pull the median. A lag of 100 samples at 22050 Hz gives 220.5 Hz.
            if (!list.empty() && list.front().score < 0.2f) periods.push_back(rate / list.front().lag);
        }
        // A syllable with no clear period is left out before its pause or sound is added, so the
        // audio never holds a syllable that the truth list lacks.
        if (periods.empty()) continue;
        const double hz = median(periods);
        const std::size_t pause = rate / 4;
        take.samples.insert(take.samples.end(), pause, 0.0f);
        // The onset must be read after the pause is added and before the syllable is, when the
        // sample count is exactly the syllable's first position. The pitch becomes a MIDI number:
        // 220 Hz is one octave below 440, so 69 - 12 = 57.
        take.notes.push_back({static_cast<double>(take.samples.size()) / rate, 69.0 + 12.0 * std::log2(hz / 440.0)});
        take.samples.insert(take.samples.end(), syllable.begin(), syllable.end());
    }
    // The last syllable gets silence after it too, so it ends in a pause like the others.
    take.samples.insert(take.samples.end(), take.rate / 4, 0.0f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    za::DetectConfig config;
    config.tracker = za::Tracker::yin_viterbi;
    // Words may come in any order and unknown ones are ignored; of lanes and events, the later one
    // wins. The word scored leaves the pipeline's configuration alone and only sets the flag that
    // run reads.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "lanes") config.segment.boundaries = za::segment::BoundaryMode::lanes;
        if (a == "events") config.segment.boundaries = za::segment::BoundaryMode::events;
        if (a == "scored") scored_fallback = true;
        if (a == "prior") config.tracker = za::Tracker::swift_f0_prior;
        if (a == "show") show_notes = true;
    }
    std::printf("note accuracy (onset within 50 ms, pitch within 50 cents):\n");
    std::vector<double> errors;
    // Takes without pitch go through the percussive algorithm, the others through the melodic one.
    for (const auto& take : note_signals::all_takes())
        report(take, run(take, take.pitched ? Algorithm::melodic : Algorithm::percussive, config), errors);
    for (const auto& take : note_signals::legato_voices()) report(take, run(take, Algorithm::melodic, config), errors);
    // The process id in the name keeps runs at the same time from overwriting each other's
    // syllable files.
    const auto dir = std::filesystem::temp_directory_path() / ("detect-accuracy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    note_signals::Take speech;
    if (espeak_take(speech, dir)) report(speech, run(speech, Algorithm::melodic, config), errors);
    else std::printf("  espeak-ng is not installed: no speech take\n");
    std::filesystem::remove_all(dir);
    std::printf("median centre error over all matched pitched notes: %.2f cents (%zu notes)\n", median(errors),
                errors.size());
    return 0;
}
