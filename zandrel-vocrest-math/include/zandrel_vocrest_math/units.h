// Level, pitch and note-name conversions shared by every layer: decibels and gain,
// hertz, MIDI notes, cents and ratios, and sharp-only note names such as "C#4".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zandrel_vocrest_math::units {

/// Linear gain of a level in dB: 0 at or below -200 dB (-inf included), else 10^(dB/20).
/// NaN passes through as NaN.
float db_to_gain(float level_db);

/// Level in dB of a linear gain: -inf at or below 0, else 20*log10(gain). NaN gives NaN.
float gain_to_db(float gain);

/// MIDI note of a frequency: 69 + 12*log2(frequency_hz / reference_hz). 0 Hz gives -inf.
double hz_to_midi(double frequency_hz, double reference_hz);

/// Frequency of a (fractional) MIDI note: reference_hz * 2^((note - 69)/12).
double midi_to_hz(double midi_note, double reference_hz);

/// Frequency ratio of an interval in cents: 2^(cents/1200).
double cents_to_ratio(double cents);

/// Interval in cents of a frequency ratio: 1200*log2(ratio).
double ratio_to_cents(double ratio);

/// Sharp-only name of a whole MIDI note with its octave: 60 gives "C4", -1 gives "B-2".
std::string midi_name(std::int32_t midi_note);

/// The MIDI note a name such as "C4", " bb4 " or "Cb-1" denotes; none for any text that is not
/// a letter A-G, at most one "#" or "b", and a signed 32-bit decimal octave.
std::optional<std::int32_t> parse_midi_name(std::string_view text);

}  // namespace zandrel_vocrest_math::units
