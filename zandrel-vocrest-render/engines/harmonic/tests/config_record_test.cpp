// JSON form of the harmonic engine's settings: defaults, the enumerations' forms, the error
// texts of the strict records, the note-envelope derivation and round trips.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "zandrel_vocrest_json/json.h"
#include "zandrel_vocrest_render/harmonic/config.h"
#include "zandrel_vocrest_render/harmonic/note_envelope.h"

namespace json = zandrel_vocrest_json;
namespace h = zandrel_vocrest_render::harmonic;
namespace ne = zandrel_vocrest_render::harmonic::note_envelope;

namespace {

// Parsing and conversion are checked apart: text that is not JSON fails an expectation here,
// naming the text, while the outcome of the conversion, good or bad, goes back to the caller to
// judge.
template <typename T>
json::Result<T> read_value(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return json::from_value<T>(*v);
}

// A failed read is recorded with its message and a default T is returned, so the calling test runs
// on to its other checks. T must be default-constructible for this.
template <typename T>
T read_ok(std::string_view text) {
    auto r = read_value<T>(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message);
    return r ? *r : T{};
}

// A read that succeeds where an error was expected fails here and returns an empty string, so the
// caller's comparison with the expected message fails too.
template <typename T>
std::string read_error(std::string_view text) {
    auto r = read_value<T>(text);
    EXPECT_FALSE(r) << text;
    return r ? std::string() : r.error().message;
}

}  // namespace

TEST(HarmonicConfigRecord, EmptyObjectGivesTheRecordDefault) {
    const h::HarmonicConfig c = read_ok<h::HarmonicConfig>("{}");
    EXPECT_EQ(c, h::HarmonicConfig{});
    // std::get throws if another alternative is held, so this pins the default estimator as well
    // as its weight.
    EXPECT_EQ(std::get<h::envelope_estimator::ThreePoint>(c.envelope).neighbour_weight, 1.0);
    EXPECT_TRUE(std::holds_alternative<h::amplitude_rule::PreserveDeviation>(c.amplitude_rule));
    // This stops the test on a wrong size because front() and back() below need a non-empty list.
    ASSERT_EQ(c.deviation_by_shift.size(), 12u);
    EXPECT_EQ(c.deviation_by_shift.front(), (h::BetaPoint{-300.0, 0.464}));
    EXPECT_EQ(c.deviation_by_shift.back(), (h::BetaPoint{400.0, 0.5}));
    EXPECT_TRUE(c.residual);
    EXPECT_FALSE(c.residual_notch);
    EXPECT_EQ(c.block, 64u);
    EXPECT_EQ(c.small_shift_resample, c.run_choice_resample);
    // An empty nested object also falls back to its defaults, just as the empty outer object does.
    EXPECT_EQ(read_ok<h::HarmonicConfig>(R"({"small_shift_resample": {}})"), h::HarmonicConfig{});
    // A record may also be given as an array of its fields by position; with no elements, every
    // field keeps its default.
    EXPECT_EQ(read_ok<h::HarmonicConfig>("[]"), h::HarmonicConfig{});
}

TEST(HarmonicConfigRecord, ReadsEnumerationsListsAndNestedRecords) {
    // Whole numbers are accepted for floating-point fields (1 becomes 1.0), and the unknown key
    // `extra` is ignored inside a variant, whereas the records themselves reject unknown keys.
    const auto cep = read_ok<h::HarmonicConfig>(
        R"({"envelope": {"cepstral": {"order_scale": 1, "iterations": 3, "fft_log2": 12, "extra": 0}}})");
    EXPECT_EQ(std::get<h::envelope_estimator::Cepstral>(cep.envelope),
              (h::envelope_estimator::Cepstral{1.0, 3, 12}));
    // A variant without fields has two accepted forms: an object holding null, as here, and the
    // bare name, as in the next check.
    EXPECT_TRUE(std::holds_alternative<h::amplitude_rule::Fitted>(
        read_ok<h::HarmonicConfig>(R"({"amplitude_rule": {"fitted": null}})").amplitude_rule));
    EXPECT_TRUE(std::holds_alternative<h::amplitude_rule::NeighborInterp>(
        read_ok<h::HarmonicConfig>(R"({"amplitude_rule": "neighbor_interp"})").amplitude_rule));
    const auto by = read_ok<h::HarmonicConfig>(
        R"({"amplitude_rule": {"by_shift": {"preserve_below_cents": 20, "deviation_above_cents": 80, "x": 1}}})");
    EXPECT_EQ(std::get<h::amplitude_rule::ByShift>(by.amplitude_rule), (h::amplitude_rule::ByShift{20.0, 80.0}));
    // A given list replaces the 12 default points instead of being merged with them, so an empty
    // one leaves none.
    EXPECT_TRUE(read_ok<h::HarmonicConfig>(R"({"deviation_by_shift": []})").deviation_by_shift.empty());
    // Reading checks the type and not the range: a negative window length passes through
    // unchanged.
    EXPECT_EQ(read_ok<h::HarmonicConfig>(R"({"window_periods": -3})").window_periods, -3.0);
    // The same key name occurs at two levels; each value must land in its own record, 0.5 in the
    // nested one and 0.25 in the outer one.
    const auto nested = read_ok<h::HarmonicConfig>(
        R"({"neighbor_interp": {"compensation_up": 0.5}, "compensation_up": 0.25, "block": 128})");
    EXPECT_EQ(nested.neighbor_interp.compensation_up, 0.5);
    EXPECT_EQ(nested.compensation_up, 0.25);
    EXPECT_EQ(nested.block, 128u);
    // Elements fill the fields in declaration order, so 1 goes to `window_periods` and 8 to the
    // eighth field, `peak_search_fraction`. The fields after that, `envelope` among them, keep
    // their defaults.
    const auto array = read_ok<h::HarmonicConfig>("[1, 2, 3, 4, 5, 6, 7, 8]");
    EXPECT_EQ(array.peak_search_fraction, 8.0);
    EXPECT_EQ(array.envelope, h::HarmonicConfig{}.envelope);
}

TEST(HarmonicConfigRecord, ErrorTexts) {
    struct Case {
        const char* text;
        std::string message;
    };
    // The integer field refuses 64.0 by type but -1 by value. Variants with fields must be objects
    // and have no defaults, so an absent field is named as missing. Fixed-size pairs report a
    // surplus and a shortage differently: three numbers in a point give "expected fewer elements",
    // one number in `small_ramp` gives "expected a tuple of size 2".
    const Case cases[] = {
        {R"({"block": 64.0})", "invalid type: floating point `64.0`, expected usize"},
        {R"({"block": -1})", "invalid value: integer `-1`, expected usize"},
        {R"({"residual": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"window_periods": null})", "invalid type: null, expected f64"},
        {R"({"envelope": "three_point"})", "invalid type: unit variant, expected struct variant"},
        {R"({"envelope": {"three_point": [1]}})", "invalid type: sequence, expected struct variant"},
        {R"({"envelope": {"multi_frame_true": {"order_scale": 1, "fft_log2": 12}}})",
         "missing field `order_floor_s`"},
        {R"({"envelope": {"four_point": {}}})",
         "unknown variant `four_point`, expected one of `three_point`, `cepstral`, `true_envelope`, `multi_frame_true`"},
        {R"({"amplitude_rule": "by_shift"})", "invalid type: unit variant, expected struct variant"},
        {R"({"amplitude_rule": {"by_shift": [1, 2]}})", "invalid type: sequence, expected struct variant"},
        {R"({"amplitude_rule": {"by_shift": {"preserve_below_cents": 1}}})", "missing field `deviation_above_cents`"},
        {R"({"amplitude_rule": "loud"})",
         "unknown variant `loud`, expected one of `preserve_deviation`, `preserve_partials`, `envelope`, `by_shift`, `fitted`, `neighbor_interp`"},
        {R"({"deviation_by_shift": [[0, 1, 2]]})", "invalid length 3, expected fewer elements in array"},
        {R"({"deviation_by_shift": 3})", "invalid type: integer `3`, expected a sequence"},
        {"7", "invalid type: integer `7`, expected struct HarmonicConfig"},
        {R"({"residual_harmonic": {"harmonic_notch": 1}})",
         "unknown field `harmonic_notch`, expected one of `harmonic_notch_db`, `harmonic_notch_width`, "
         "`harmonic_notch_max_hz`, `harmonic_notch_full_cents`, `harmonic_notch_frame`, `small_ramp`"},
        {R"({"residual_harmonic": {"small_ramp": [75]}})", "invalid length 1, expected a tuple of size 2"},
        {R"({"neighbor_interp": 3})", "invalid type: integer `3`, expected struct NeighborInterpConfig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error<h::HarmonicConfig>(c.text), c.message);
    }
    // An unknown key lists all 81 keys, first and last in declaration order; the first
    // faulty key in byte order decides.
    const std::string unknown = read_error<h::HarmonicConfig>(R"({"Block": 1, "block": 64.0})");
    // rfind with position 0 tests for a prefix. 'B' (0x42) sorts before 'b' (0x62), so the unknown
    // `Block` is reported and not the 64.0 given for `block`.
    EXPECT_EQ(unknown.rfind("unknown field `Block`, expected one of `window_periods`, `tonal_high_window_periods`", 0), 0u)
        << unknown;
    EXPECT_TRUE(unknown.ends_with("`run_extend_min_correlation`, `run_extend_max_periods`")) << unknown;
    EXPECT_EQ(json::record_keys<h::HarmonicConfig>().size(), 81u);
}

TEST(HarmonicConfigRecord, NestedRecordsReadTheirDefaultsAndForms) {
    const auto rc = read_ok<h::residual_notch::ResidualConfig>("{}");
    EXPECT_EQ(rc, h::residual_notch::ResidualConfig{});
    EXPECT_EQ(rc.harmonic_notch_frame, 4096u);
    EXPECT_FALSE(rc.small_ramp);
    // An explicit null and an absent key both leave the ramp unset.
    EXPECT_EQ(read_ok<h::residual_notch::ResidualConfig>(R"({"small_ramp": null})"), rc);
    const auto ramp = read_ok<h::residual_notch::ResidualConfig>(R"({"small_ramp": [20, 60]})");
    EXPECT_EQ(ramp.small_ramp, (std::pair{20.0, 60.0}));
    const json::Value written = json::to_value(ramp);
    ASSERT_NE(written.find("small_ramp"), nullptr);
    EXPECT_TRUE(written.find("small_ramp")->is_array());
    EXPECT_EQ(json::from_value<h::residual_notch::ResidualConfig>(written).value(), ramp);
    // An unset ramp is written as null rather than left out, so the key is present either way.
    EXPECT_TRUE(json::to_value(rc).find("small_ramp")->is_null());
    const auto ni = read_ok<h::rules::NeighborInterpConfig>("[0.5, 0.5]");
    EXPECT_EQ(ni.compensation_up, 0.5);
    EXPECT_EQ(ni.compensation_down, 0.5);
    EXPECT_EQ(ni.ramp_start_cents, 75.0);
    // A short array is filled up with defaults, as above, but one with more elements than the
    // record takes is refused.
    EXPECT_EQ(read_error<h::rules::NeighborInterpConfig>("[1,2,3,4,5,false,7,false,false,10]"),
              "invalid length 10, expected fewer elements in array");
}

TEST(HarmonicConfigRecord, WritingAndReadingBackKeepsEveryField) {
    // The default record alone could not show a field lost in writing, since it would read back as
    // its default and compare equal. The key count guards against that, and the second record
    // carries non-default values through the round trip.
    for (const h::HarmonicConfig& c : {h::HarmonicConfig{}, ne::render_harmonic_config()}) {
        const json::Value written = json::to_value(c);
        EXPECT_EQ(written.as_object().size(), 81u);
        auto back = json::from_value<h::HarmonicConfig>(written);
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, c);
    }
    h::HarmonicConfig changed;
    changed.block = 65;
    EXPECT_NE(json::write_record(changed), json::write_record(h::HarmonicConfig{}));
}

// A changed default, key order or schema shows up here as a text difference, so the committed
// files must be updated together with the record.
TEST(HarmonicConfigRecord, DefaultTextAndSchemaMatchTheCommittedCopies) {
    // The record's description is split over several sources; its JSON form is one record's.
    auto contents = [](const char* name) {
        // Binary mode keeps line endings as stored, because the comparison is byte for byte. A
        // file that cannot be opened yields an empty string.
        std::ifstream in(std::string(ZANDREL_VOCREST_TEST_DATA_DIR) + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(json::write_record(h::HarmonicConfig{}, json::Style::pretty) + "\n", contents("default_config.json"));
    EXPECT_EQ(json::write(json::schema<h::HarmonicConfig>(), json::Style::pretty) + "\n",
              contents("config_schema.json"));
    EXPECT_EQ(json::write_record(json::from_value<h::HarmonicConfig>(*json::parse(contents("default_config.json"))).value(),
                                 json::Style::pretty) + "\n",
              contents("default_config.json"));
}

TEST(NoteEnvelope, RenderDefaultDerivesFromTheRecipe) {
    const h::HarmonicConfig c = ne::render_harmonic_config();
    EXPECT_EQ(std::get<h::envelope_estimator::MultiFrameTrue>(c.envelope),
              (h::envelope_estimator::MultiFrameTrue{1.0, 0.03, 12}));
    EXPECT_TRUE(std::holds_alternative<h::amplitude_rule::Fitted>(c.amplitude_rule));
    EXPECT_EQ(c.multi_frame_span_s, 30.0);
    EXPECT_EQ(c.multi_frame_hop_s, 30.0);
    EXPECT_EQ(c.compensation_down, 0.0);
    EXPECT_EQ(c.tilt_per_octave, 0.0);
    EXPECT_TRUE(c.small_shift_ramp);
    EXPECT_EQ(c.envelope_window_periods, 3.0);
    // The values at -110 and 110 lie on straight lines from 1.0 at 0 down to 0.0 at -200 and 0.4
    // at 200: 1 - 110/200 = 0.45 and 1 - 0.6 * 110/200 = 0.67. Between -75 and 75 the table is
    // held at 1.0.
    const std::vector<h::BetaPoint> expected = {{-1200, 0.0}, {-500, 0.0}, {-200, 0.0}, {-110, 0.45}, {-75, 1.0},
                                                {75, 1.0},    {110, 0.67}, {200, 0.4},  {500, 0.4},   {1200, 1.0}};
    ASSERT_EQ(c.deviation_by_shift.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(c.deviation_by_shift[i].first, expected[i].first);
        // Shifts are compared exactly, but the second values get a tolerance for floating-point
        // rounding.
        EXPECT_NEAR(c.deviation_by_shift[i].second, expected[i].second, 1e-12);
    }
    ne::NoteEnvelopeConfig plain;
    // With the flag off the table is passed through untouched; with it on, an empty table still
    // gains no points.
    plain.small_shift_unity = false;
    EXPECT_EQ(ne::effective_beta_table(plain), plain.beta_table);
    plain.beta_table.clear();
    plain.small_shift_unity = true;
    EXPECT_TRUE(ne::effective_beta_table(plain).empty());
}

TEST(NoteEnvelope, ParsesBetaTables) {
    EXPECT_FALSE(ne::parse_beta_table(""));
    EXPECT_FALSE(ne::parse_beta_table("100"));
    EXPECT_FALSE(ne::parse_beta_table("1:x"));
    EXPECT_EQ(ne::parse_beta_table("0:1"), (std::vector<h::BetaPoint>{{0.0, 1.0}}));
    // Points come back sorted by shift whatever their order in the text; spaces around the colon
    // and a trailing comma are accepted, although wholly empty text is refused above.
    EXPECT_EQ(ne::parse_beta_table("100:0.5, -100 : 0.8,"),
              (std::vector<h::BetaPoint>{{-100.0, 0.8}, {100.0, 0.5}}));
}
