/*
 * Checks reading and writing of Scala scale files and keyboard mappings, with text built in place
 * and with files from disk. Errors must name the line counted from the start of the text, comments
 * included, so the expected numbers depend on the exact layout of each string. The first step of a
 * scale is an implied 0 cents and the last pitch in the file becomes the period, which is why step
 * counts and file lines are offset from each other. Round trips write a value, read it back and
 * compare.
 */
#include "zandrel_vocrest_model/scala.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "zandrel_vocrest_math/units.h"

namespace {

using zandrel_vocrest_model::KeyboardMapping;
using zandrel_vocrest_model::Scale;
namespace scale = zandrel_vocrest_model::scale;
using zandrel_vocrest_math::units::ratio_to_cents;

// Binary mode hands carriage returns to the parser unchanged. A file that cannot be opened gives
// empty text, which then shows up as a parse error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<double> cents_of(const Scale& s) {
    std::vector<double> out;
    for (const auto& step : s.steps) out.push_back(step.cents);
    return out;
}

std::string scl_with_pitch(const std::string& pitch_line) { return "Test\n1\n" + pitch_line + "\n"; }

TEST(ScalaTest, ScaleFileErrors) {
    struct Row {
        const char* name;
        std::string text;
        const char* error;
    };
    const Row rows[] = {
        {"only comments", "! a\n!b\n", "line 3: missing description"},
        {"empty text", "", "line 1: missing description"},
        {"no count", "Name\n", "line 2: missing note count"},
        {"empty count", "Name\n\n1\n", "line 2: missing note count"},
        {"negative count", "Name\n-3\n", "line 2: bad note count"},
        {"count with point", "Name\n3.0\n", "line 2: bad note count"},
        {"lone plus", "Name\n+\n", "line 2: bad note count"},
        {"count beyond 64 bits", "Name\n99999999999999999999\n", "line 2: bad note count"},
        {"too many", "Name\n4097\n", "line 2: too many notes"},
        {"zero", "Name\n0\n", "line 2: empty scale"},
        {"short", "Name\n3\n100.0\n200.0\n", "line 5: missing pitch line"},
        {"empty pitch", "Name\n2\n100.0\n\n1200.0\n", "line 4: empty pitch"},
        {"zero ratio", scl_with_pitch("0/1"), "line 3: non positive ratio"},
        {"negative ratio", scl_with_pitch("-3/2"), "line 3: non positive ratio"},
        {"letters", scl_with_pitch("abc"), "line 3: bad ratio"},
        {"two slashes", scl_with_pitch("3/2/1"), "line 3: bad ratio"},
        {"infinity word", scl_with_pitch("inf"), "line 3: bad ratio"},
        {"nan word", scl_with_pitch("nan/1"), "line 3: bad ratio"},
        {"overflowing quotient", scl_with_pitch("1e300/1e-300"), "line 3: bad ratio"},
        {"two points", scl_with_pitch("7.0.0"), "line 3: bad cents 7.0.0"},
        {"ratio with points", scl_with_pitch("1.5/1"), "line 3: bad cents 1.5/1"},
        {"cents beyond doubles", scl_with_pitch("1e999.0"), "line 3: bad cents 1e999.0"},
        {"nan cents", scl_with_pitch("nan.0"), "line 3: bad cents nan.0"},
    };
    for (const Row& row : rows) {
        // Names the row in the output, since a failed ASSERT leaves the whole test and later rows
        // do not run.
        SCOPED_TRACE(row.name);
        const auto result = scale::parse_scl(row.text, 0);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, row.error);
    }
}

TEST(ScalaTest, ScaleFileSyntax) {
    // Covers the tolerated forms: spaces and words around values, a plus sign, a comment between
    // pitches, and a bare "2" meaning 2/1. Four pitches are counted, so the text after the fourth
    // is never used.
    const auto s = scale::parse_scl("! comment\n  Odd scale  \n +4 notes follow\n700.\n3/2 fifth\n!\n5/4\n2\nignored\n", 7);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->name, "Odd scale");
    EXPECT_EQ(s->tonic, 7);
    // Three pitches plus the implied 0 make four steps; the fourth pitch, 2/1, is the 1200-cent
    // period. Steps keep file order, so 386 may follow 702.
    ASSERT_EQ(s->steps.size(), 4u);
    EXPECT_EQ(s->steps[0].cents, 0.0);
    EXPECT_EQ(s->steps[1].cents, 700.0);
    EXPECT_NEAR(s->steps[2].cents, 701.955, 1e-3);
    EXPECT_NEAR(s->steps[3].cents, 386.314, 1e-3);
    EXPECT_EQ(s->period_cents, 1200.0);

    // A blank description is allowed and gets a default name. The only pitch, .5 cents, serves as
    // the period.
    const auto unnamed = scale::parse_scl("\n1\n.5\n", 0);
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->name, "Scala");
    EXPECT_EQ(unnamed->period_cents, 0.5);

    // 4096 notes is the highest accepted count; the error table refuses 4097.
    std::string big = "Big\n4096\n";
    for (int i = 0; i < 4096; ++i) big += "1200.0\n";
    EXPECT_TRUE(scale::parse_scl(big, 0));
}

TEST(ScalaTest, LineEndings) {
    const auto crlf = scale::parse_scl("A\r\n2\r\n100.0\r\n1200.0\r\n", 0);
    const auto lf = scale::parse_scl("A\n2\n100.0\n1200.0\n", 0);
    ASSERT_TRUE(crlf);
    ASSERT_TRUE(lf);
    EXPECT_EQ(*crlf, *lf);
    // A carriage return alone does not end a line: the whole text is the description.
    EXPECT_EQ(scale::parse_scl("A\r2\r100.0\r", 0).error().message, "line 2: missing note count");

    // A leading UTF-8 byte-order mark is not part of the description.
    const auto bom = scale::parse_scl("\xEF\xBB\xBF" "A\r\n2\r\n100.0\r\n1200.0\r\n", 0);
    ASSERT_TRUE(bom) << bom.error().message;
    EXPECT_EQ(*bom, *lf);
    // The literal is split after the byte-order mark because a hex escape would otherwise swallow
    // the following "0" as another digit.
    const auto bom_kbm = scale::parse_kbm("\xEF\xBB\xBF" "0\n0\n127\n60\n69\n440\n0\n");
    ASSERT_TRUE(bom_kbm) << bom_kbm.error().message;
    EXPECT_EQ(bom_kbm->reference_note, 69);
}

TEST(ScalaTest, PublishedScales) {
    // The data directory is a macro that must be defined when this test is compiled.
    const std::filesystem::path dir = std::filesystem::path(ZANDREL_VOCREST_TEST_DATA_DIR) / "scala";

    const auto equal = scale::parse_scl(read_file(dir / "equal-12.scl"), 0);
    ASSERT_TRUE(equal) << equal.error().message;
    EXPECT_TRUE(equal->is_plain_chromatic());

    const auto pythagorean = scale::parse_scl(read_file(dir / "pythagorean-12.scl"), 0);
    ASSERT_TRUE(pythagorean) << pythagorean.error().message;
    ASSERT_EQ(pythagorean->steps.size(), 12u);
    EXPECT_NEAR(pythagorean->steps[1].cents, 90.225, 1e-3);
    EXPECT_NEAR(pythagorean->steps[7].cents, 701.955, 1e-3);
    EXPECT_EQ(pythagorean->period_cents, 1200.0);

    // The tonic comes from the argument, not from the file, and leaves the step cents unchanged.
    const auto just = scale::parse_scl(read_file(dir / "just-5-limit.scl"), 2);
    ASSERT_TRUE(just) << just.error().message;
    EXPECT_EQ(just->name, "5-limit just intonation, symmetric chromatic");
    EXPECT_EQ(just->tonic, 2);
    EXPECT_NEAR(just->steps[4].cents, ratio_to_cents(5.0 / 4.0), 1e-12);
    EXPECT_NEAR(just->steps[6].cents, ratio_to_cents(45.0 / 32.0), 1e-12);

    // This scale repeats at 3/1, about 1901.955 cents, instead of at the octave, so it shows that
    // the period is really taken from the last pitch.
    const auto bp = scale::parse_scl(read_file(dir / "bohlen-pierce.scl"), 0);
    ASSERT_TRUE(bp) << bp.error().message;
    EXPECT_EQ(bp->steps.size(), 13u);
    EXPECT_NEAR(bp->period_cents, 1901.955, 1e-3);
    EXPECT_NEAR(bp->steps[1].cents, ratio_to_cents(27.0 / 25.0), 1e-12);
    // The tritave repeats: a pitch one period above a degree is that degree again.
    const double up = bp->degree_pitch(3, 1);
    // degree_of must undo degree_pitch exactly, returning both the degree and the number of
    // periods.
    EXPECT_EQ(bp->degree_of(up), (std::pair<std::size_t, std::int64_t>{3, 1}));
}

TEST(ScalaTest, FilesShippedWithAnotherSynthesizer) {
    const std::filesystem::path dir = "/usr/share/yoshimi/examples";
    // These files belong to the system rather than to the test data, so their absence skips the
    // test instead of failing it.
    if (!std::filesystem::exists(dir / "Microtonal Tuning Demo.scl"))
        GTEST_SKIP() << "the yoshimi-data package is not installed";

    const auto meantone = scale::parse_scl(read_file(dir / "Microtonal Tuning Demo.scl"), 0);
    ASSERT_TRUE(meantone) << meantone.error().message;
    EXPECT_EQ(meantone->name, "1/4-comma meantone scale. Pietro Aaron's temperament (1523)");
    ASSERT_EQ(meantone->steps.size(), 12u);
    // Written as cents in the file, so an exact comparison holds; values that come from ratios are
    // compared with a tolerance.
    EXPECT_EQ(meantone->steps[1].cents, 76.049);
    EXPECT_NEAR(meantone->steps[4].cents, 386.314, 1e-3);  // 5/4
    EXPECT_EQ(meantone->period_cents, 1200.0);

    const auto mapping = scale::parse_kbm(read_file(dir / "Microtonal Keymap Demo.kbm"));
    ASSERT_TRUE(mapping) << mapping.error().message;
    EXPECT_EQ(mapping->size, 12u);
    EXPECT_EQ(mapping->reference_hz, 432.0);
    EXPECT_EQ(mapping->octave_degree, 12u);
    ASSERT_EQ(mapping->mapping.size(), 12u);
    // A key without a degree is stored as an empty entry and still takes up its place, so the next
    // key keeps index 5.
    EXPECT_FALSE(mapping->mapping[4].has_value());
    EXPECT_EQ(mapping->mapping[5], 5u);
}

TEST(ScalaTest, ScaleFileRoundTrip) {
    const std::vector<double> cents{0, 400, 700};
    Scale s = Scale::from_cents("My scale", 0, cents);
    const std::string text = scale::write_scl(s);
    // The 0 step is left out and the period is written last, so three steps still give a count of
    // 3. The first comment carries the name with its space replaced.
    EXPECT_EQ(text, "! My_scale.scl\n!\nMy scale\n 3\n!\n 400.000000\n 700.000000\n 1200.000000\n");

    // Cents are written with six decimals, so 123.4567891 returns as 123.456789 and 700.0000004 as
    // 700. The file holds no tonic, so the reader must be given 5 again.
    Scale odd = Scale::from_cents("Odd one", 5, std::vector<double>{0, 123.4567891, 700.0000004});
    odd.period_cents = 1901.955;
    const auto back = scale::parse_scl(scale::write_scl(odd), 5);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, odd.name);
    EXPECT_EQ(back->tonic, 5);
    EXPECT_EQ(cents_of(*back), (std::vector<double>{0, 123.456789, 700.0}));
    EXPECT_EQ(back->period_cents, 1901.955);

    Scale broken = s;
    // A line break inside the name would push its second half into the place of the note count, so
    // it must be written as a space.
    broken.name = "two\nlines";
    const auto reread = scale::parse_scl(scale::write_scl(broken), 0);
    ASSERT_TRUE(reread) << reread.error().message;
    EXPECT_EQ(reread->name, "two lines");

    // A description line that starts with "!" would read back as a comment and leave the
    // file unreadable, so the marks are left out of it.
    const std::pair<const char*, const char*> marked_names[] = {{"!Loud", "Loud"}, {"  !! x", "x"}, {"!", "Scala"}};
    // A name made only of marks becomes empty and reads back as the default. The steps are
    // compared too, since a lost description line would shift the rest of the file.
    for (const auto& [name, read_name] : marked_names) {
        Scale marked = s;
        marked.name = name;
        const auto loaded = scale::parse_scl(scale::write_scl(marked), 0);
        ASSERT_TRUE(loaded) << name << ": " << loaded.error().message;
        EXPECT_EQ(loaded->name, read_name);
        EXPECT_EQ(cents_of(*loaded), cents);
    }
}

// After the comment come size, first, last and middle note, reference note and frequency, octave
// degree, and then one degree for each of the 12 keys.
constexpr const char* linear_12 =
    "! Zandrel - Vocrest keyboard mapping\n12\n0\n127\n62\n69\n440.000000\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

TEST(ScalaTest, KeyboardMappingWriteAndRead) {
    Scale twelve = scale::chromatic_et();
    twelve.tonic = 2;
    // The middle note is 60 plus the tonic, here 62, and middle_note_tonic gets the tonic back as
    // 62 modulo 12 = 2.
    const KeyboardMapping linear = scale::linear_keyboard_mapping(twelve, 440.0);
    EXPECT_EQ(scale::write_kbm(linear), linear_12);
    const auto back = scale::parse_kbm(linear_12);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, linear);
    EXPECT_EQ(scale::middle_note_tonic(*back), 2);

    const auto spaced = scale::parse_kbm("! head\n\n3\n\n! first\n-5\n+100\n60\n69\n 441.5 \nx\n");
    ASSERT_FALSE(spaced);  // "x" is not an octave degree
    EXPECT_EQ(spaced.error().message, "line 11: bad octave degree");

    // Either case of "x" marks an unmapped key, and the first note may be negative.
    const auto unmapped = scale::parse_kbm("2\n-5\n+100\n60\n69\n441.5\n\n!c\n2\nx\nX\n");
    ASSERT_TRUE(unmapped) << unmapped.error().message;
    EXPECT_EQ(unmapped->first_note, -5);
    EXPECT_EQ(unmapped->last_note, 100);
    EXPECT_EQ(unmapped->mapping, (std::vector<std::optional<std::uint64_t>>{std::nullopt, std::nullopt}));

    // Size 0 asks for no entries, so whatever follows the octave degree is left unread.
    const auto empty = scale::parse_kbm("0\n0\n127\n60\n69\n440\n0\nanything\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->mapping.empty());
}

TEST(ScalaTest, KeyboardMappingErrors) {
    const std::string head = "0\n127\n60\n69\n";
    std::string entries_4097;
    // All 4097 entries are supplied, so only the size itself can cause the "too large" error.
    for (int i = 0; i < 4097; ++i) entries_4097 += "0\n";
    struct Row {
        const char* name;
        std::string text;
        const char* error;
    };
    const Row rows[] = {
        {"nothing", "", "line 1: missing size"},
        {"comment after size", "12 ! keys\n", "line 1: bad size"},
        {"only size", "12\n", "line 2: missing first note"},
        {"bad last note", "1\n0\nlast\n", "line 3: bad last note"},
        {"note beyond 32 bits", "1\n0\n127\n2147483648\n", "line 4: bad middle note"},
        {"no frequency", "1\n" + head, "line 6: missing reference frequency"},
        {"zero frequency", "1\n" + head + "0\n1\n0\n", "line 6: bad reference frequency"},
        {"negative frequency", "1\n" + head + "-440\n1\n0\n", "line 6: bad reference frequency"},
        {"infinite frequency", "1\n" + head + "inf\n1\n0\n", "line 6: bad reference frequency"},
        {"nan frequency", "1\n" + head + "nan\n1\n0\n", "line 6: bad reference frequency"},
        {"huge frequency", "1\n" + head + "1e999\n1\n0\n", "line 6: bad reference frequency"},
        {"no octave degree", "1\n" + head + "440\n", "line 7: missing octave degree"},
        {"too large", "4097\n" + head + "440\n1\n" + entries_4097, "line 1: mapping too large"},
        {"missing entry", "2\n" + head + "440\n2\n0\n", "line 9: missing mapping entry"},
        {"bad entry", "2\n" + head + "440\n2\n0\ny\n", "line 9: bad mapping"},
        {"negative entry", "1\n" + head + "440\n2\n-1\n", "line 8: bad mapping"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = scale::parse_kbm(row.text);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, row.error);
    }
}

TEST(ScalaTest, ReferenceNoteArithmeticCannotOverflow) {
    KeyboardMapping m;
    // Note 57 lies 12 semitones below A4 at 69, so 220 Hz doubles to 440.
    m.reference_note = 57;
    m.reference_hz = 220.0;
    EXPECT_NEAR(scale::reference_a4_hz(m), 440.0, 1e-9);
    // The distance from 69 to the lowest note does not fit in 32 bits; computed without wrapping,
    // it gives a frequency too large for a double, hence infinity.
    m.reference_note = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(scale::reference_a4_hz(m), std::numeric_limits<double>::infinity());
    // The remainder must not be negative: -1 gives 11, where the built-in % would give -1.
    m.middle_note = -1;
    EXPECT_EQ(scale::middle_note_tonic(m), 11);
    // 2147483648 leaves 8 when divided by 12, so the negative note gives 12 - 8 = 4.
    m.middle_note = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(scale::middle_note_tonic(m), 4);
}

}  // namespace
