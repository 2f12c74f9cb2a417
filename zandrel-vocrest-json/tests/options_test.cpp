// Field options: absent values, null rules, leave-out rules, unread keys, array-only
// requirements, per-field codecs, and records with their own read and write.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "sample_records.h"

namespace zj = zandrel_vocrest_json;

namespace {

struct Options {
    float upper_bpm = 200.0f;                 // null reads as +infinity
    std::vector<float> curve;                 // null elements read as NaN
    int window = 5;                           // 9 when absent
    std::string cache = "kept";              // never written
    std::string secret = "default";          // never read
    std::vector<int> tags;                    // left out when empty
    std::optional<std::string> label;         // optional, but the array form must reach it
    std::uint8_t mode = 1;                    // its own codec: written as a word
    std::filesystem::path file;
};

// Writes 0 and 1 as "off" and "on".
struct OnOffCodec {
    static zj::Result<std::uint8_t> from_value(const zj::Value& v) {
        if (v == zj::Value("on")) return std::uint8_t{1};
        if (v == zj::Value("off")) return std::uint8_t{0};
        return zandrel_vocrest_math::fail("expected on or off");
    }
    static zj::Value to_value(const std::uint8_t& mode) { return mode != 0 ? "on" : "off"; }
    static zj::Value schema() { return zj::Value::object({{"enum", zj::Value::array({"off", "on"})}}); }
};

// A record whose JSON form is a plain string "a/b", read and written by its own functions.
struct Ratio {
    int num = 1;
    int den = 1;
    friend bool operator==(const Ratio&, const Ratio&) = default;
};

}  // namespace

template <>
struct zandrel_vocrest_json::Record<Options> {
    static constexpr std::string_view name = "Options";
    static constexpr Strictness strictness = Strictness::refuse_unknown;
    static constexpr auto fields = field_list(
        field("upper_bpm", &Options::upper_bpm).null_as_infinity(),
        field("curve", &Options::curve).null_as_nan(),
        field("window", &Options::window).when_absent([] { return 9; }),
        field("cache", &Options::cache).not_written(),
        field("secret", &Options::secret).not_read(),
        field("tags", &Options::tags).skip_if_empty(),
        field("label", &Options::label).required_in_array().alias("name"),
        field("mode", &Options::mode).codec<OnOffCodec>(),
        field("file", &Options::file));
};

template <>
struct zandrel_vocrest_json::Record<Ratio> {
    static constexpr std::string_view name = "Ratio";
    static Result<Ratio> from_value(const Value& v) {
        const std::string& text = v.as_string();
        const auto slash = text.find('/');
        if (!v.is_string() || slash == std::string::npos) return zandrel_vocrest_math::fail("expected a ratio");
        return Ratio{std::stoi(text.substr(0, slash)), std::stoi(text.substr(slash + 1))};
    }
    static Value to_value(const Ratio& r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }
};

TEST(FieldOptionsTest, NullRulesForFloats) {
    auto read = zj::read<Options>(R"({"upper_bpm": null, "curve": [1, null, 2.5]})");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->upper_bpm, std::numeric_limits<float>::infinity());
    ASSERT_EQ(read->curve.size(), 3u);
    EXPECT_TRUE(std::isnan(read->curve[1]));
    // Written back, NaN and infinity become null and read back the same way.
    const zj::Value v = zj::to_value(*read);
    EXPECT_EQ(zj::write(v["curve"]), "[1.0,null,2.5]");
    EXPECT_TRUE(v["upper_bpm"].is_null());
    auto again = zj::from_value<Options>(v);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->upper_bpm, std::numeric_limits<float>::infinity());
}

// A number beyond a 32-bit float is refused by fields whose null reads as NaN or infinity
// too: read as infinity it would be written back as null, another value.
TEST(FieldOptionsTest, FloatOverflowIsRefusedWhateverNullReadsAs) {
    for (const char* text : {R"({"curve": [1, 1e39]})", R"({"curve": [-1e39]})", R"({"upper_bpm": 1e39})"}) {
        SCOPED_TRACE(text);
        const auto read = zj::read<Options>(text);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find("expected f32 at line 1"), std::string::npos) << read.error().message;
        const auto from_value = zj::from_value<Options>(*zj::parse(text));
        ASSERT_FALSE(from_value);
        EXPECT_NE(from_value.error().message.find("expected f32"), std::string::npos) << from_value.error().message;
    }
    // The largest float itself still reads.
    EXPECT_TRUE(zj::read<Options>(R"({"curve": [3.4028234663852886e38]})"));
}

TEST(FieldOptionsTest, AbsentKeysUnreadKeysAndLeaveOutRules) {
    auto read = zj::from_value<Options>(zj::Value::object());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->window, 9);                       // the absent value, not the default 5
    EXPECT_EQ(zj::from_value<Options>(*zj::parse(R"({"window": 3})"))->window, 3);
    // A key that is not read is skipped even by this strict record (it reads its own
    // writing) and is not in the key list.
    auto unread = zj::from_value<Options>(*zj::parse(R"({"secret": "x"})"));
    ASSERT_TRUE(unread) << unread.error().message;
    EXPECT_EQ(unread->secret, "default");
    EXPECT_EQ(zj::from_value<Options>(*zj::parse(R"({"other": "x"})")).error().message,
              "unknown field `other`, expected one of `upper_bpm`, `curve`, `window`, `cache`, "
              "`tags`, `label`, `mode`, `file`");
    Options options;
    const std::string text = zj::write_record(options);
    EXPECT_EQ(text, R"({"upper_bpm":200.0,"curve":[],"window":5,"secret":"default","label":null,"mode":"on","file":""})");
    options.tags = {1};
    EXPECT_NE(zj::write_record(options).find(R"("tags":[1])"), std::string::npos);
}

TEST(FieldOptionsTest, ArrayFormMayRequireAnOptionalValue) {
    // The array form skips unread fields: seven elements reach `label`.
    EXPECT_EQ(zj::from_value<Options>(*zj::parse("[1, [], 2, \"c\", []]")).error().message,
              "invalid length 5, expected struct Options with 8 elements");
    auto full = zj::from_value<Options>(*zj::parse(R"([1, [], 2, "c", [], "l"])"));
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->label, "l");
    // Second key name for the same field.
    EXPECT_EQ(zj::read<Options>(R"({"name": "n"})")->label, "n");
}

TEST(FieldOptionsTest, FieldCodecAndPath) {
    auto read = zj::read<Options>(R"({"mode": "off", "file": "/tmp/a b.wav"})");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->mode, 0);
    EXPECT_EQ(read->file, std::filesystem::path("/tmp/a b.wav"));
    EXPECT_EQ(zj::read<Options>(R"({"mode": 2})").error().message, "expected on or off at line 1 column 10");
    EXPECT_EQ(zj::from_value<Options>(*zj::parse(R"({"file": 3})")).error().message,
              "invalid type: integer `3`, expected path string");
    EXPECT_EQ(zj::write(zj::schema<Options>()["properties"]["mode"]),
              R"({"default":"on","enum":["off","on"]})");
    // A path that is not UTF-8 is written with a replacement character, never raw bytes.
    Options bad;
    bad.file = std::filesystem::path(std::string("a\xff" "b"));
    EXPECT_EQ(zj::to_value(bad)["file"].as_string(), "a\xef\xbf\xbd" "b");
}

TEST(FieldOptionsTest, RecordWithItsOwnReadAndWrite) {
    auto text = zj::read<std::vector<Ratio>>(R"(["3/4", "1/2"])");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, (std::vector<Ratio>{{3, 4}, {1, 2}}));
    EXPECT_EQ(zj::write_record(*text), R"(["3/4","1/2"])");
    EXPECT_EQ(zj::read<Ratio>(R"( 7 )").error().message, "expected a ratio at line 1 column 2");
}
