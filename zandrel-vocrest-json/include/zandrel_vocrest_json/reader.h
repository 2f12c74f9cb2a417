// The JSON reader: text to a generic value, and the pull reader that record reading walks.
// Every error text ends with " at line L column C", the place where the reader stood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_json {

using zandrel_vocrest_math::Error;
using zandrel_vocrest_math::Result;

/// Reads exactly one JSON value from `text`; only white space may follow it
/// ("trailing characters"). Arrays and objects nest at most 127 levels deep. Numbers
/// beyond the double range fail ("number out of range"). Of a key repeated within one
/// object the last value stays.
Result<Value> parse(std::string_view text);

/// Reads `text` through as `parse` does, with the same faults, but builds nothing: the text of
/// the member `key` of the top-level object exactly as written (of a repeated key the last),
/// or none when the value is no object or has no such member. What the rest of the text holds
/// costs no memory.
Result<std::optional<std::string_view>> member_text(std::string_view text, std::string_view key);

/// A number as the text wrote it: non-negative integer, negative integer or float.
struct Number {
    enum class Kind { uint64, int64, float64 };
    Kind kind = Kind::uint64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0.0;

    Value to_value() const;
    /// "integer `5`" or "floating point `2.5`".
    std::string describe() const;
};

/// A pull reader over JSON text, for readers that bind values as they meet them (records).
/// Positions: `here` is where the reader stands (after the last byte it took), `at_peek`
/// is the byte it looks at next. Errors built by the reader already carry their position;
/// `error_here` and `error_at_peek` add one to a caller's message.
/// Holds a view of the text: the text must outlive the reader.
///
/// A reader can also pull its text in pieces from a `TextSource` (an entry being inflated, a
/// file being read): it then keeps only the value it is reading and one piece ahead, dropping
/// what lies behind, so a text of any size that holds little data is read in little memory.
/// Positions and error texts are the same as for the whole text.
class TextReader {
public:
    /// Fills `into` with the next bytes of the text and returns how many it wrote; 0 marks the
    /// end. A source that fails returns 0 and keeps its own account of why.
    using TextSource = std::function<std::size_t(std::span<char> into)>;

    explicit TextReader(std::string_view text) : text_(text) {}
    explicit TextReader(TextSource source) : source_(std::move(source)) {}

    /// Skips white space; the next byte, or -1 at the end of the text.
    int peek();
    /// Takes the byte that `peek` returned.
    void advance() { ++index_; }
    std::size_t index() const { return index_; }

    /// `message` followed by " at line L column C".
    Error error_here(std::string_view message) const;
    Error error_at_peek(std::string_view message) const;

    /// Reads any value at the current place.
    Result<Value> parse_value();
    /// Reads past one well-formed value without keeping it (and without allocating for it).
    Result<void> skip_value();
    /// Reads a number; the next byte is '-' or a digit.
    Result<Number> parse_number();
    /// Reads a string; the next byte is '"'.
    Result<std::string> parse_string();
    /// Reads the rest of a keyword after its first byte (e.g. "ull" after 'n').
    Result<void> parse_keyword_rest(std::string_view rest);
    /// For a value of the wrong kind: reads a scalar (leaving arrays and objects alone) and
    /// gives "invalid type: {found}, expected {expected}" at the place after it.
    Error invalid_type(std::string_view expected);

    /// Expects ':' (after an object key).
    Result<void> parse_colon();
    /// Entering an array or object: fails past the nesting limit, else takes the bracket.
    Result<void> enter();
    void leave() { ++remaining_depth_; }

    /// Inside an array: whether another element follows (taking the comma before it).
    /// `first` is true before the first element and is cleared.
    Result<bool> next_element(bool& first);
    /// Inside an object: whether another key follows (taking the comma before it); the next
    /// byte is then the opening quote of the key.
    Result<bool> next_key(bool& first);
    /// Closes an array or object: takes the bracket, else fails ("trailing characters",
    /// "trailing comma", end of text).
    Result<void> end_array();
    Result<void> end_object();
    /// After the top-level value: only white space may follow.
    Result<void> finish();

private:
    Error error_at_index(std::string_view message, std::size_t index) const;
    Result<void> parse_string_into(std::string* out);
    Result<void> parse_escape(std::string* out);
    Result<std::uint16_t> parse_hex4();
    Result<void> skip_string();

    // Positions are offsets into the whole text; the bytes held start at `base_`.
    char at(std::size_t index) const { return text_[index - base_]; }
    std::size_t held_end() const { return base_ + text_.size(); }
    /// Whether a byte is at `index_`, pulling more text when the held bytes end there.
    bool more() { return index_ < held_end() || refill(); }
    /// Pulls the next piece of a streamed text, dropping the bytes before the token being read;
    /// false at the end of the text (and always for a whole text).
    bool refill();

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = 128;
    // Streaming state: the held bytes, the offset of their first byte, where the token being
    // read began (nothing from there on is dropped), and the lines of the dropped bytes.
    TextSource source_;
    std::string held_;
    std::size_t base_ = 0;
    std::size_t token_start_ = 0;
    std::size_t dropped_lines_ = 0;
    std::size_t dropped_line_start_ = 0;
    bool source_ended_ = false;
};

}  // namespace zandrel_vocrest_json
