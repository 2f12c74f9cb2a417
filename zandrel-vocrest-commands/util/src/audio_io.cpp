#include "zandrel_vocrest_commands/audio_io.h"
#include "zandrel_vocrest_model/audio_file.h"

#include <string>
#include <utility>

namespace zandrel_vocrest_commands::util {

using zandrel_vocrest_model::AudioBuffer;

namespace {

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

CmdResult<void> write_audio(const AudioBuffer& buffer, const std::filesystem::path& path,
                            zandrel_vocrest_model::SampleFormat format) {
    auto written = is_aiff_path(path) ? zandrel_vocrest_model::audio_file::save_aiff(buffer, path, format)
                                      : zandrel_vocrest_model::audio_file::save_wav(buffer, path, format);
    if (!written) return failed(written.error());
    return {};
}

}  // namespace zandrel_vocrest_commands::util
