// The export family: the headless render, audio export, MIDI and tempo-map exports, lead sheet,
// curve and note exports; and the helpers that other commands writing audio share
// (`parse_format`, `convert_rate`).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/export_records.h"
#include "zandrel_vocrest_commands/midi.h"
#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_model/audio_sample_format.h"
#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_commands::cmd_export {

/// The family's seven entries, in table order; none is undoable.
std::vector<CommandSpec> specs();

/// The highest sample rate an export or render accepts, in Hz.
inline constexpr std::uint32_t max_sample_rate = 768000;

/// The sample format named by an argument: absent or null takes `default_text`, a string its
/// text, any other value its compact JSON text ("16" for 16, "16.0" for 16.0), matched exactly.
/// Fails with the invalid-arguments error "bad sample format {}".
CmdResult<zandrel_vocrest_model::SampleFormat> parse_format(const std::optional<Value>& value,
                                                            std::string_view default_text);

/// The buffer at `rate`: unchanged when already there, else every channel converted over its
/// whole length by the standard sinc converter. No dither, no clipping. Fails with the
/// invalid-arguments error "bad sample rate {}" for a rate of 0 or above `max_sample_rate`.
CmdResult<zandrel_vocrest_model::AudioBuffer> convert_rate(zandrel_vocrest_model::AudioBuffer buffer,
                                                           std::uint32_t rate);

/// The document's tempo map as tempo changes: one per segment start (negative beats raised to
/// 0), dropping a change less than 0.01 BPM from the last one kept.
std::vector<midi::TempoChange> tempo_changes(const zandrel_vocrest_model::Document& document);

}  // namespace zandrel_vocrest_commands::cmd_export
