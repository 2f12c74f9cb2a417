// The error value of audio loading and of the WAV and AIFF writers.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_model {

enum class AudioErrorKind { io, wav, decode, unsupported, length };

struct AudioErrorNames {
    static constexpr std::string_view prefix(AudioErrorKind kind) {
        switch (kind) {
            case AudioErrorKind::io: return "";
            case AudioErrorKind::wav: return "wav: ";
            case AudioErrorKind::decode: return "";
            case AudioErrorKind::unsupported: return "unsupported: ";
            case AudioErrorKind::length: return "";
        }
        return "";
    }
};

/// Why an audio file could not be loaded or written. Shown by `text()`, which prefixes the
/// detail with the variant where the detail alone would not say it ("wav: ", "unsupported: ");
/// a file that cannot be read (`io`), cannot be decoded (`decode`) or is too long to load
/// (`length`) is said by its detail alone, in the program's own words.
struct AudioError : zandrel_vocrest_math::LayerError<AudioErrorKind, AudioErrorNames> {
    using Kind = AudioErrorKind;

    static AudioError io(std::string detail) { return make(Kind::io, std::move(detail)); }
    static AudioError wav(std::string detail) { return make(Kind::wav, std::move(detail)); }
    static AudioError decode(std::string detail) { return make(Kind::decode, std::move(detail)); }
    static AudioError unsupported(std::string detail) { return make(Kind::unsupported, std::move(detail)); }
    static AudioError length(std::string detail) { return make(Kind::length, std::move(detail)); }

private:
    static AudioError make(Kind kind, std::string detail) {
        AudioError error;
        error.kind = kind;
        error.detail = std::move(detail);
        return error;
    }
};

}  // namespace zandrel_vocrest_model
