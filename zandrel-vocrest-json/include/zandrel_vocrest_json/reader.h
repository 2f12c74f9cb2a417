// The JSON reader: text to a generic value, and the pull reader that record reading walks.
// Every error text ends with " at line L column C", the place where the reader stood.
#pragma once

#include <cstddef>
#include <cstdint>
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
class TextReader {
public:
    explicit TextReader(std::string_view text) : text_(text) {}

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
    /// Reads past one well-formed value without keeping it.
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

    std::string_view text_;
    std::size_t index_ = 0;
    int remaining_depth_ = 128;
};

}  // namespace zandrel_vocrest_json
