// The error value of the project container, the analysis sidecar and the detection encoding.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zandrel_vocrest_model {

/// Why a project, sidecar or detection block could not be read or written. `text()` is what
/// callers show: "io: ...", "zip: ...", "json: ...", "malformed: ..." or
/// "unsupported schema version N".
struct FormatError {
    enum class Kind { io, zip, json, malformed, unsupported_schema_version };

    Kind kind = Kind::malformed;
    std::string detail;
    std::uint32_t version = 0;   // the version found, for unsupported_schema_version

    static FormatError io(std::string detail) { return {Kind::io, std::move(detail), 0}; }
    static FormatError zip(std::string detail) { return {Kind::zip, std::move(detail), 0}; }
    static FormatError json(std::string detail) { return {Kind::json, std::move(detail), 0}; }
    static FormatError malformed(std::string detail) { return {Kind::malformed, std::move(detail), 0}; }
    static FormatError unsupported_schema_version(std::uint32_t version) {
        return {Kind::unsupported_schema_version, {}, version};
    }

    std::string text() const {
        switch (kind) {
            case Kind::io: return "io: " + detail;
            case Kind::zip: return "zip: " + detail;
            case Kind::json: return "json: " + detail;
            case Kind::malformed: return "malformed: " + detail;
            case Kind::unsupported_schema_version: return "unsupported schema version " + std::to_string(version);
        }
        return detail;
    }

    friend bool operator==(const FormatError&, const FormatError&) = default;
};

}  // namespace zandrel_vocrest_model
