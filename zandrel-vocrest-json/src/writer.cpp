/*
 * Writes JSON text, either compact or indented by two spaces per level. Whole values are written
 * recursively into a per-thread buffer and copied to the target string in one step. TextWriter
 * instead builds a document call by call: a stack of open containers tells it when a comma, a line
 * break or an indent is due, and gives the path for failure messages. Its value method hands
 * subtrees to the recursive route, and long arrays can be split into runs that are written
 * separately and joined in order.
 */
#include "zandrel_vocrest_json/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "number_text.h"
#include "zandrel_vocrest_math/contract.h"
#include "zandrel_vocrest_math/text.h"

namespace zandrel_vocrest_json {

namespace {

// 1 for bytes that need an escape inside a JSON string.
struct EscapeTable {
    // Indexed by unsigned byte. Control bytes, the quote and the backslash are marked; bytes from
    // 0x7f up are not, so UTF-8 text goes out unchanged.
    bool needs[256] = {};
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c) needs[c] = true;
        needs[static_cast<unsigned char>('"')] = true;
        needs[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr EscapeTable escape_table;

// A line feed followed by two spaces per level, appended in one piece.
void append_indent(std::string& out, std::size_t depth) {
    static constexpr char line[] =
        "\n                                                                "
        "                                                                ";
    std::size_t width = depth * 2;
    constexpr std::size_t room = sizeof line - 2;  // spaces after the line feed
    // The line feed and the first stretch of spaces go out together; the loop only runs for
    // indents wider than the room. With 128 spaces of room, depth 70 needs 140, so 128 go here and
    // 12 below.
    out.append(line, 1 + std::min(width, room));
    for (width -= std::min(width, room); width > 0; width -= std::min(width, room))
        out.append(line + 1, std::min(width, room));
}

template <typename I>
void append_integer(std::string& out, I number) {
    // The longest 64-bit integer takes 20 characters, sign included, so the conversion cannot run
    // out of space and its error code needs no check.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    (void)ec;
    out.append(buffer, end);
}

// ",\n" and up to 128 spaces: a separator, line break and indent taken in one piece.
constexpr char separator_line[] =
    ",\n                                                                "
    "                                                                ";
// Leaves out the comma, the line feed and the terminating zero.
constexpr std::size_t separator_room = sizeof separator_line - 3;

// The bytes of a text being written: a plain growable buffer that each thread keeps between
// calls, so that writing a large document neither grows a string step by step nor calls
// the library for every few bytes.
struct Scratch {
    // Allocated without initialising, so only bytes already written by the current Out may be
    // read.
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
};

// A write cursor over a borrowed Scratch. Each new Out starts at the front and overwrites what was
// there, so one Scratch must serve only one Out at a time.
class Out {
public:
    explicit Out(Scratch& scratch) : scratch_(scratch) {
        // True on the thread's first use and again after an oversized buffer has been given back.
        if (!scratch_.data) {
            scratch_.capacity = 4096;
            scratch_.data.reset(new char[scratch_.capacity]);
        }
        at_ = scratch_.data.get();
        end_ = at_ + scratch_.capacity;
    }

    const char* data() const { return scratch_.data.get(); }
    std::size_t size() const { return static_cast<std::size_t>(at_ - scratch_.data.get()); }

    void put(char c) {
        if (at_ == end_) grow(1);
        *at_++ = c;
    }
    void put(const char* text, std::size_t length) {
        if (static_cast<std::size_t>(end_ - at_) < length) grow(length);
        // An empty view may carry a null pointer, which memcpy does not accept even for zero
        // bytes.
        if (length > 0) std::memcpy(at_, text, length);
        at_ += length;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    /// Room for `length` bytes at the end; `commit` then takes what was written there.
    char* reserve(std::size_t length) {
        if (static_cast<std::size_t>(end_ - at_) < length) grow(length);
        return at_;
    }
    // new_end must lie within the room returned by the latest reserve; a put or another reserve in
    // between may have moved the buffer.
    void commit(char* new_end) { at_ = new_end; }

private:
    void grow(std::size_t length) {
        const std::size_t used = size();
        // Doubling keeps the copying cost low over many small writes, and the second term covers
        // one large write: with 4096 bytes, 4000 used and 10000 wanted, it allocates 14000.
        const std::size_t capacity = std::max(scratch_.capacity * 2, used + length);
        std::unique_ptr<char[]> data(new char[capacity]);
        if (used > 0) std::memcpy(data.get(), scratch_.data.get(), used);
        scratch_.data = std::move(data);
        scratch_.capacity = capacity;
        // Both cursors still point into the freed block and must be rebuilt from the saved offset.
        at_ = scratch_.data.get() + used;
        end_ = scratch_.data.get() + capacity;
    }

    Scratch& scratch_;
    char* at_ = nullptr;
    char* end_ = nullptr;
};

// Before an element or member in pretty form: the comma (unless first), the line feed and
// two spaces per level; in compact form only the comma.
void put_break(Out& out, Style style, bool first, std::size_t depth) {
    if (style == Style::compact) {
        if (!first) out.put(',');
        return;
    }
    std::size_t width = depth * 2;
    const std::size_t head = std::min(width, separator_room);
    // Starting one character in skips the comma. Closing brackets also pass first as true, to get
    // a line break without a comma. For a later element at depth 2 the other branch puts the
    // comma, the line feed and four spaces.
    if (first)
        out.put(separator_line + 1, 1 + head);
    else
        out.put(separator_line, 2 + head);
    for (width -= head; width > 0; width -= std::min(width, separator_room))
        out.put(separator_line + 2, std::min(width, separator_room));
}

// Copies stretches without escapes in one piece. chunk marks where the pending stretch begins;
// each escape first puts out that stretch, then restarts it after the escaped byte.
void put_quoted(Out& out, std::string_view text) {
    constexpr const char* hex = zandrel_vocrest_math::text::hex_digits;
    out.put('"');
    std::size_t chunk = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!escape_table.needs[c]) continue;
        out.put(text.data() + chunk, i - chunk);
        chunk = i + 1;
        switch (c) {
            case '"': out.put("\\\"", 2); break;
            case '\\': out.put("\\\\", 2); break;
            case '\b': out.put("\\b", 2); break;
            case '\f': out.put("\\f", 2); break;
            case '\n': out.put("\\n", 2); break;
            case '\r': out.put("\\r", 2); break;
            case '\t': out.put("\\t", 2); break;
            default: {
                const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.put(escaped, 6);
            }
        }
    }
    // The stretch after the last escape is still pending, and is the whole text if nothing was
    // escaped.
    out.put(text.data() + chunk, text.size() - chunk);
    out.put('"');
}

// depth is the level of the line this value starts on; children go one deeper, and the closing
// bracket returns to it. Recursion follows the nesting of the value, so call stack use grows with
// it.
void put_value(Out& out, const Value& value, Style style, std::size_t depth) {
    switch (value.kind()) {
        case Value::Kind::null: out.put("null", 4); return;
        case Value::Kind::boolean:
            if (*value.if_bool())
                out.put("true", 4);
            else
                out.put("false", 5);
            return;
        case Value::Kind::int64: {
            // Converts straight into the buffer: to_chars returns the end of its output, which
            // commit takes as the new write position.
            char* at = out.reserve(24);
            out.commit(std::to_chars(at, at + 24, *value.if_i64()).ptr);
            return;
        }
        case Value::Kind::uint64: {
            char* at = out.reserve(24);
            out.commit(std::to_chars(at, at + 24, *value.if_u64()).ptr);
            return;
        }
        case Value::Kind::float64: {
            char* at = out.reserve(number_text::max_length);
            out.commit(at + number_text::format_double(at, *value.if_f64()));
            return;
        }
        case Value::Kind::string: put_quoted(out, *value.if_string()); return;
        case Value::Kind::array: {
            const Array& items = *value.if_array();
            out.put('[');
            bool first = true;
            for (const Value& item : items) {
                put_break(out, style, first, depth + 1);
                first = false;
                put_value(out, item, style, depth + 1);
            }
            // An empty array has no break at all and prints as "[]", even in pretty style.
            if (style == Style::pretty && !items.empty()) put_break(out, style, true, depth);
            out.put(']');
            return;
        }
        case Value::Kind::object: {
            const Object& members = *value.if_object();
            out.put('{');
            bool first = true;
            for (const Member& member : members) {
                put_break(out, style, first, depth + 1);
                first = false;
                put_quoted(out, member.key);
                if (style == Style::pretty)
                    out.put(": ", 2);
                else
                    out.put(':');
                put_value(out, member.value, style, depth + 1);
            }
            if (style == Style::pretty && !members.empty()) put_break(out, style, true, depth);
            out.put('}');
            return;
        }
    }
}

// The thread's scratch buffer; one larger than this is given back after use.
constexpr std::size_t kept_scratch_bytes = std::size_t{64} << 20;

template <typename Finish>
void write_with_scratch(const Value& value, Style style, std::size_t depth, Finish&& finish) {
    // Being inside a template, the buffer exists once per thread and per type of finish, so write
    // and write_value do not share one. finish must not keep the pointer it gets, as the next
    // write reuses those bytes.
    thread_local Scratch scratch;
    {
        Out out(scratch);
        put_value(out, value, style, depth);
        finish(out.data(), out.size());
    }
    // Stands after the block because Out still points into the buffer until then. Ordinary sizes
    // are kept for the next call; only one above 64 MiB is freed.
    if (scratch.capacity > kept_scratch_bytes) scratch = Scratch{};
}

void write_value(std::string& out, const Value& value, Style style, std::size_t depth) {
    write_with_scratch(value, style, depth,
                       [&](const char* data, std::size_t size) { out.append(data, size); });
}

}  // namespace

// The text is escaped completely into the scratch buffer before out is touched, so it may be a
// view into out itself.
void append_quoted(std::string& out, std::string_view text) {
    thread_local Scratch scratch;
    Out buffer(scratch);
    put_quoted(buffer, text);
    out.append(buffer.data(), buffer.size());
}

std::string write(const Value& value, Style style) {
    std::string text;
    write_with_scratch(value, style, 0,
                       [&](const char* data, std::size_t size) { text.assign(data, size); });
    return text;
}

void write_to(std::string& out, const Value& value, Style style) { write_value(out, value, style, 0); }

// ---- TextWriter ---------------------------------------------------------------

void TextWriter::newline_indent(std::size_t depth) { append_indent(out_, depth); }

// Without a sink nothing happens and the text simply stays in out_. With one, the text is handed
// over before it is cleared.
void TextWriter::flush() {
    if (!sink_ || out_.empty()) return;
    sink_(out_);
    out_.clear();
}

// Must run before a value's first character. After a key it adds nothing, since key already wrote
// the comma, the indent and the colon. At top level there is no separator either.
void TextWriter::before_value() {
    spill_if_full();
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& level = stack_.back();
    if (!level.empty) {
        out_ += ',';
        // Moves on only from the second element, so the first keeps index 0 and index names the
        // element being written.
        ++level.index;
    }
    level.empty = false;
    if (style_ == Style::pretty) newline_indent(stack_.size());
}

// Records a failure without stopping the writer, and keeps only the first. The path comes from the
// open levels: key a, index 2, key b gives "a[2].b". At top level the message stands alone.
void TextWriter::refuse(std::string_view what) {
    if (failure_) return;
    std::string path;
    for (const Level& level : stack_) {
        if (level.is_object) {
            if (!path.empty()) path += '.';
            path += level.key;
        } else {
            path += '[';
            path += std::to_string(level.index);
            path += ']';
        }
    }
    std::string message(what);
    if (!path.empty()) message += " in " + path;
    failure_ = std::move(message);
}

// Gives a writer that continues the open array at element first, with its own text. The copied
// stack supplies the right indent and failure path, though the run never writes the opening
// brackets.
TextWriter TextWriter::elements_from(std::size_t first) const {
    ZANDREL_VOCREST_ASSERT(!stack_.empty() && !stack_.back().is_object && !after_key_, "no array open");
    TextWriter run(style_);
    run.stack_ = stack_;
    Level& array = run.stack_.back();
    // `before_value` counts on from here: the element `first` is written next.
    array.empty = first == 0;
    // before_value adds one before a later element, so the count starts one short: for first = 5
    // it is 4, and the next value writes a comma and becomes element 5.
    array.index = first == 0 ? 0 : first - 1;
    return run;
}

// Joins runs in the order given, which must be element order, since each run already carries its
// own separators.
void TextWriter::append(std::span<TextWriter> runs) {
    std::size_t size = out_.size();
    for (const TextWriter& run : runs) size += run.out_.size();
    if (!sink_) out_.reserve(size);   // a streaming writer hands each run on instead
    for (TextWriter& run : runs) {
        // Equal depth shows that containers opened within the run were closed again.
        ZANDREL_VOCREST_ASSERT(run.stack_.size() == stack_.size(), "a run left open");
        out_ += run.out_;
        // Assigning a new string releases the run's memory now, so the copies do not pile up while
        // the rest are joined.
        run.out_ = std::string();
        spill_if_full();
        Level& array = stack_.back();
        // Takes over the run's position, so a value written afterwards gets its comma and the
        // right index.
        array.empty = run.stack_.back().empty;
        array.index = run.stack_.back().index;
        if (!failure_) failure_ = std::move(run.failure_);
    }
}

void TextWriter::null() {
    before_value();
    out_ += "null";
}

void TextWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void TextWriter::integer(std::int64_t number) {
    before_value();
    append_integer(out_, number);
}

void TextWriter::unsigned_integer(std::uint64_t number) {
    before_value();
    append_integer(out_, number);
}

// Infinities and NaN come out as null, as in the recursive route.
void TextWriter::number(double number) {
    before_value();
    append_f64(out_, number);
}

// Formats as a float, so 0.1f prints as 0.1; passing it through number would print the longer
// digits of the double.
void TextWriter::number_f32(float number) {
    before_value();
    append_f32(out_, number);
}

void TextWriter::string(std::string_view text) {
    before_value();
    append_quoted(out_, text);
}

void TextWriter::value(const Value& v) {
    before_value();
    // The open levels count as depth, so the subtree's inner lines and closing bracket line up
    // with the surrounding text.
    write_value(out_, v, style_, stack_.size());
}

void TextWriter::begin_array() {
    // Comes before the push because the comma and the index belong to the enclosing container, not
    // the new one.
    before_value();
    out_ += '[';
    stack_.push_back(Level{});
    stack_.back().is_object = false;
}

void TextWriter::end_array() {
    // Needs an open array. The flag is read before the level is popped, and the indent uses the
    // smaller depth, so the bracket lines up with the line that opened it.
    const bool empty = stack_.back().empty;
    stack_.pop_back();
    if (style_ == Style::pretty && !empty) newline_indent(stack_.size());
    out_ += ']';
}

void TextWriter::begin_object() {
    before_value();
    out_ += '{';
    stack_.push_back(Level{});
    stack_.back().is_object = true;
}

// Needs an open object, and one value must follow. It writes its own separator instead of calling
// before_value. Names appear in call order, with no check for duplicates.
void TextWriter::key(std::string_view name) {
    Level& level = stack_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    // Kept so that refuse can name the member being written.
    level.key.assign(name);
    if (style_ == Style::pretty) newline_indent(stack_.size());
    append_quoted(out_, name);
    out_ += style_ == Style::pretty ? ": " : ":";
    after_key_ = true;
}

void TextWriter::end_object() {
    // As for arrays, an empty object closes on the same line as "{}".
    const bool empty = stack_.back().empty;
    stack_.pop_back();
    if (style_ == Style::pretty && !empty) newline_indent(stack_.size());
    out_ += '}';
}

}  // namespace zandrel_vocrest_json
