// JSON form of the detection settings: defaults, both read forms, the error texts of the
// strict records, and round trips.
#include <gtest/gtest.h>

#include "zandrel_vocrest_analysis/detect_config.h"
#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_testing/record_errors.h"

namespace za = zandrel_vocrest_analysis;
namespace json = zandrel_vocrest_json;

namespace {

// T appears in no parameter, so it cannot be deduced: each call has to name the record that the
// text is read as.
template <typename T>
std::string read_error(std::string_view text) { return zandrel_vocrest_testing::value_read_error<T>(text); }

template <typename T>
T read_ok(std::string_view text) { return zandrel_vocrest_testing::value_read_ok<T>(text); }

}  // namespace

// A field that the text leaves out keeps its default, in the object form and in the array form
// alike.
TEST(DetectConfigRecord, EmptyObjectAndEmptyArrayGiveTheDefaults) {
    EXPECT_EQ(read_ok<za::DetectConfig>("{}"), za::DetectConfig{});
    EXPECT_EQ(read_ok<za::DetectConfig>("[]"), za::DetectConfig{});
    // One key is given and the other fifteen are not. Comparing with a whole expected record shows
    // that reading one key disturbs no other field.
    const auto c = read_ok<za::DetectConfig>(R"({"tracker": "yin_viterbi"})");
    EXPECT_EQ(c.tracker, za::Tracker::yin_viterbi);
    za::DetectConfig expected;
    expected.tracker = za::Tracker::yin_viterbi;
    EXPECT_EQ(c, expected);
    // A variant can also be written as a map from its name to null, with the same result as the
    // bare string.
    EXPECT_EQ(read_ok<za::DetectConfig>(R"({"tracker": {"swift_f0_only": null}})").tracker,
              za::Tracker::swift_f0_only);
    // An eight-element array reaches `tracker`.
    const auto a = read_ok<za::DetectConfig>(R"([true, {}, {}, {}, {}, {}, {}, "speech_prior_only"])");
    // Array elements are matched to fields by position, in the order that the unknown-field text
    // below lists them: `beats_beside_notes` is first, six sections given as {} follow, and
    // `tracker` is eighth.
    EXPECT_TRUE(a.beats_beside_notes);
    EXPECT_EQ(a.tracker, za::Tracker::speech_prior_only);
}

// Messages are compared as whole strings, so the wording, the backquotes and the order of the
// listed names are all fixed here. Adding, renaming or moving a field changes the expected text.
TEST(DetectConfigRecord, ErrorTexts) {
    struct Case { std::string text; std::string message; };
    const std::vector<Case> cases = {
        {R"({"tracker": "swiftf0"})",
         "unknown variant `swiftf0`, expected one of `yin_viterbi`, `swift_f0_prior`, `swift_f0_only`, `speech_prior_only`"},
        {R"({"beats_beside_notes": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"trackers": 1})",
         "unknown field `trackers`, expected one of `beats_beside_notes`, `frames`, `track`, `segment`, `onset`, `tempo`, `auto`, `tracker`, `neural`, `assign`, `naming`, `tuning`, `rhythm`, `rhythm_for_melodic`, `tempo_on_import`, `progress`"},
        {R"(7)", "invalid type: integer `7`, expected struct DetectConfig"},
        {R"({"tracker": null})", "invalid type: null, expected string or map"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<za::DetectConfig>(c.text), c.message) << c.text;
}

// `defer_beats` is set to true, yet it must not show up among the written keys. The other two
// changed values sit in nested sections and have to survive the round trip.
TEST(DetectConfigRecord, WritesTheSixteenKeysAndNeverDeferBeats) {
    za::DetectConfig c;
    c.defer_beats = true;
    c.track.silence_db = 30.0f;
    c.neural.passes_poll_ms = 25;
    const json::Value v = json::to_value(c);
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v.as_object().size(), 16u);
    EXPECT_EQ(v.find("defer_beats"), nullptr);
    // Floats are written as the double they widen to: 0.42f gives 0.41999998688697815, while 0.25
    // and 0.5 are exact in binary and stay short. The keys come out in byte order, not in field
    // order.
    EXPECT_EQ(json::write(*v.find("progress")),
              R"({"finish":0.41999998688697815,"frames":0.07000000029802322,"notes":0.3799999952316284,"onsets":0.30000001192092896,"potential":0.5,"track":0.25})");
    auto back = json::from_value<za::DetectConfig>(v);
    ASSERT_TRUE(back);
    // The flag was not written, so the record read back holds the default false. The original has
    // to be set to match before the two are compared.
    c.defer_beats = false;
    EXPECT_EQ(*back, c);
    // This count is the limit behind the 25-element array refused in the next test.
    EXPECT_EQ(v.find("track")->as_object().size(), 24u);
}

// A nested object that names one field leaves its siblings at their defaults, here `candidate_dip`
// at 0.3. Whole numbers such as 30 are accepted for float fields.
TEST(TrackerRecords, NestedRecordsKeepTheirOwnDefaultsAndKinds) {
    const auto t = read_ok<za::track::TrackConfig>(R"({"silence_db": 30, "speech": {"snap_semitones": 2}})");
    EXPECT_EQ(t.silence_db, 30.0f);
    EXPECT_EQ(t.speech.snap_semitones, 2.0f);
    EXPECT_EQ(t.speech.candidate_dip, 0.3f);
    // An array may stop early: three elements are enough here, and the second one lands in
    // `jump_cost_per_semitone`.
    EXPECT_EQ(read_ok<za::track::TrackConfig>("[0.5, 7, 1]").jump_cost_per_semitone, 7.0f);
    EXPECT_EQ(read_ok<za::track::SpeechTune>("[2.0]").snap_semitones, 2.0f);
    // 21 numbers and three nested records fill the 24 fields, and the last 0 is one too many. The
    // 48 leading spaces are skipped as whitespace and do not affect the reported length.
    EXPECT_EQ(read_error<za::track::TrackConfig>(
                  "[" + std::string(24 * 2, ' ') + "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,{},{},{},0]"),
              "invalid length 25, expected fewer elements in array");
    // An explicit null is an error for a nested record. Only leaving the key out gives the
    // defaults.
    EXPECT_EQ(read_error<za::track::TrackConfig>(R"({"speech": null})"),
              "invalid type: null, expected struct SpeechTune");
    EXPECT_EQ(read_error<za::track::SpeechTune>("[1,2,3,4,5,6,7]"),
              "invalid length 7, expected fewer elements in array");
}

TEST(FrameRecords, KindsAndErrors) {
    struct Case { std::string text; std::string message; };
    // "Invalid type" means the wrong kind of JSON value, as with 6.0 for a count, even though it
    // is whole. "Invalid value" means the right kind outside the range, as with -1. A pair that is
    // too short and one that is too long have different texts.
    const std::vector<Case> cases = {
        {R"({"max_candidates": 6.0})", "invalid type: floating point `6.0`, expected usize"},
        {R"({"max_candidates": -1})", "invalid value: integer `-1`, expected usize"},
        {R"({"mel_range_hz": [100]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"mel_range_hz": [1, 2, 3]})", "invalid length 3, expected fewer elements in array"},
        {R"({"mel_range_hz": 100})", "invalid type: integer `100`, expected a tuple of size 2"},
        {R"({"hop_seconds": null})", "invalid type: null, expected f64"},
        {R"({"HOP_SECONDS": 1})",
         "unknown field `HOP_SECONDS`, expected one of `hop_seconds`, `yin_window_seconds`, `min_f0`, `max_f0`, `candidate_threshold`, `max_candidates`, `shortest_keep_dip`, `spectral_window_seconds`, `high_band_hz`, `flux_band_hz`, `yin_centre_correction`, `mel_bands`, `mel_range_hz`, `mfcc_count`, `formant_range_hz`, `mel_floor`, `progress_block_frames`, `yin_progress_share`"},
        // Members are visited in byte order: the first faulty one decides.
        {R"({"zzz": 1, "hop_seconds": "x"})", "invalid type: string \"x\", expected f64"},
        {R"({"aaa": 1, "hop_seconds": "x"})",
         "unknown field `aaa`, expected one of `hop_seconds`, `yin_window_seconds`, `min_f0`, `max_f0`, `candidate_threshold`, `max_candidates`, `shortest_keep_dip`, `spectral_window_seconds`, `high_band_hz`, `flux_band_hz`, `yin_centre_correction`, `mel_bands`, `mel_range_hz`, `mfcc_count`, `formant_range_hz`, `mel_floor`, `progress_block_frames`, `yin_progress_share`"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<za::frames::FrameConfig>(c.text), c.message) << c.text;
    EXPECT_EQ(read_error<za::NeuralConfig>(R"({"octave_check": 1})"),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(read_error<za::NeuralConfig>(R"({"passes_poll_ms": -1})"),
              "invalid value: integer `-1`, expected u64");
    // Beyond the float range the value would be an infinity, written as null, which does not
    // read back: refused.
    EXPECT_EQ(read_error<za::frames::FrameConfig>(R"({"hop_seconds": 1, "candidate_threshold": 1e40})"),
              "invalid value: floating point `1e40`, expected f32");
    // 3e38 still fits below the largest float, about 3.4e38, so it is kept. The integer 1 is
    // accepted for the f64 field.
    const auto f = read_ok<za::frames::FrameConfig>(R"({"hop_seconds": 1, "candidate_threshold": 3e38})");
    EXPECT_EQ(f.hop_seconds, 1.0);
    EXPECT_EQ(f.candidate_threshold, 3e38f);
    EXPECT_EQ(json::write(*json::to_value(za::frames::FrameConfig{}).find("candidate_threshold")),
              "0.6000000238418579");
}

// The two levels differ on purpose in this test: an unknown key inside `chroma` is dropped and
// leaves the defaults, while the same key one level up is an error.
TEST(AlgorithmChoiceRecords, ChromaSkipsUnknownKeysWhileAutoRefusesThem) {
    EXPECT_EQ(read_ok<za::auto_choice::AutoConfig>(R"({"chroma": {"extra": 1}})"),
              za::auto_choice::AutoConfig{});
    // Only the start of the message is looked for, so the list of expected names after it is not
    // fixed here.
    EXPECT_NE(read_error<za::auto_choice::AutoConfig>(R"({"extra": 1})").find("unknown field `extra`"),
              std::string::npos);
    EXPECT_EQ(read_ok<za::auto_choice::AutoConfig>(R"({"harmonic_band_hz": [100, 4000]})").harmonic_band_hz,
              (std::pair<double, double>{100.0, 4000.0}));
    // Variant names are case-sensitive: `None` is refused, and `none` is read just below.
    EXPECT_EQ(read_error<za::tuning_offset::TuningOffsetConfig>(R"({"estimator": "None"})"),
              "unknown variant `None`, expected one of `circular_mean`, `frame_circular_mean`, `center_histogram`, `scale_fit`, `class_peaks`, `none`");
    EXPECT_EQ(read_ok<za::tuning_offset::TuningOffsetConfig>(R"({"estimator": "none"})").estimator,
              za::tuning_offset::TuningEstimator::none);
    EXPECT_EQ(read_error<za::naming::NamingConfig>(R"({"harmonic_minor": 1})"),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(read_error<za::tuning_offset::TuningOffsetConfig>(R"({"max_peaks": 7.0})"),
              "invalid type: floating point `7.0`, expected usize");
    EXPECT_EQ(json::write(*json::to_value(za::auto_choice::AutoConfig{}).find("harmonic_min_level")),
              "0.10000000149011612");
}

// The schema has to list as many properties as the writer emits keys, 16 in both tests.
TEST(DetectConfigRecord, SchemaListsTheSections) {
    const json::Value s = json::schema<za::DetectConfig>();
    ASSERT_TRUE(s.is_object());
    const json::Value* properties = s.find("properties");
    // This has to be an ASSERT, because the pointer is dereferenced on the next line.
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->as_object().size(), 16u);
    EXPECT_NE(properties->find("tracker"), nullptr);
}
