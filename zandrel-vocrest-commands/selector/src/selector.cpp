/*
 * Turns a selector text into note ids in two stages. Parsing splits the text into clauses and
 * gives up at the first bad one; resolving then tests notes against every clause, orders them by
 * project time and drops repeated ids. Lookup sets are prepared before any note is tested. The
 * moment of testing depends on the clauses: positions exist only after sorting, so an `index`
 * clause moves all tests behind the sort.
 */
#include "zandrel_vocrest_commands/selector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_math/units.h"

namespace zandrel_vocrest_commands::selector {

namespace numeric = zandrel_vocrest_math::numeric;
using zandrel_vocrest_model::Document;
using zandrel_vocrest_model::Note;

namespace {

// Length of the Unicode white-space character at the start of `text`, or 0.
std::size_t space_at_start(std::string_view text) {
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    // substr shortens to what is there, so a text shorter than the pattern compares unequal and is
    // not read past its end.
    auto starts = [&](std::string_view bytes) { return text.substr(0, bytes.size()) == bytes; };
    if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") || starts("\xE2\x80\xAF") ||
        starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
        return 3;
    if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80 &&
        static_cast<unsigned char>(text[2]) >= 0x80 && static_cast<unsigned char>(text[2]) <= 0x8A)
        return 3;
    return 0;
}

// Length of the Unicode white-space character that ends `text`, or 0.
std::size_t space_at_end(std::string_view text) {
    // Widths are tried from the shortest up, and a tail counts only when one white-space character
    // fills it exactly. The last byte of a longer character does not match at width 1.
    for (std::size_t width = 1; width <= 3 && width <= text.size(); ++width) {
        const std::string_view tail = text.substr(text.size() - width);
        if (space_at_start(tail) == width) return width;
    }
    return 0;
}

std::string_view trim(std::string_view text) {
    while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
    return text;
}

// An optional single "+", then one or more decimal digits, within the range of `I`.
template <typename I>
std::optional<I> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // The digits are checked first, so a second sign or a blank is refused; from_chars then
    // catches overflow, such as 4294967296 for a 32-bit id.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    I value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Keywords must match byte for byte, with no blank before the colon. An empty or unknown clause
// falls through to the end and gives nothing.
std::optional<Clause> parse_clause(std::string_view clause) {
    const std::size_t colon = clause.find(':');
    const std::string_view keyword = clause.substr(0, colon);
    const std::string_view value = colon == std::string_view::npos ? std::string_view{} : clause.substr(colon + 1);
    Clause parsed;
    using Kind = Clause::Kind;
    if (keyword == "selected") { parsed.kind = Kind::selected; return parsed; }
    if (keyword == "all") { parsed.kind = Kind::all; return parsed; }
    if (keyword == "muted") { parsed.kind = Kind::muted; return parsed; }
    if (keyword == "edited") { parsed.kind = Kind::edited; return parsed; }
    if (keyword == "ids" || keyword == "index") {
        parsed.kind = keyword == "ids" ? Kind::ids : Kind::index;
        std::size_t start = 0;
        // At least one piece is read, so "ids:" fails on its empty piece, as does "ids:3,,7".
        // Blanks around a number are trimmed, so "ids:3, 7" works.
        while (true) {
            const std::size_t comma = value.find(',', start);
            const std::string_view piece =
                trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            auto number = parse_unsigned<std::uint64_t>(piece);
            if (!number) return std::nullopt;
            parsed.numbers.push_back(*number);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        return parsed;
    }
    if (keyword == "source" || keyword == "track") {
        parsed.kind = keyword == "source" ? Kind::source : Kind::track;
        // The value is not trimmed here, so "source: 2" does not parse.
        auto number = parse_unsigned<std::uint32_t>(value);
        if (!number) return std::nullopt;
        parsed.id = *number;
        return parsed;
    }
    if (keyword == "range") {
        parsed.kind = Kind::range;
        // The split is at the first dash, so the start cannot carry a minus sign.
        const std::size_t dash = value.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        std::string_view from = value.substr(0, dash);
        std::string_view to = value.substr(dash + 1);
        // An "s" on either bound puts both in seconds: "1.5-3s" means the same as "1.5s-3s". This
        // must be read before the loops below strip the letters.
        parsed.seconds = (!from.empty() && from.back() == 's') || (!to.empty() && to.back() == 's');
        while (!from.empty() && from.back() == 's') from.remove_suffix(1);
        while (!to.empty() && to.back() == 's') to.remove_suffix(1);
        auto start = util::parse_decimal(from);
        auto end = util::parse_decimal(to);
        if (!start || !end) return std::nullopt;
        parsed.start = *start;
        parsed.end = *end;
        return parsed;
    }
    if (keyword == "pitch") {
        parsed.kind = Kind::pitch;
        auto midi = zandrel_vocrest_math::units::parse_midi_name(value);
        if (!midi) return std::nullopt;
        parsed.semitone = *midi;
        return parsed;
    }
    return std::nullopt;
}

// Holds a pointer into the document's notes, so it is valid only while the document stays
// unchanged; resolve drops its candidates before returning.
struct Candidate {
    std::uint64_t id;
    std::uint32_t source;
    std::int64_t origin;
    std::int64_t start;   // project start of the analysed span
    const Note* note;
};

}  // namespace

std::int32_t semitone_of(const Note& note) {
    const float pitch = note.edited_centre_cents();
    // 6940 cents give 69, 6950 give 70 and -50 give -1.
    return numeric::round_to<std::int32_t>(static_cast<double>(pitch) / 100.0);
}

// On success there is at least one clause, because an empty text is itself a clause that fails.
// The separator is looked for before trimming and needs plain spaces around "and".
CmdResult<std::vector<Clause>> parse(std::string_view text) {
    std::vector<Clause> clauses;
    static constexpr std::string_view separator = " and ";
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        const std::string_view piece =
            trim(text.substr(start, found == std::string_view::npos ? std::string_view::npos : found - start));
        auto clause = parse_clause(piece);
        if (!clause) return invalid_args("bad selector clause '" + std::string(piece) + "'");
        clauses.push_back(std::move(*clause));
        if (found == std::string_view::npos) break;
        // After a trailing separator the start equals the text's length, which substr allows; the
        // empty piece then fails as a clause.
        start = found + separator.size();
    }
    return clauses;
}

CmdResult<NoteIds> resolve(const Document& document, std::string_view text) {
    auto parsed = parse(text);
    if (!parsed) return cmd_fail(std::move(parsed).error());
    const std::vector<Clause>& clauses = *parsed;

    // Sets built once per clause, so that each test is a lookup rather than a scan.
    std::vector<std::unordered_set<std::uint64_t>> number_sets(clauses.size());
    // A track clause is resolved to the sources its clips use, so it admits every note of such a
    // source, not just the part a clip plays. An unknown track id leaves the set empty and admits
    // nothing.
    std::vector<std::unordered_set<std::uint32_t>> track_sources(clauses.size());
    std::unordered_set<std::uint64_t> selection;
    bool selection_built = false;
    bool by_position = false;
    for (std::size_t c = 0; c < clauses.size(); ++c) {
        const Clause& clause = clauses[c];
        if (clause.kind == Clause::Kind::ids || clause.kind == Clause::Kind::index)
            number_sets[c].insert(clause.numbers.begin(), clause.numbers.end());
        if (clause.kind == Clause::Kind::index) by_position = true;
        if (clause.kind == Clause::Kind::track)
            for (const auto& track : document.tracks)
                if (track.id == clause.id)
                    for (const auto& clip : track.clips) track_sources[c].insert(clip.source);
        // One set serves all "selected" clauses, however often the word is repeated.
        if (clause.kind == Clause::Kind::selected && !selection_built) {
            selection.insert(document.selection.begin(), document.selection.end());
            selection_built = true;
        }
    }

    const double rate = static_cast<double>(document.sample_rate);
    // Every clause but `index` looks at the note alone.
    auto admits = [&](const Candidate& candidate, std::size_t position) {
        const Note& note = *candidate.note;
        for (std::size_t c = 0; c < clauses.size(); ++c) {
            const Clause& clause = clauses[c];
            bool admitted = true;
            switch (clause.kind) {
                case Clause::Kind::selected: admitted = selection.contains(note.id); break;
                case Clause::Kind::all: break;
                case Clause::Kind::ids: admitted = number_sets[c].contains(note.id); break;
                case Clause::Kind::index: admitted = number_sets[c].contains(position); break;
                case Clause::Kind::source: admitted = candidate.source == clause.id; break;
                case Clause::Kind::track: admitted = track_sources[c].contains(candidate.source); break;
                case Clause::Kind::muted: admitted = note.edits.muted; break;
                case Clause::Kind::edited: admitted = !note.edits.is_identity(); break;
                case Clause::Kind::pitch: admitted = semitone_of(note) == clause.semitone; break;
                case Clause::Kind::range: {
                    // Seconds become samples here: at a rate of 48000, "1.5s-3s" covers 72000 to
                    // 144000.
                    const double scale = clause.seconds ? rate : 1.0;
                    const auto span = note.edited_span();
                    const double o = static_cast<double>(candidate.origin);
                    // Any overlap is enough, but touching is not: a note spanning 1000 to 1100 in
                    // the project is not admitted by "range:1100-1200".
                    admitted = clause.end * scale > static_cast<double>(span.start) + o &&
                               o + static_cast<double>(span.end) > clause.start * scale;
                    break;
                }
            }
            if (!admitted) return false;
        }
        return true;
    };

    // Without an `index` clause the notes are tested before they are ordered, so that only the
    // named ones are sorted: a stable sort keeps the same order on any subset.
    std::vector<Candidate> candidates;
    for (const auto& source : document.sources) {
        const std::int64_t origin = document.source_origin(source.id);
        for (const Note& note : source.notes) {
            // Ordering uses the analysed start while the range test uses the edited span, so
            // moving a note in time does not change its index.
            Candidate candidate{note.id, source.id, origin, zandrel_vocrest_model::add_positions(origin, note.span.start),
                                &note};
            // The 0 is only a placeholder: without an `index` clause the position is never looked
            // at.
            if (!by_position && !admits(candidate, 0)) continue;
            candidates.push_back(candidate);
        }
    }
    // Equal starts are ordered by source id; the stable sort then keeps the stored order within a
    // source.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.source < b.source;
    });

    NoteIds ids;
    std::unordered_set<std::uint64_t> kept;
    for (std::size_t position = 0; position < candidates.size(); ++position) {
        const Candidate& candidate = candidates[position];
        // Positions count all notes, not those that pass the other clauses: "index:0 and muted"
        // gives the first note if it is muted, not the first muted note.
        if (by_position && !admits(candidate, position)) continue;
        // When an id occurs more than once, its earliest place in the order is kept.
        if (kept.insert(candidate.id).second) ids.push_back(candidate.id);
    }
    return ids;
}

CmdResult<NoteIds> resolve_or_all(const Document& document, const std::optional<std::string>& text) {
    if (text) return resolve(document, *text);
    // The stored selection is returned unchanged: it is not put in time order, stripped of repeats
    // or compared with the existing notes, as the other two paths do.
    if (!document.selection.empty()) return NoteIds(document.selection);
    return resolve(document, "all");
}

CmdResult<NoteIds> resolve_or_selected(const Document& document, const std::optional<std::string>& text) {
    // With nothing selected, an absent text gives an empty list and not an error. A text that is
    // present but empty is still parsed, and fails.
    return resolve(document, text ? std::string_view(*text) : std::string_view("selected"));
}

}  // namespace zandrel_vocrest_commands::selector
