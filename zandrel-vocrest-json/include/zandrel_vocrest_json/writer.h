// The JSON writer: compact or pretty text from a generic value, and a streaming writer for
// records that write their keys in declaration order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_json {

/// Compact: no white space at all. Pretty: one member or element per line, two-space
/// indent, ": " after keys, empty arrays and objects as "[]" and "{}", no trailing newline.
enum class Style { compact, pretty };

/// The text of `value`. Doubles take their shortest round-trip form with ".0" after whole
/// numbers; non-finite doubles are written as null. Object keys come out in byte order.
/// Allocates; each calling thread keeps one scratch buffer (given back above 64 MB), so it
/// is not for the audio thread.
std::string write(const Value& value, Style style = Style::compact);
/// Appends the text of `value` to `out`.
void write_to(std::string& out, const Value& value, Style style = Style::compact);

/// Appends `text` as a JSON string with the standard escapes (\" \\ \b \f \n \r \t, other
/// control characters as \u00XX); everything else is copied as it is.
void append_quoted(std::string& out, std::string_view text);

/// Writes JSON text piece by piece, in the order of the calls, placing commas, line breaks
/// and indentation. The caller keeps the calls balanced (a key before each object value).
/// A codec that meets a value the text cannot carry (a non-finite number where null would
/// not read back, text that is not UTF-8) calls `refuse`; the writer keeps the first refusal
/// with the path of the value ("sources[0].notes[3].edits.gain_db"), and the caller then
/// discards the text.
class TextWriter {
public:
    /// Where a streaming writer hands its text, piece after piece in order.
    using Sink = std::function<void(std::string_view)>;

    explicit TextWriter(Style style = Style::compact) : style_(style) {}
    /// A writer that hands its text to `sink` in pieces of about `piece_bytes` as it goes, so
    /// that the whole text is never held: `text` and `take` then give only what is not yet
    /// handed on, and `flush` hands that on too. The pieces laid end to end are the text a
    /// writer without a sink would give.
    TextWriter(Style style, Sink sink, std::size_t piece_bytes)
        : style_(style), sink_(std::move(sink)), piece_bytes_(piece_bytes) {}

    void null();
    void boolean(bool b);
    void integer(std::int64_t number);
    void unsigned_integer(std::uint64_t number);
    /// A double, or null when not finite.
    void number(double number);
    /// A 32-bit float at its own width (0.1f writes "0.1"), or null when not finite.
    void number_f32(float number);
    void string(std::string_view text);
    /// A generic value, nested at the current depth.
    void value(const Value& v);

    void begin_array();
    void end_array();
    void begin_object();
    void key(std::string_view name);
    void end_object();

    /// Records "{what} in {path}" for the value just written, unless a refusal is already
    /// recorded. Writing goes on; the text is then not to be used.
    void refuse(std::string_view what);
    /// The first refusal, if any.
    const std::optional<std::string>& failure() const { return failure_; }

    /// A writer for the elements of the array this writer has open, from element `first` on:
    /// its text carries on where this writer's would (same style and depth, a comma first
    /// unless `first` is 0, refusals with the same paths), so that runs of elements can be
    /// written side by side and put back in order with `append`.
    TextWriter elements_from(std::size_t first) const;
    /// Puts the texts of `runs` (from `elements_from` of this writer, in order) after this
    /// writer's; the first refusal among them counts unless this writer already has one.
    void append(std::span<TextWriter> runs);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    /// Hands what is held to the sink, if there is one.
    void flush();

private:
    void before_value();
    void spill_if_full() {
        if (sink_ && out_.size() >= piece_bytes_) flush();
    }
    void newline_indent(std::size_t depth);

    struct Level {
        bool empty = true;
        bool is_object = false;
        std::size_t index = 0;   // arrays: the element being written
        std::string key;         // objects: the key being written
    };
    std::string out_;
    Style style_;
    std::vector<Level> stack_;
    bool after_key_ = false;
    std::optional<std::string> failure_;
    Sink sink_;
    std::size_t piece_bytes_ = 0;
};

}  // namespace zandrel_vocrest_json
