// Recorded and synthesised speech for the benchmarks, made from Debian packages into a folder:
// espeak-ng sentences in four languages, the alsa-utils voice clips and ktuberling-data's
// words (the first eight of a language joined into one file, 0.3 s apart), each a mono 48 kHz
// 24-bit file. The second half of each list is the held-out part.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace zandrel_vocrest_testing::speech_clips {

struct Clip {
    std::filesystem::path wav;
    bool held_out = false;
};

namespace detail {
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
}  // namespace detail

/// The clips whose sources are installed; none are made for a package that is missing.
inline std::vector<Clip> make_clips(const std::filesystem::path& dir) {
    using detail::quoted;
    using detail::run;
    std::vector<Clip> out;
    const char* sentences[][2] = {
        {"en", "The quick brown fox jumps over the lazy dog, and then it runs away into the forest."},
        {"de", "Heute ist ein schoener Tag, und wir gehen zusammen in den Park spazieren."},
        {"fr", "Le petit chat dort sur le canape pendant que la pluie tombe dehors."},
        {"es", "Manana por la tarde vamos a caminar por la playa con mis amigos."}};
    for (std::size_t k = 0; k < std::size(sentences); ++k) {
        const auto raw = dir / ("espeak-" + std::string(sentences[k][0]) + "-raw.wav");
        const auto wav = dir / ("espeak-" + std::string(sentences[k][0]) + ".wav");
        if (run("espeak-ng -v " + std::string(sentences[k][0]) + " -w " + quoted(raw) + " '" + sentences[k][1] +
                "' 2>/dev/null") &&
            run("sox " + quoted(raw) + " -r 48000 -c 1 -b 24 " + quoted(wav) + " 2>/dev/null"))
            out.push_back({wav, k >= 2});
    }
    const char* alsa[] = {"Front_Center", "Front_Left", "Rear_Center", "Rear_Left",
                          "Front_Right",  "Rear_Right", "Side_Left",   "Side_Right"};
    for (std::size_t k = 0; k < std::size(alsa); ++k) {
        const auto wav = dir / ("alsa-" + std::string(alsa[k]) + ".wav");
        if (run("sox /usr/share/sounds/alsa/" + std::string(alsa[k]) + ".wav -r 48000 -c 1 -b 24 " + quoted(wav) +
                " 2>/dev/null"))
            out.push_back({wav, k >= 4});
    }
    const char* languages[] = {"en", "de", "fr", "it"};
    const auto pad = dir / "pad.wav";
    run("sox -n -r 48000 -c 1 -b 24 " + quoted(pad) + " trim 0 0.3");
    for (std::size_t k = 0; k < std::size(languages); ++k) {
        const auto folder = std::filesystem::path("/usr/share/ktuberling/sounds") / languages[k];
        if (!std::filesystem::is_directory(folder)) continue;
        std::vector<std::filesystem::path> words;
        for (const auto& e : std::filesystem::directory_iterator(folder)) words.push_back(e.path());
        std::sort(words.begin(), words.end());
        words.resize(std::min<std::size_t>(words.size(), 8));
        std::string inputs;
        for (std::size_t w = 0; w < words.size(); ++w) {
            const auto one = dir / ("word-" + std::string(languages[k]) + "-" + std::to_string(w) + ".wav");
            if (run("sox " + quoted(words[w]) + " -r 48000 -c 1 -b 24 " + quoted(one) + " 2>/dev/null"))
                inputs += " " + quoted(one) + " " + quoted(pad);
        }
        const auto wav = dir / ("ktuberling-" + std::string(languages[k]) + ".wav");
        if (!inputs.empty() && run("sox " + quoted(pad) + inputs + " " + quoted(wav) + " 2>/dev/null"))
            out.push_back({wav, k >= 2});
    }
    return out;
}

}  // namespace zandrel_vocrest_testing::speech_clips
