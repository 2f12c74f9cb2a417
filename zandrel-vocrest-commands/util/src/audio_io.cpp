/*
 * Checks a path's extension and hands the buffer to the AIFF or the WAV writer of the model,
 * turning a writer's error into a command error. The check and the choice of writer both ask
 * `is_aiff_path`, so they agree on what counts as AIFF.
 */
#include "zandrel_vocrest_commands/audio_io.h"
#include "zandrel_vocrest_model/audio_file.h"

#include <string>
#include <utility>

namespace zandrel_vocrest_commands::util {

using zandrel_vocrest_model::AudioBuffer;

namespace {

// Changes just A to Z, whatever the locale: ".AIFF" becomes ".aiff", while the bytes of other
// letters stay as they are.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

bool is_aiff_path(const std::filesystem::path& path) {
    const std::string extension = ascii_lower(path.extension().string());
    return extension == ".aif" || extension == ".aiff" || extension == ".aifc";
}

CmdResult<void> check_audio_path(const std::filesystem::path& path) {
    const std::string extension = ascii_lower(path.extension().string());
    if (extension.empty() || extension == ".wav" || is_aiff_path(path)) return {};
    // The extension is quoted as the user typed it, not in the lowered form compared above.
    return invalid_args("cannot write " + path.extension().string() +
                        " files; audio is written as .wav, .aif, .aiff or .aifc");
}

CmdResult<void> write_audio(const AudioBuffer& buffer, const std::filesystem::path& path,
                            zandrel_vocrest_model::SampleFormat format) {
    // Must come before the choice below, which would otherwise send "r.mp3" to the WAV writer.
    if (auto checked = check_audio_path(path); !checked) return checked;
    auto written = is_aiff_path(path) ? zandrel_vocrest_model::audio_file::save_aiff(buffer, path, format)
                                      : zandrel_vocrest_model::audio_file::save_wav(buffer, path, format);
    if (!written) return failed(written.error());
    return {};
}

}  // namespace zandrel_vocrest_commands::util
