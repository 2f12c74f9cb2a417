// The sound editor commands driven through the registry on small documents.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../registry/tests/fixtures.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_json/writer.h"

namespace {

using namespace fixtures;
using zandrel_vocrest_model::SoundEditorSettings;

/// A session with two sources (ids 1 and 2) and no notes.
Session two_sources() {
    Session session = Session::make(48000);
    add_source(session, {});
    add_source(session, {});
    return session;
}

// Gives a mutable reference into the document, so tests plant values directly, without a command
// or a history step, as well as read results. The pointer from `source` is dereferenced unchecked,
// so `id` must name a source that exists, here 1 or 2.
SoundEditorSettings& sound(Session& session, std::uint32_t id) { return session.document.source(id)->sound; }

// Runs calls against one shared session and pins the order in which arguments are judged. Rows
// that succeed must leave the document as it was too, which is why they only read, name no
// sources, or reset settings that are already the defaults.
TEST(SoundEditorTest, ArgumentsAreReadByKeyOrPosition) {
    Session session = two_sources();
    struct Case {
        const char* name;
        const char* args;
        const char* expected;   // a prefix of the result's text
    };
    // The rows come in contrasting pairs. `settings: null` passes with an empty source list but is
    // refused when there are sources to write, so that check depends on having a target. The last
    // row adds 1 to the stored `version`, and the sum comes back as the float 3.0, which the
    // unsigned field refuses. For the source -1 the expected text stops at "invalid value",
    // leaving the rest of the message unpinned.
    const Case cases[] = {
        {"sound_editor.get", "null", "\"error: invalid arguments: sound_editor.get: missing field `source`\""},
        {"sound_editor.get", "[2]", "{\"above_db\":0.0,"},
        {"sound_editor.get", "{\"source\": 2, \"note\": 9}",
         "\"error: invalid arguments: sound_editor.get: unknown field `note`, expected `source`\""},
        {"sound_editor.get", "[2, 4]",
         "\"error: invalid arguments: sound_editor.get: invalid length 2, expected fewer elements in array\""},
        {"sound_editor.get", "[]",
         "\"error: invalid arguments: sound_editor.get: invalid length 0, expected struct One with 1 element\""},
        {"sound_editor.get", "{\"source\": 7}", "\"error: invalid arguments: no source\""},
        {"sound_editor.get", "{\"source\": -1}", "\"error: invalid arguments: sound_editor.get: invalid value"},
        {"sound_editor.paste", "7",
         "\"error: invalid arguments: sound_editor.paste: invalid type: integer `7`, expected struct Sources\""},
        {"sound_editor.reset", "[]", "{\"sources\":[1,2]}"},
        {"sound_editor.reset", "{\"sources\": []}", "{\"sources\":[]}"},
        {"sound_editor.set", "{\"sources\": [], \"settings\": null}", "{\"sources\":[]}"},
        {"sound_editor.set", "{\"settings\": null}", "\"error: invalid arguments: settings must be an object\""},
        {"sound_editor.set", "{\"sources\": [1]}",
         "\"error: invalid arguments: sound_editor.set: missing field `settings`\""},
        {"sound_editor.set", "{\"settings\": {\"colour\": 1}}",
         "\"error: invalid arguments: no sound editor setting colour\""},
        {"sound_editor.set", "{\"settings\": {\"macros\": {\"shine\": 1}}}",
         "\"error: invalid arguments: no sound editor setting macros.shine\""},
        {"sound_editor.set", "{\"settings\": {\"lo_db\": 1}}",
         "\"error: invalid arguments: no sound editor setting lo_db\""},
        {"sound_editor.set", "{\"settings\": {\"macros\": 5}}",
         "\"error: invalid arguments: sound_editor.set: settings: invalid type: integer `5`, expected struct HarmonicMacros\""},
        {"sound_editor.set", "{\"settings\": {\"above_db\": 1000}}",
         "\"error: invalid arguments: sound_editor.set: `settings.above_db` out of range -140 to 24: 1000\""},
        {"sound_editor.set", "{\"settings\": {\"eq_db\": [0, -141]}}",
         "\"error: invalid arguments: sound_editor.set: `settings.eq_db[1]` out of range -140 to 24: -141\""},
        {"sound_editor.set", "{\"sources\": [1, 9], \"settings\": {\"gain_db\": 1}}",
         "\"error: invalid arguments: no source 9\""},
        {"sound_editor.set", "{\"settings\": {\"version\": 1}, \"additive\": true}",
         "\"error: invalid arguments: invalid type: floating point `3.0`, expected u32\""},
    };
    // The whole document is taken as text, not just the sound settings, so a refused call that
    // touched anything written there would show up in the last comparison.
    const std::string before = text(zandrel_vocrest_json::to_value(session.document));
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.name) + " " + row.args);
        const std::string got = text(run(session, row.name, row.args));
        // Cuts the result to the length of the expected prefix. Starting at 0, `substr` cannot
        // throw on a shorter result; it returns all of it and the comparison fails, with the full
        // text printed.
        EXPECT_EQ(got.substr(0, std::string(row.expected).size()), row.expected) << got;
    }
    // None of them changed anything (the default settings rewritten are the same settings).
    EXPECT_EQ(text(zandrel_vocrest_json::to_value(session.document)), before);
}

// One long story in which each step starts from the state the previous one left, so moving or
// dropping a step changes the numbers expected later.
TEST(SoundEditorTest, GetSetCopyPasteResetRoundTrip) {
    Session session = two_sources();
    // The two sources start at different gains so that adding can be told from replacing: 1 + 2
    // gives 3 and -3 + 2 gives -1, where a plain write would give 2 for both.
    sound(session, 1).gain_db = 1.0f;
    sound(session, 2).gain_db = -3.0f;
    EXPECT_EQ(text(run(session, "sound_editor.set", R"({"settings": {"gain_db": 2}, "additive": true})")),
              R"({"sources":[1,2]})");
    EXPECT_EQ(sound(session, 1).gain_db, 3.0f);
    EXPECT_EQ(sound(session, 2).gain_db, -1.0f);
    // A source listed twice is edited twice: 3 + 2 + 2 = 7. The list is not reduced to distinct
    // ids.
    run(session, "sound_editor.set", R"({"sources": [1, 1], "settings": {"gain_db": 2}, "additive": true})");
    EXPECT_EQ(sound(session, 1).gain_db, 7.0f);

    // Nested records merge key by key; lists are replaced whole and keep their length.
    sound(session, 1).macros.brilliance_pct = 5.0f;
    // Without `additive` the values replace the old ones, and a whole number for `version` is
    // accepted. `brilliance_pct`, planted as 5 just before, is not named in the call and so must
    // come through the merge of `macros` unchanged.
    run(session, "sound_editor.set",
        R"({"sources": [1], "settings": {"macros": {"comb_pct": 10}, "harmonics_db": [3], "version": 1}})");
    EXPECT_EQ(sound(session, 1).macros.comb_pct, 10.0f);
    EXPECT_EQ(sound(session, 1).macros.brilliance_pct, 5.0f);
    EXPECT_EQ(sound(session, 1).harmonics_db, std::vector<float>{3.0f});
    EXPECT_EQ(sound(session, 1).version, 1u);
    // Compares the values themselves rather than their text: `get` must return the same object
    // that writing the settings record gives.
    EXPECT_EQ(run(session, "sound_editor.get", R"({"source": 1})"),
              zandrel_vocrest_json::to_value(sound(session, 1)));

    // Paste needs a copy; the copy survives pasting and is dropped by any other copy.
    EXPECT_EQ(text(run(session, "sound_editor.paste", R"({"sources": []})")),
              R"("error: no Sound Editor settings copied")");
    EXPECT_EQ(text(run(session, "sound_editor.copy", "[1]")), R"({"copied":1})");
    // This failed copy must not disturb the one made just before, which the pastes further down
    // still rely on.
    EXPECT_EQ(text(run(session, "sound_editor.copy", "[5]")), R"("error: invalid arguments: no source")");
    // A copy by value, not a reference: the next call resets source 1, and the pasted settings are
    // then compared with what it held before.
    const SoundEditorSettings copied = sound(session, 1);
    EXPECT_EQ(text(run(session, "sound_editor.reset", R"({"sources": [1]})")), R"({"sources":[1]})");
    EXPECT_EQ(sound(session, 1), SoundEditorSettings{});
    // Null arguments stand for an empty argument record, and with no `sources` given the command
    // covers every source, here 1 and 2.
    EXPECT_EQ(text(run(session, "sound_editor.paste", "null")), R"({"sources":[1,2]})");
    EXPECT_EQ(sound(session, 1), copied);
    EXPECT_EQ(sound(session, 2), copied);
    EXPECT_EQ(text(run(session, "sound_editor.paste", R"({"sources": [2]})")), R"({"sources":[2]})");
    // Stands in for a copy made elsewhere by overwriting the session's single copy slot with an
    // object that holds notes. Paste then finds no sound settings in it and fails as if nothing
    // had been copied.
    session.last_copied = Value::object({{"notes", Value::array({1})}});
    EXPECT_EQ(text(run(session, "sound_editor.paste", "null")), R"("error: no Sound Editor settings copied")");

    // A NaN (written as null) cannot survive `set`, while reset and paste still replace it.
    sound(session, 2).gain_db = std::nanf("");
    // Even with no keys to change, `set` writes the whole record out and reads it back, so a bad
    // value in a field the caller did not name makes it fail.
    EXPECT_EQ(text(run(session, "sound_editor.set", R"({"sources": [2], "settings": {}})")),
              R"("error: invalid arguments: invalid type: null, expected f32")");
    run(session, "sound_editor.reset", R"({"sources": [2]})");
    EXPECT_EQ(sound(session, 2), SoundEditorSettings{});

    // A failure part-way puts every source back.
    const SoundEditorSettings first = sound(session, 1);
    // Source 1 holds the pasted, non-default settings here. Had its reset been kept when the
    // unknown source 99 failed the call, the comparison below would see defaults instead.
    EXPECT_EQ(text(run(session, "sound_editor.reset", R"({"sources": [1, 99]})")),
              R"("error: invalid arguments: no source 99")");
    EXPECT_EQ(sound(session, 1), first);
}

// Drives the bar commands through one session, then checks the sum of the writes. Bar 0 is the "<"
// bar with a field of its own, and bar n is entry n - 1 of the area's list, so `eq` bar 85 lands
// in `eq_db[84]`.
TEST(SoundEditorTest, BarWritesOutsideTheLevelsAreRefusedAndLinesEndAtThem) {
    Session session = two_sources();
    struct Case {
        const char* name;
        const char* args;
        const char* result;
    };
    // Later rows overwrite earlier ones, so their order matters to the checks after the loop. Bar
    // 86 of `eq` is refused because 85 is the last. With no sources, `set_bar` does not look at
    // its area and "nope" passes, while `set_range` still refuses a bad index. A range may run
    // backwards, and its count includes both ends: 10 to 5 is 6 bars.
    const Case cases[] = {
        {"sound_editor.set_bar", R"({"area": "eq", "index": 85, "db": 3})", R"({"sources":[1,2]})"},
        {"sound_editor.set_bar", R"({"area": "eq", "index": 0, "db": -140})", R"({"sources":[1,2]})"},
        {"sound_editor.set_bar", R"({"sources": [1], "area": "lo", "index": 0, "db": 24})", R"({"sources":[1]})"},
        {"sound_editor.set_bar", R"({"area": "harmonics", "index": 2, "db": 24})", R"({"sources":[1,2]})"},
        // Levels outside -140 to 24 dB are refused, not held.
        {"sound_editor.set_bar", R"({"area": "eq", "index": 0, "db": -200})",
         R"("error: invalid arguments: sound_editor.set_bar: `db` out of range -140 to 24: -200")"},
        {"sound_editor.set_bar", R"({"area": "harmonics", "index": 2, "db": 1e30})",
         R"("error: invalid arguments: sound_editor.set_bar: `db` out of range -140 to 24: 1e30")"},
        {"sound_editor.set_bar", R"({"area": "eq", "index": 86, "db": 3})", R"("error: invalid arguments: bad index")"},
        {"sound_editor.set_bar", R"({"area": "all", "index": 1, "db": 3})",
         R"("error: invalid arguments: bad area all")"},
        {"sound_editor.set_bar", R"({"sources": [], "area": "nope", "index": 1, "db": 3})", R"({"sources":[]})"},
        {"sound_editor.set_range", R"({"sources": [2], "area": "harmonics", "from": 10, "to": 5, "from_db": 0,
           "to_db": -10})",
         R"({"count":6,"sources":[2]})"},
        {"sound_editor.set_range", R"({"area": "hi", "from": 3, "to": 3, "from_db": 9, "to_db": -140})",
         R"({"count":1,"sources":[1,2]})"},
        {"sound_editor.set_range", R"({"area": "lo", "from": 1, "to": 2, "from_db": -140, "to_db": 24})",
         R"({"count":2,"sources":[1,2]})"},
        {"sound_editor.set_range", R"({"area": "lo", "from": 1, "to": 2, "from_db": -3e38, "to_db": 3e38})",
         R"("error: invalid arguments: sound_editor.set_range: `from_db` out of range -140 to 24: -3e38")"},
        {"sound_editor.set_range", R"({"sources": [], "area": "eq", "from": 0, "to": 86, "from_db": 0, "to_db": 0})",
         R"("error: invalid arguments: bad index")"},
        {"sound_editor.set_range", R"({"area": "Harmonics", "from": 0, "to": 1, "from_db": 0, "to_db": 0})",
         R"("error: invalid arguments: bad area Harmonics")"},
        {"sound_editor.set_bar", R"({"sources": [1, 99], "area": "eq", "index": 1, "db": 5})",
         R"("error: invalid arguments: no source 99")"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.name) + " " + row.args);
        EXPECT_EQ(text(run(session, row.name, row.args)), row.result);
    }
    // These references point into the document and are read before any further command runs. The
    // checks after the next commands fetch the settings again through `sound`.
    const SoundEditorSettings& one = sound(session, 1);
    const SoundEditorSettings& two = sound(session, 2);
    EXPECT_EQ(one.eq_db[84], 3.0f);
    EXPECT_EQ(one.eq_db[0], 0.0f);   // the failed last write was rolled back
    // `eq` keeps its own "<" level, apart from the `below_db` field that the other areas share.
    EXPECT_EQ(one.eq_below_db, -140.0f);
    EXPECT_EQ(one.below_db, 24.0f);   // the "<" bar of "lo" is that of every bar area
    // The write to bar 0 of `lo` named source 1 alone, so source 2 keeps its default.
    EXPECT_EQ(two.below_db, 0.0f);
    EXPECT_EQ(one.harmonics_db[1], 24.0f);
    EXPECT_EQ(two.harmonics_db[9], 0.0f);
    // The line from bar 10 at 0 dB to bar 5 at -10 dB falls 2 dB a bar. Entry 7 is bar 8, two bars
    // along, so it holds -4; entry 4 is bar 5, the far end, with the full -10.
    EXPECT_EQ(two.harmonics_db[7], -4.0f);
    EXPECT_EQ(two.harmonics_db[4], -10.0f);
    // Entry 3 is bar 4, one past the end of the line, and must stay untouched.
    EXPECT_EQ(two.harmonics_db[3], 0.0f);
    // A range of a single bar has two levels to choose from, 9 and -140, and takes `to_db`.
    EXPECT_EQ(two.hi_register_db[2], -140.0f);
    // The line from the lowest to the highest level ends at both.
    EXPECT_EQ(one.lo_register_db[0], -140.0f);
    EXPECT_EQ(one.lo_register_db[1], 24.0f);

    // Planted as a marker: `above_db` belongs to no bar area, so none of the clears below may
    // touch it.
    sound(session, 1).above_db = 2.0f;
    EXPECT_EQ(text(run(session, "sound_editor.clear", R"({"area": "hi"})")), R"({"areas":["hi"],"sources":[1,2]})");
    // Clearing `hi` also zeroes the "<" bar, which it shares with `lo` and `harmonics`; the 24 dB
    // written there through `lo` is gone. The harmonic bars themselves keep their levels.
    EXPECT_EQ(sound(session, 1).below_db, 0.0f);
    EXPECT_EQ(sound(session, 2).hi_register_db[2], 0.0f);
    EXPECT_EQ(sound(session, 1).harmonics_db[1], 24.0f);
    // Unlike `set_bar`, `clear` checks the area name even when the source list is empty.
    EXPECT_EQ(text(run(session, "sound_editor.clear", R"({"area": "bass", "sources": []})")),
              R"("error: invalid arguments: bad area bass")");
    EXPECT_EQ(text(run(session, "sound_editor.clear", R"({"area": "all", "sources": []})")),
              R"({"areas":["harmonics","lo","hi","eq"],"sources":[]})");
    EXPECT_EQ(text(run(session, "sound_editor.clear")), R"({"areas":["harmonics","lo","hi","eq"],"sources":[1,2]})");
    // After clearing every area, source 1 must equal the defaults apart from the marker, which
    // shows that no other field was changed on the way.
    SoundEditorSettings cleared;
    cleared.above_db = 2.0f;
    EXPECT_EQ(sound(session, 1), cleared);
    EXPECT_EQ(sound(session, 2), SoundEditorSettings{});
}

// Recomputes the generator's results by hand, so both the seed step and the mapping from a draw to
// a level are pinned exactly.
TEST(SoundEditorTest, ShuffleFollowsTheDocumentSeed) {
    Session session = two_sources();
    constexpr std::uint64_t mul = 6364136223846793005ULL, inc = 1442695040888963407ULL;
    const std::uint64_t start = session.document.prefs.seed;
    EXPECT_EQ(text(run(session, "sound_editor.shuffle", R"({"area": "harmonics"})")),
              R"({"seed":24301,"sources":[1,2]})");
    // The result reports the seed that was used, while the document stores its successor. The
    // product wraps modulo 2^64, which is well defined for unsigned integers.
    EXPECT_EQ(session.document.prefs.seed, start * mul + inc);
    const std::vector<float> first = sound(session, 1).harmonics_db;
    EXPECT_EQ(sound(session, 2).harmonics_db, first);   // every source gets the same values
    util::Rng rng(start);
    for (std::size_t i = 0; i < first.size(); ++i) {
        const float u = static_cast<float>(rng.uniform());
        // Exact float equality holds only if the draw is narrowed to float first and then scaled
        // and shifted in this order. The default limits are -12 and 6, a span of 18: a draw of 0.5
        // gives 0.5 * 18 - 12 = -3.
        EXPECT_EQ(first[i], u * 18.0f + -12.0f);
        EXPECT_GE(first[i], -12.0f);
        EXPECT_LE(first[i], 6.0f);
    }
    // Without `from`, the harmonics shuffle starts at bar 1 and leaves the "<" bar alone. The `eq`
    // calls below pass `from` 0 to include it.
    EXPECT_EQ(sound(session, 1).below_db, 0.0f);

    // The next call takes the advanced seed and so differs.
    EXPECT_EQ(run(session, "sound_editor.shuffle", R"({"area": "harmonics"})")["seed"], Value(start * mul + inc));
    EXPECT_NE(sound(session, 1).harmonics_db, first);

    // An explicit seed repeats its values and leaves the document seed at its successor.
    run(session, "sound_editor.shuffle", R"({"area": "eq", "from": 0, "to": 85, "seed": 5, "sources": [1]})");
    const float below = sound(session, 1).eq_below_db;
    const std::vector<float> eq = sound(session, 1).eq_db;
    EXPECT_EQ(session.document.prefs.seed, 5 * mul + inc);
    // The document seed has moved on since the first call with seed 5, so equal values here show
    // that an explicit seed overrides it.
    run(session, "sound_editor.shuffle", R"({"area": "eq", "from": 0, "to": 85, "seed": 5, "sources": [1]})");
    EXPECT_EQ(sound(session, 1).eq_db, eq);
    EXPECT_EQ(sound(session, 1).eq_below_db, below);

    // Seed 0 starts from the fixed state; crossed and huge ranges stay within the limits.
    run(session, "sound_editor.shuffle", R"({"area": "lo", "seed": 0, "min_db": 6, "max_db": -12})");
    util::Rng zero(0x9E3779B97F4A7C15ULL);
    // With `min_db` above `max_db` the span is negative, -12 - 6 = -18, and nothing is swapped: a
    // draw of 0.5 gives -9 + 6 = -3. The first draw belongs to bar 1, entry 0.
    EXPECT_EQ(sound(session, 1).lo_register_db[0], static_cast<float>(zero.uniform()) * -18.0f + 6.0f);
    // The successor is computed from the given 0, not from the fixed state that replaced it for
    // drawing: 0 * mul + inc is `inc`.
    EXPECT_EQ(session.document.prefs.seed, inc);
    run(session, "sound_editor.shuffle", R"({"area": "hi", "min_db": -200, "max_db": 100})");
    for (float v : sound(session, 2).hi_register_db) {
        EXPECT_GE(v, -140.0f);
        EXPECT_LE(v, 24.0f);
    }

    // Refused ranges leave the seed alone; an empty source list still advances it.
    const std::uint64_t seed = session.document.prefs.seed;
    // Crossed bar numbers are an error here, although `set_range` accepts them; crossed levels, as
    // above, are not. For harmonics 64 is the last bar, so `to` 65 is refused as well.
    EXPECT_EQ(text(run(session, "sound_editor.shuffle", R"({"area": "harmonics", "from": 10, "to": 5})")),
              R"("error: invalid arguments: bad range")");
    EXPECT_EQ(text(run(session, "sound_editor.shuffle", R"({"area": "harmonics", "to": 65})")),
              R"("error: invalid arguments: bad range")");
    EXPECT_EQ(text(run(session, "sound_editor.shuffle", R"({"area": "x"})")), R"("error: invalid arguments: bad area x")");
    // Source 1 exists, so this failure must undo the call as a whole, the seed included.
    EXPECT_EQ(text(run(session, "sound_editor.shuffle", R"({"area": "harmonics", "sources": [1, 99]})")),
              R"("error: invalid arguments: no source 99")");
    EXPECT_EQ(session.document.prefs.seed, seed);
    EXPECT_EQ(run(session, "sound_editor.shuffle", R"({"area": "harmonics", "sources": []})")["seed"], Value(seed));
    EXPECT_EQ(session.document.prefs.seed, seed * mul + inc);
}

// Cents beyond the limit are held at it, whereas levels in dB are refused. Band 0 is the overall
// `formant_cents`, and band n is entry n - 1 of the band list.
TEST(SoundEditorTest, FormantBandsAreClampedAndNeverWrittenPastAShortList) {
    Session session = two_sources();
    // The limit comes from a settings layer, set to 600 here so that 900 and -900 are plainly cut
    // to 600 and -600. A layer that was not accepted would make the rows below meaningless, so the
    // test stops at once.
    ASSERT_TRUE(session.push_settings_layer(
        Value::object({{"render", Value::object({{"sound", Value::object({{"formant_env_max_cents", 600}})}})}})));
    struct Case {
        const char* args;
        const char* result;
    };
    // Band 64 is the last and 65 is refused by number. A missing `cents` is reported even when
    // there are no sources to write.
    const Case cases[] = {
        {R"({"band": 0, "cents": 50})", R"({"sources":[1,2]})"},
        {R"({"sources": [1], "band": 64, "cents": 900})", R"({"sources":[1]})"},
        {R"({"sources": [2], "band": 1, "cents": -900})", R"({"sources":[2]})"},
        {R"({"band": 65, "cents": 1})", R"("error: invalid arguments: bad band")"},
        {R"({"sources": [1, 99], "band": 2, "cents": 1})", R"("error: invalid arguments: no source 99")"},
        {R"({"sources": [], "band": 3})", R"("error: invalid arguments: sound_editor.set_formant_band: missing field `cents`")"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.args);
        EXPECT_EQ(text(run(session, "sound_editor.set_formant_band", row.args)), row.result);
    }
    EXPECT_EQ(sound(session, 2).formant_cents, 50.0f);
    EXPECT_EQ(sound(session, 1).formant_band_cents[63], 600.0f);
    // Band 2 was the target of the call that failed on source 99, so source 1 must show its old 0.
    EXPECT_EQ(sound(session, 1).formant_band_cents[1], 0.0f);
    EXPECT_EQ(sound(session, 2).formant_band_cents[0], -600.0f);

    // A list shortened through `set` is refused past its end and every source is put back.
    run(session, "sound_editor.set", R"({"sources": [2], "settings": {"formant_band_cents": [7]}})");
    const Document before = session.document;
    // Band 2 is a valid number, but it needs entry 1 and source 2 now has a single entry. The
    // error is therefore "bad index" rather than "bad band". Source 1 has room for the value and
    // must still end up unchanged.
    EXPECT_EQ(text(run(session, "sound_editor.set_formant_band", R"({"band": 2, "cents": 10})")),
              R"("error: invalid arguments: bad index")");
    EXPECT_EQ(session.document.sources, before.sources);
    EXPECT_EQ(sound(session, 1).formant_band_cents[1], 0.0f);
    EXPECT_EQ(sound(session, 2).formant_band_cents, std::vector<float>{7.0f});
    // Band 1 fits the shortened list, so the write succeeds and the list keeps its length of one
    // instead of growing back.
    EXPECT_EQ(text(run(session, "sound_editor.set_formant_band", R"({"band": 1, "cents": 10})")),
              R"({"sources":[1,2]})");
    EXPECT_EQ(sound(session, 2).formant_band_cents, std::vector<float>{10.0f});
}

TEST(SoundEditorTest, UndoRestoresEverySoundEdit) {
    // The order matters: each edit must change something in the state left by the one before.
    // Paste follows reset so that the copied settings differ from the defaults then in place, and
    // clear follows a bar write so that there is a bar to clear.
    const char* edits[][2] = {
        {"sound_editor.set", R"({"settings": {"gain_db": 3, "macros": {"comb_pct": 4}}, "additive": true})"},
        {"sound_editor.reset", "null"},
        {"sound_editor.paste", "null"},
        {"sound_editor.set_bar", R"({"area": "eq", "index": 0, "db": -6})"},
        {"sound_editor.clear", "null"},
        {"sound_editor.set_range", R"({"area": "lo", "from": 0, "to": 64, "from_db": -5, "to_db": 5})"},
        {"sound_editor.shuffle", R"({"area": "hi"})"},
        {"sound_editor.set_formant_band", R"({"band": 5, "cents": -30})"},
    };
    Session session = two_sources();
    run(session, "sound_editor.set_range", R"({"area": "harmonics", "from": 0, "to": 64, "from_db": 1, "to_db": 9})");
    // Gives source 1 settings that are not defaults before it is copied; otherwise pasting after
    // the reset would change nothing.
    run(session, "sound_editor.set", R"({"sources": [1], "settings": {"emphasis_pct": 20, "bypass": true}})");
    run(session, "sound_editor.copy", R"({"source": 1})");
    for (const auto& [name, args] : edits) {
        SCOPED_TRACE(name);
        const Document before = session.document;
        const Value result = run(session, name, args);
        // Failures come back as string values. The test stops on one, because the undo below would
        // otherwise take back an earlier step.
        ASSERT_FALSE(result.is_string()) << text(result);
        // Guards against an empty check: if the edit had changed nothing, the comparison after
        // undo would pass without proving anything.
        ASSERT_NE(session.document.sources, before.sources);
        EXPECT_EQ(text(run(session, "edit.undo")).find("error"), std::string::npos);
        EXPECT_EQ(session.document.sources, before.sources);
        // Shuffle advances the document seed as well as the bars, and one undo must take back
        // both.
        EXPECT_EQ(session.document.prefs.seed, before.prefs.seed);
        // Puts the edit in place again, so the next one builds on its result and redo is exercised
        // along the way.
        run(session, "edit.redo");
    }
    // Reading and copying are not history steps.
    const std::size_t steps = session.undo_stack.size();
    run(session, "sound_editor.get", "[1]");
    run(session, "sound_editor.copy", "[2]");
    EXPECT_EQ(session.undo_stack.size(), steps);
}

TEST(SoundEditorTest, SchemasOfTheSettingsRecords) {
    // The lookup is dereferenced unchecked, so each name used below must be a registered command.
    const auto schema = [](std::string_view name) { return registry::find(name)->schema(); };
    struct Case {
        const char* command;
        const char* title;
        const char* required;   // the "required" list as text, or "" for none
    };
    const Case cases[] = {
        {"sound_editor.get", "One", R"(["source"])"},        {"sound_editor.copy", "One", R"(["source"])"},
        {"sound_editor.reset", "Sources", ""},               {"sound_editor.paste", "Sources", ""},
        {"sound_editor.set", "Set", R"(["settings"])"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.command);
        const Value s = schema(row.command);
        EXPECT_EQ(s["title"], Value(row.title));
        const Value* required = s.find("required");
        // A schema with no "required" key gives "" here, while an empty list would give "[]", so
        // the two cases stay apart.
        EXPECT_EQ(required ? text(*required) : std::string(), row.required);
        for (const auto& [key, property] : s["properties"].as_object()) EXPECT_EQ(property.find("description"), nullptr) << key;
    }
    // Both commands take the same optional source list, and their schemas must match in full, not
    // just by title.
    EXPECT_EQ(schema("sound_editor.reset"), schema("sound_editor.paste"));
    const Value set = schema("sound_editor.set");
    EXPECT_EQ(set["properties"]["sources"]["default"], Value());
    EXPECT_EQ(set["properties"]["additive"]["default"], Value(false));
    // The settings are described as the settings record, every member optional and ranged.
    EXPECT_EQ(set["properties"]["settings"], Value::object({{"$ref", "#/definitions/SoundEditorSettings"}}));
    // The same 24 dB ceiling that `set` enforces on `above_db`, so what the schema tells callers
    // agrees with what is refused.
    EXPECT_EQ(set["definitions"]["SoundEditorSettings"]["properties"]["above_db"]["maximum"], Value(24.0));
    EXPECT_EQ(text(set["properties"]["sources"]["items"]), R"({"format":"uint32","minimum":0.0,"type":"integer"})");
    EXPECT_EQ(text(schema("sound_editor.get")["properties"]["source"]),
              R"({"format":"uint32","minimum":0.0,"type":"integer"})");
}

}  // namespace
