// The error value of audio loading and of the WAV and AIFF writers.
#pragma once

#include <string>
#include <utility>

namespace zandrel_vocrest_model {

/// Why an audio file could not be loaded or written. Shown by `text()`, which prefixes the
/// detail with the variant ("io: ", "wav: ", "decode: ", "unsupported: ").
struct AudioError {
    enum class Kind { io, wav, decode, unsupported };

    Kind kind = Kind::io;
    std::string detail;

    static AudioError io(std::string detail) { return {Kind::io, std::move(detail)}; }
    static AudioError wav(std::string detail) { return {Kind::wav, std::move(detail)}; }
    static AudioError decode(std::string detail) { return {Kind::decode, std::move(detail)}; }
    static AudioError unsupported(std::string detail) { return {Kind::unsupported, std::move(detail)}; }

    std::string text() const {
        switch (kind) {
            case Kind::io: return "io: " + detail;
            case Kind::wav: return "wav: " + detail;
            case Kind::decode: return "decode: " + detail;
            case Kind::unsupported: return "unsupported: " + detail;
        }
        return detail;
    }

    friend bool operator==(const AudioError&, const AudioError&) = default;
};

}  // namespace zandrel_vocrest_model
