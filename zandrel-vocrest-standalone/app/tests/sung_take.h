// A short sung take written as a WAV file into a temporary folder of its own.
#pragma once

#include <filesystem>
#include <string>

#include "zandrel_vocrest_testing/example_take.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace zandrel_vocrest_standalone::testing {

struct SungTake {
    zandrel_vocrest_testing::TempFolder folder;
    std::filesystem::path wav = folder.path / "take.wav";
    bool written = false;

    explicit SungTake(const std::string& folder_name) : folder(folder_name) {
        namespace take = zandrel_vocrest_testing::example_take;
        written = take::write_wav(wav.string(), take::sing(1.5).samples, 48000);
    }
};

}  // namespace zandrel_vocrest_standalone::testing
