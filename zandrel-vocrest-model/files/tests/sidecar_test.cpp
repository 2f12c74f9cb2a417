/*
 * Checks that a source written by save_sidecar comes back from load_sidecar with the same hash,
 * algorithm, notes and, where present, analysis. The saved bytes are a ZIP archive, so some tests
 * also open it directly to look at its entries and the header text. Headers that the tests write
 * by hand are packed by archive_of and given to the loader alone, which shows what it accepts and
 * how it words each refusal.
 */
#include "zandrel_vocrest_model/sidecar.h"

#include <bit>

#include <gtest/gtest.h>

#include "zandrel_vocrest_math/denormal.h"

#include "zandrel_vocrest_model/zip_archive.h"

namespace zandrel_vocrest_model {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Entries keep the order of the list. EXPECT rather than ASSERT, because a GoogleTest ASSERT
// returns without a value and so cannot stand in a function that returns one.
std::vector<std::uint8_t> archive_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip::ZipWriter writer;
    for (const auto& [name, text] : entries) EXPECT_TRUE(writer.add(name, bytes_of(text)));
    return *writer.finish();
}

// The analysis stays unset here; tests that need one assign it afterwards. The hash is 64
// characters long, the length of a SHA-256 digest in hex.
Source make_source() {
    Source source;
    source.id = 4;
    source.sha256 = std::string(64, 'c');
    source.algorithm = Algorithm::percussive;
    Note note;
    note.id = 17;
    note.span = {100, 900};
    source.notes = NoteList{note};
    return source;
}

TEST(SidecarTest, PathAppendsTheSuffix) {
    struct Case { const char* audio; const char* sidecar; };
    // The suffix goes after the whole name: the .wav extension stays, and a path that already ends
    // in the suffix gets it a second time.
    const Case cases[] = {
        {"/takes/take.wav", "/takes/take.wav.zandrel-vocrest-analysis"},
        {"take", "take.zandrel-vocrest-analysis"},
        {"a.zandrel-vocrest-analysis", "a.zandrel-vocrest-analysis.zandrel-vocrest-analysis"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.audio);
        EXPECT_EQ(sidecar_path(row.audio), std::filesystem::path(row.sidecar));
    }
}

TEST(SidecarTest, SourceWithoutAnalysisHasOnlyTheHeader) {
    auto bytes = save_sidecar(make_source());
    ASSERT_TRUE(bytes) << bytes.error().text();
    auto archive = zip::ZipArchive::open(*bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->names(), std::vector<std::string>{"sidecar.json"});
    auto header = zip::read_entry(*archive, "sidecar.json");
    const std::string text(header->value().begin(), header->value().end());
    // Pins the field order and the two-space indent as well as the values, so a change to the
    // header's layout fails here. The match ends three characters into the hash.
    EXPECT_TRUE(text.starts_with("{\n  \"format\": \"zandrel-vocrest-analysis-1\",\n  \"sha256\": \"ccc")) << text;

    // A missing detection entry is no error: it loads as an empty optional.
    auto contents = load_sidecar(*bytes);
    ASSERT_TRUE(contents) << contents.error().text();
    EXPECT_FALSE(contents->analysis.has_value());
    EXPECT_EQ(contents->sha256, std::string(64, 'c'));
    EXPECT_EQ(contents->algorithm, Algorithm::percussive);
    ASSERT_EQ(contents->notes.size(), 1u);
    EXPECT_EQ(contents->notes[0].id, 17u);
}

TEST(SidecarTest, AnalysisTravelsInTheDetectionEntry) {
    Source source = make_source();
    Analysis analysis;
    analysis.frames.f0_hz = {110.0f};
    analysis.frames.confidence = {1.0f};
    analysis.frames.rms = {0.5f};
    analysis.frames.flatness = {0.0f};
    analysis.frames.high_band_share = {0.0f};
    analysis.frames.flux = {0.0f};
    analysis.frames.hop = 128;
    analysis.settings_hash = "fedcba9876543210";
    analysis.version = 2;
    source.analysis = share(analysis);
    auto bytes = save_sidecar(source);
    ASSERT_TRUE(bytes) << bytes.error().text();
    auto contents = load_sidecar(*bytes);
    ASSERT_TRUE(contents) << contents.error().text();
    ASSERT_TRUE(contents->analysis.has_value());
    EXPECT_EQ(contents->analysis->frames.f0_hz, std::vector<float>{110.0f});
    EXPECT_EQ(contents->analysis->settings_hash, "fedcba9876543210");
    EXPECT_EQ(contents->analysis->version, 2u);
}

TEST(SidecarTest, LoadingTakesAnyFormatTextAndNeverChecksTheHash) {
    // The unknown field "extra" is passed over too.
    const std::string header = R"({"format": "something else", "sha256": "not a hash", "algorithm": "melodic", "notes": [], "extra": 1})";
    auto contents = load_sidecar(archive_of({{"sidecar.json", header}}));
    ASSERT_TRUE(contents) << contents.error().text();
    EXPECT_EQ(contents->sha256, "not a hash");
    // The same header as a JSON array, its fields told apart by position alone: format, hash,
    // algorithm, notes.
    auto array_form = load_sidecar(archive_of({{"sidecar.json", R"(["f", "h", "universal", []])"}}));
    ASSERT_TRUE(array_form) << array_form.error().text();
    EXPECT_EQ(array_form->algorithm, Algorithm::universal);
}

TEST(SidecarTest, LoadErrorsNameTheirCause) {
    // A header that loads, so in the last case only the detection bytes can cause the failure.
    const std::string good = R"({"format": "f", "sha256": "h", "algorithm": "melodic", "notes": []})";
    struct Case { const char* name; std::vector<std::uint8_t> bytes; std::string contains; };
    // Each row gives a fragment that the error text must contain, from a bare "zip: " or "json: "
    // prefix to the full cause.
    const Case cases[] = {
        {"not an archive", bytes_of("hello"), "zip: "},
        {"no header", archive_of({{"detection.bin", "x"}}), "malformed: no sidecar.json"},
        {"no hash", archive_of({{"sidecar.json", R"({"format": "f", "algorithm": "melodic", "notes": []})"}}),
         "json: sidecar.json: missing field `sha256`"},
        {"header of another kind", archive_of({{"sidecar.json", "[1]"}}), "json: "},
        {"short array form", archive_of({{"sidecar.json", R"(["f", "h", "melodic"])"}}), "struct SidecarHeader with 4 elements"},
        {"damaged detection", archive_of({{"sidecar.json", good}, {"detection.bin", "MVDET"}}),
         "malformed: truncated detection data"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto contents = load_sidecar(row.bytes);
        ASSERT_FALSE(contents);
        EXPECT_NE(contents.error().text().find(row.contains), std::string::npos) << contents.error().text();
    }
}

// A caller computing with flush-to-zero (a pool task, the audio side) still gets exact values.
TEST(SidecarTest, DenormalValuesSurviveAFlushingCaller) {
    // The exponent bits are all zero, so this is a subnormal: 0x123 is 291, giving 291 * 2^-149,
    // about 4.1e-43. Flushing would turn it into 0.
    const float tiny = std::bit_cast<float>(0x00000123u);
    Source source = make_source();
    Note note;
    note.id = 17;
    note.span = {100, 900};
    note.analysed.curve = {tiny};
    source.notes = NoteList{note};
    Analysis analysis;
    analysis.events = {{7, tiny}};
    source.analysis = share(analysis);
    // Set up after the values are built and alive to the end of the test, so both saving and
    // loading run under it.
    zandrel_vocrest_math::denormal::DenormalGuard flush_to_zero;
    auto bytes = save_sidecar(source);
    ASSERT_TRUE(bytes) << bytes.error().text();
    auto contents = load_sidecar(*bytes);
    ASSERT_TRUE(contents) << contents.error().text();
    // Compared as bits, since a float comparison under the guard could itself take a subnormal for
    // zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(contents->notes[0].analysed.curve[0]), 0x123u);
    ASSERT_TRUE(contents->analysis.has_value());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(contents->analysis->events[0].strength), 0x123u);
}

}  // namespace
}  // namespace zandrel_vocrest_model
