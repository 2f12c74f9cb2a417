#include "zandrel_vocrest_model/scala.h"

#include <charconv>
#include <cmath>

#include "scale_text.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_model::scale {

namespace text = scale_text;
using zandrel_vocrest_math::fail;
using zandrel_vocrest_math::Result;

namespace {

// Walks a text line by line: lines end at line feeds (a carriage return before one is dropped),
// a final line feed opens no further line (so an empty text has no lines), and each line comes
// back trimmed. Comment lines
// (starting with "!") are skipped, and so are empty lines when `skip_empty` is set. It counts
// lines from 1, so that an error can say where it is.
class LineReader {
public:
    LineReader(std::string_view text, bool skip_empty) : rest_(text), skip_empty_(skip_empty), done_(text.empty()) {}

    std::optional<std::string_view> next() {
        while (!done_) {
            ++number_;
            std::string_view line;
            const std::size_t feed = rest_.find('\n');
            if (feed == std::string_view::npos) {
                line = rest_;
                done_ = true;
            } else {
                line = rest_.substr(0, feed);
                rest_.remove_prefix(feed + 1);
                if (rest_.empty()) done_ = true;
            }
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            line = text::trim(line);
            if (!line.empty() && line.front() == '!') continue;
            if (skip_empty_ && line.empty()) continue;
            return line;
        }
        past_end_ = true;
        return std::nullopt;
    }

    /// The number of the line last returned; past the end, the line after the last one.
    std::size_t number() const { return past_end_ ? number_ + 1 : number_; }

    /// `message` with the current line in front: "line 4: bad cents 7.0.0".
    zandrel_vocrest_math::Error at(zandrel_vocrest_math::Error message) const {
        message.message = "line " + std::to_string(number()) + ": " + message.message;
        return message;
    }

private:
    std::string_view rest_;
    bool skip_empty_;
    bool done_;
    bool past_end_ = false;
    std::size_t number_ = 0;
};

// One pitch word of a scale file in cents: a word with "." is cents, any other a ratio.
Result<double> pitch_cents(std::string_view word) {
    if (word.find('.') != std::string_view::npos) {
        const auto cents = text::parse_decimal(word);
        if (!cents) return fail("bad cents " + std::string(word));
        return *cents;
    }
    const std::size_t slash = word.find('/');
    const std::string_view top = word.substr(0, slash);
    const std::string_view bottom = slash == std::string_view::npos ? std::string_view("1") : word.substr(slash + 1);
    const auto numerator = text::parse_decimal(top);
    const auto denominator = text::parse_decimal(bottom);
    if (!numerator || !denominator) return fail("bad ratio");
    if (!(*numerator > 0.0) || !(*denominator > 0.0)) return fail("non positive ratio");
    const double cents = zandrel_vocrest_math::units::ratio_to_cents(*numerator / *denominator);
    // Parts at the ends of the double range can still overflow the quotient.
    if (!std::isfinite(cents)) return fail("bad ratio");
    return cents;
}

std::string six_decimals(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// A name on one line: line breaks inside it would split the description and make the file
// unreadable, so they are written as spaces.
std::string one_line(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

// The description line as written: a line that starts with "!" (after white space) is a
// comment to every reader, which would take the note count for the description and fail on
// the first pitch, so leading marks are left out of it.
std::string description_line(const std::string& name) {
    std::string_view rest = text::trim(name);
    while (!rest.empty() && rest.front() == '!') rest = text::trim(rest.substr(1));
    return rest.size() == text::trim(name).size() ? name : std::string(rest);
}

// Editors on some systems start a UTF-8 text with a byte-order mark; it is not part of the
// first line.
std::string_view without_bom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

}  // namespace

Result<Scale> parse_scl(std::string_view text_in, std::uint8_t tonic) {
    LineReader lines(without_bom(text_in), false);
    const auto description = lines.next();
    if (!description) return fail(lines.at(zandrel_vocrest_math::Error("missing description")));
    std::string name = description->empty() ? std::string("Scala") : std::string(*description);

    const auto count_line = lines.next();
    if (!count_line || count_line->empty()) return fail(lines.at(zandrel_vocrest_math::Error("missing note count")));
    const auto count = text::parse_unsigned(text::first_word(*count_line));
    if (!count) return fail(lines.at(zandrel_vocrest_math::Error("bad note count")));
    if (*count > max_scala_notes) return fail(lines.at(zandrel_vocrest_math::Error("too many notes")));
    if (*count == 0) return fail(lines.at(zandrel_vocrest_math::Error("empty scale")));

    std::vector<double> steps;
    steps.reserve(static_cast<std::size_t>(*count));
    steps.push_back(0.0);
    double period = 0.0;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto line = lines.next();
        if (!line) return fail(lines.at(zandrel_vocrest_math::Error("missing pitch line")));
        if (line->empty()) return fail(lines.at(zandrel_vocrest_math::Error("empty pitch")));
        auto cents = pitch_cents(text::first_word(*line));
        if (!cents) return fail(lines.at(std::move(cents).error()));
        if (i + 1 < *count) steps.push_back(*cents);
        else period = *cents;
    }
    Scale scale = Scale::from_cents(std::move(name), tonic, steps);
    scale.period_cents = period;
    return scale;
}

std::string write_scl(const Scale& scale) {
    const std::string name = one_line(scale.name);
    std::string file_name = name;
    for (char& c : file_name)
        if (c == ' ') c = '_';
    std::string out;
    out += "! " + file_name + ".scl\n";
    out += "!\n";
    out += description_line(name) + "\n";
    out += " " + std::to_string(scale.steps.size()) + "\n";
    out += "!\n";
    for (std::size_t i = 1; i < scale.steps.size(); ++i) out += " " + six_decimals(scale.steps[i].cents) + "\n";
    out += " " + six_decimals(scale.period_cents) + "\n";
    return out;
}

Result<KeyboardMapping> parse_kbm(std::string_view text_in) {
    LineReader lines(without_bom(text_in), true);
    KeyboardMapping m;

    auto next_value = [&](std::string_view label) -> Result<std::string_view> {
        const auto line = lines.next();
        if (!line) return fail(lines.at(zandrel_vocrest_math::Error("missing " + std::string(label))));
        return *line;
    };
    auto read_unsigned = [&](std::string_view label, std::uint64_t& out) -> Result<void> {
        auto line = next_value(label);
        if (!line) return fail(std::move(line).error());
        const auto value = text::parse_unsigned(*line);
        if (!value) return fail(lines.at(zandrel_vocrest_math::Error("bad " + std::string(label))));
        out = *value;
        return zandrel_vocrest_math::ok();
    };
    auto read_note = [&](std::string_view label, std::int32_t& out) -> Result<void> {
        auto line = next_value(label);
        if (!line) return fail(std::move(line).error());
        const auto value = text::parse_int32(*line);
        if (!value) return fail(lines.at(zandrel_vocrest_math::Error("bad " + std::string(label))));
        out = *value;
        return zandrel_vocrest_math::ok();
    };

    if (auto r = read_unsigned("size", m.size); !r) return fail(r.error());
    const std::size_t size_line = lines.number();
    if (auto r = read_note("first note", m.first_note); !r) return fail(r.error());
    if (auto r = read_note("last note", m.last_note); !r) return fail(r.error());
    if (auto r = read_note("middle note", m.middle_note); !r) return fail(r.error());
    if (auto r = read_note("reference note", m.reference_note); !r) return fail(r.error());
    {
        auto line = next_value("reference frequency");
        if (!line) return fail(std::move(line).error());
        const auto hz = text::parse_decimal(*line);
        // A frequency of zero or below would make every tuned pitch meaningless.
        if (!hz || !(*hz > 0.0)) return fail(lines.at(zandrel_vocrest_math::Error("bad reference frequency")));
        m.reference_hz = *hz;
    }
    if (auto r = read_unsigned("octave degree", m.octave_degree); !r) return fail(r.error());
    if (m.size > max_scala_notes) return fail("line " + std::to_string(size_line) + ": mapping too large");

    m.mapping.reserve(static_cast<std::size_t>(m.size));
    for (std::uint64_t i = 0; i < m.size; ++i) {
        const auto line = lines.next();
        if (!line) return fail(lines.at(zandrel_vocrest_math::Error("missing mapping entry")));
        if (*line == "x" || *line == "X") {
            m.mapping.emplace_back(std::nullopt);
            continue;
        }
        const auto degree = text::parse_unsigned(*line);
        if (!degree) return fail(lines.at(zandrel_vocrest_math::Error("bad mapping")));
        m.mapping.emplace_back(*degree);
    }
    return m;
}

std::string write_kbm(const KeyboardMapping& m) {
    std::string out = "! Zandrel - Vocrest keyboard mapping\n";
    out += std::to_string(m.size) + "\n";
    out += std::to_string(m.first_note) + "\n";
    out += std::to_string(m.last_note) + "\n";
    out += std::to_string(m.middle_note) + "\n";
    out += std::to_string(m.reference_note) + "\n";
    out += six_decimals(m.reference_hz) + "\n";
    out += std::to_string(m.octave_degree) + "\n";
    for (const auto& entry : m.mapping) out += (entry ? std::to_string(*entry) : std::string("x")) + "\n";
    return out;
}

KeyboardMapping linear_keyboard_mapping(const Scale& scale, double reference_hz) {
    KeyboardMapping m;
    m.size = scale.steps.size();
    m.first_note = 0;
    m.last_note = 127;
    m.middle_note = 60 + scale.tonic;
    m.reference_note = 69;
    m.reference_hz = reference_hz;
    m.octave_degree = scale.steps.size();
    m.mapping.reserve(scale.steps.size());
    for (std::uint64_t i = 0; i < scale.steps.size(); ++i) m.mapping.emplace_back(i);
    return m;
}

double reference_a4_hz(const KeyboardMapping& m) {
    // In doubles: a reference note anywhere in the 32-bit range cannot overflow.
    const double semitones_to_a4 = 69.0 - static_cast<double>(m.reference_note);
    return m.reference_hz * zandrel_vocrest_math::units::cents_to_ratio(semitones_to_a4 * 100.0);
}

std::uint8_t middle_note_tonic(const KeyboardMapping& m) noexcept {
    return static_cast<std::uint8_t>(zandrel_vocrest_math::numeric::euclid_rem(m.middle_note, std::int32_t{12}));
}

}  // namespace zandrel_vocrest_model::scale
