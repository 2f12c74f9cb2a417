#include "zandrel_vocrest_json/writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "number_text.h"

namespace zandrel_vocrest_json {

namespace {

// 1 for bytes that need an escape inside a JSON string.
struct EscapeTable {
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
    out.append(line, 1 + std::min(width, room));
    for (width -= std::min(width, room); width > 0; width -= std::min(width, room))
        out.append(line + 1, std::min(width, room));
}

template <typename I>
void append_integer(std::string& out, I number) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    (void)ec;
    out.append(buffer, end);
}

// ",\n" and up to 128 spaces: a separator, line break and indent taken in one piece.
constexpr char separator_line[] =
    ",\n                                                                "
    "                                                                ";
constexpr std::size_t separator_room = sizeof separator_line - 3;

// What goes before an element or member: nothing or "," in compact form; the comma (unless
// first), the line feed and the indent of `depth` levels in pretty form. Deep indents that
// exceed the table are completed by `append_deep_indent`.
std::string_view separator(Style style, bool first, std::size_t depth) {
    if (style == Style::compact) return first ? std::string_view() : std::string_view(",", 1);
    const std::size_t head = std::min(depth * 2, separator_room);
    return first ? std::string_view(separator_line + 1, 1 + head)
                 : std::string_view(separator_line, 2 + head);
}

void append_deep_indent(std::string& out, Style style, std::size_t depth) {
    if (style == Style::compact) return;
    std::size_t width = depth * 2;
    for (width -= std::min(width, separator_room); width > 0; width -= std::min(width, separator_room))
        out.append(separator_line + 2, std::min(width, separator_room));
}

void append_quoted_body(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t chunk = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!escape_table.needs[c]) continue;
        out.append(text.data() + chunk, i - chunk);
        chunk = i + 1;
        switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\b': out.append("\\b", 2); break;
            case '\f': out.append("\\f", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\r': out.append("\\r", 2); break;
            case '\t': out.append("\\t", 2); break;
            default: {
                const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(escaped, 6);
            }
        }
    }
    out.append(text.data() + chunk, text.size() - chunk);
}

// Writes `value` after `lead` (its separator), joining the two into one append wherever
// the value's first token is short: most values then cost a single append.
void write_value(std::string& out, const Value& value, Style style, std::size_t depth,
                 std::string_view lead) {
    char text[192];
    std::size_t used = 0;
    auto start = [&] {
        if (lead.size() <= 130) {
            std::memcpy(text, lead.data(), lead.size());
            used = lead.size();
        } else {
            out.append(lead);
        }
    };
    auto put = [&](const char* piece, std::size_t length) {
        std::memcpy(text + used, piece, length);
        used += length;
    };
    switch (value.kind()) {
        case Value::Kind::null:
            start();
            put("null", 4);
            break;
        case Value::Kind::boolean:
            start();
            if (*value.if_bool())
                put("true", 4);
            else
                put("false", 5);
            break;
        case Value::Kind::int64:
            start();
            used = static_cast<std::size_t>(std::to_chars(text + used, text + sizeof text, *value.if_i64()).ptr - text);
            break;
        case Value::Kind::uint64:
            start();
            used = static_cast<std::size_t>(std::to_chars(text + used, text + sizeof text, *value.if_u64()).ptr - text);
            break;
        case Value::Kind::float64:
            start();
            used += number_text::format_double(text + used, *value.if_f64());
            break;
        case Value::Kind::string:
            start();
            put("\"", 1);
            out.append(text, used);
            append_quoted_body(out, *value.if_string());
            out += '"';
            return;
        case Value::Kind::array: {
            const Array& items = *value.if_array();
            start();
            put("[", 1);
            out.append(text, used);
            bool first = true;
            for (const Value& item : items) {
                if (depth + 1 > separator_room / 2) {
                    out.append(separator(style, first, depth + 1));
                    append_deep_indent(out, style, depth + 1);
                    write_value(out, item, style, depth + 1, {});
                } else {
                    write_value(out, item, style, depth + 1, separator(style, first, depth + 1));
                }
                first = false;
            }
            if (style == Style::pretty && !items.empty()) {
                out.append(separator(style, true, depth));
                append_deep_indent(out, style, depth);
            }
            out += ']';
            return;
        }
        case Value::Kind::object: {
            const Object& members = *value.if_object();
            start();
            put("{", 1);
            out.append(text, used);
            bool first = true;
            for (const Member& member : members) {
                const std::string_view before = separator(style, first, depth + 1);
                first = false;
                if (depth + 1 > separator_room / 2) {
                    out.append(before);
                    append_deep_indent(out, style, depth + 1);
                    out += '"';
                } else {
                    std::memcpy(text, before.data(), before.size());
                    text[before.size()] = '"';
                    out.append(text, before.size() + 1);
                }
                append_quoted_body(out, member.key);
                if (style == Style::pretty)
                    out.append("\": ", 3);
                else
                    out.append("\":", 2);
                write_value(out, member.value, style, depth + 1, {});
            }
            if (style == Style::pretty && !members.empty()) {
                out.append(separator(style, true, depth));
                append_deep_indent(out, style, depth);
            }
            out += '}';
            return;
        }
    }
    out.append(text, used);
}

void write_value(std::string& out, const Value& value, Style style, std::size_t depth) {
    write_value(out, value, style, depth, {});
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    append_quoted_body(out, text);
    out += '"';
}

std::string write(const Value& value, Style style) {
    // Large texts are built in a buffer that each thread keeps, so that writing does not
    // pay for growing (and copying) its string again and again; the result is one copy.
    thread_local std::string scratch;
    scratch.clear();
    write_value(scratch, value, style, 0);
    std::string out(scratch);
    if (scratch.capacity() > (std::size_t{64} << 20)) std::string().swap(scratch);
    return out;
}

void write_to(std::string& out, const Value& value, Style style) {
    write_value(out, value, style, 0);
}

// ---- TextWriter ---------------------------------------------------------------

void TextWriter::newline_indent(std::size_t depth) { append_indent(out_, depth); }

void TextWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& level = stack_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    if (style_ == Style::pretty) newline_indent(stack_.size());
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

void TextWriter::number(double number) {
    before_value();
    append_f64(out_, number);
}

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
    write_value(out_, v, style_, stack_.size());
}

void TextWriter::begin_array() {
    before_value();
    out_ += '[';
    stack_.push_back(Level{});
}

void TextWriter::end_array() {
    const bool empty = stack_.back().empty;
    stack_.pop_back();
    if (style_ == Style::pretty && !empty) newline_indent(stack_.size());
    out_ += ']';
}

void TextWriter::begin_object() {
    before_value();
    out_ += '{';
    stack_.push_back(Level{});
}

void TextWriter::key(std::string_view name) {
    Level& level = stack_.back();
    if (!level.empty) out_ += ',';
    level.empty = false;
    if (style_ == Style::pretty) newline_indent(stack_.size());
    append_quoted(out_, name);
    out_ += style_ == Style::pretty ? ": " : ":";
    after_key_ = true;
}

void TextWriter::end_object() {
    const bool empty = stack_.back().empty;
    stack_.pop_back();
    if (style_ == Style::pretty && !empty) newline_indent(stack_.size());
    out_ += '}';
}

}  // namespace zandrel_vocrest_json
