// Tracks of the multitrack editor and the clips that place sources on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/span.h"
namespace zandrel_vocrest_model {

/// A clip: a range of a source placed on a track at a project position. The clip plays source
/// sample `offset` + k at project position `position` + k for 0 <= k < `length`.
struct Clip {
    std::uint32_t source = 0;     // id of the placed source
    std::int64_t position = 0;    // project samples
    std::int64_t offset = 0;      // source samples
    std::int64_t length = 0;      // samples

    /// The project position of the source's sample 0 (saturating at the 64-bit range).
    std::int64_t origin() const { return subtract_positions(position, offset); }
    /// One past the clip's last project sample (saturating at the 64-bit range).
    std::int64_t end() const { return add_positions(position, length); }

    friend bool operator==(const Clip&, const Clip&) = default;
};

/// A track in the multitrack Note Editor: its clips in list order and its mix settings.
struct Track {
    std::uint32_t id = 0;
    std::string name;
    std::vector<Clip> clips;
    float gain_db = 0.0f;
    float pan = 0.0f;              // -1 left to 1 right
    bool muted = false;
    bool solo = false;
    bool editable = true;          // false marks a reference track
    float editing_mix_db = 0.0f;   // reference-playback level
    float formant_cents = 0.0f;    // formant offset of the whole track

    /// True when a clip of the track places the source.
    bool has_source(std::uint32_t source) const {
        for (const Clip& clip : clips)
            if (clip.source == source) return true;
        return false;
    }

    friend bool operator==(const Track&, const Track&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON records -----------------------------------------------------------

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Clip> {
    using T = zandrel_vocrest_model::Clip;
    static constexpr std::string_view name = "Clip";
    static constexpr std::string_view description = "A clip: a range of a source placed on a track at a project position.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("source", &T::source).required(),
        field("position", &T::position).required().describe("Project position of the clip start in samples."),
        field("offset", &T::offset).required().describe("Offset into the source where the clip starts."),
        field("length", &T::length).required().describe("Length in samples."));
};

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Track> {
    using T = zandrel_vocrest_model::Track;
    static constexpr std::string_view name = "Track";
    static constexpr std::string_view description = "A track in the multitrack Note Editor.";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("id", &T::id).required(), field("name", &T::name).required(), field("clips", &T::clips).required(),
        field("gain_db", &T::gain_db).held_range(-96, 24),
        field("pan", &T::pan).held_range(-1, 1).describe("Pan, -1 left to 1 right."),
        field("muted", &T::muted), field("solo", &T::solo),
        field("editable", &T::editable)
            .describe("True when the track is shown for editing; false for a reference track."),
        field("editing_mix_db", &T::editing_mix_db).held_range(-96, 24).describe("Editing Mix Fader level in dB for reference playback."),
        field("formant_cents", &T::formant_cents)
            .held_range(-2400, 2400)
            .describe("Formant offset of the whole track (Track Inspector knob), in cents."));
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::Track>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Track> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Track>;
