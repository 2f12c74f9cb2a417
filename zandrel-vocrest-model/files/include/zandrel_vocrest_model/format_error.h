// The error value of the project container, the analysis sidecar and the detection encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_model {

enum class FormatErrorKind { io, zip, json, malformed, unsupported_schema_version };

struct FormatErrorNames {
    static constexpr std::string_view prefix(FormatErrorKind kind) {
        switch (kind) {
            case FormatErrorKind::io: return "io: ";
            case FormatErrorKind::zip: return "zip: ";
            case FormatErrorKind::json: return "json: ";
            case FormatErrorKind::malformed: return "malformed: ";
            case FormatErrorKind::unsupported_schema_version: return "unsupported schema version ";
        }
        return "";
    }
};

/// Why a project, sidecar or detection block could not be read or written. `text()` is what
/// callers show: "io: ...", "zip: ...", "json: ...", "malformed: ..." or
/// "unsupported schema version N".
struct FormatError : zandrel_vocrest_math::LayerError<FormatErrorKind, FormatErrorNames> {
    using Kind = FormatErrorKind;

    static FormatError io(std::string detail) { return make(Kind::io, std::move(detail)); }
    static FormatError zip(std::string detail) { return make(Kind::zip, std::move(detail)); }
    static FormatError json(std::string detail) { return make(Kind::json, std::move(detail)); }
    static FormatError malformed(std::string detail) { return make(Kind::malformed, std::move(detail)); }
    static FormatError unsupported_schema_version(std::uint32_t version) {
        return make(Kind::unsupported_schema_version, std::to_string(version));
    }

private:
    static FormatError make(Kind kind, std::string detail) {
        FormatError error;
        error.kind = kind;
        error.detail = std::move(detail);
        return error;
    }
};

}  // namespace zandrel_vocrest_model
