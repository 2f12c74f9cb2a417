// Events, rows and body lines, the spaced single-line JSON, names and failure kinds.
#include <gtest/gtest.h>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_telemetry/contract.h"
#include "zandrel_vocrest_telemetry/json_line.h"

namespace contract = zandrel_vocrest_telemetry::contract;
namespace json = zandrel_vocrest_telemetry::json;
using contract::ErrorKind;
using contract::Value;

// The whole line is compared as text because order and spacing matter here: members are sorted by
// key at each level, with ", " and ": " as separators.
TEST(ContractTest, BodyLineHasFixedMemberOrderAndSeparators) {
    contract::Context context{"abc", "0.6.3", "standalone", 1700000000, false};
    // The host is passed in but must not show up in the expected line, as the format is
    // standalone. The opening event carries an engagement time of 1, while the heartbeat carries
    // its own 1500.
    const std::vector<Value> events = {contract::app_open_event(contract::Opening{"Reaper", "standalone", "d0"}),
                                       contract::heartbeat_event(1500)};
    const std::vector<std::string> bodies = contract::make_bodies(context, events, 123);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0],
              R"({"client_id": "abc", "device": {"category": "desktop", "operating_system": "Linux"}, "events": [)"
              R"({"name": "app_open", "params": {"app": "zandrel-vocrest", "engagement_time_msec": 1, "format": "standalone", )"
              R"("install_age": "d0", "platform": "linux", "schema": 2, "session_id": "1700000000"}}, )"
              R"({"name": "app_heartbeat", "params": {"app": "zandrel-vocrest", "engagement_time_msec": 1500, )"
              R"("format": "standalone", "platform": "linux", "schema": 2, "session_id": "1700000000"}}], )"
              R"("timestamp_micros": 123, "user_properties": {"app_version": {"value": "0.6.3"}, )"
              R"("arch": {"value": "x86_64"}, "os": {"value": "linux"}}})");
    // The timestamp given to make_bodies can be read back from the finished line, so a stored line
    // needs no separate record of its age.
    EXPECT_EQ(contract::timestamp_of(bodies[0]), 123);

    context.debug = true;
    // The session id is signed and sent as a JSON string, so -4 becomes "-4" with quotes. The
    // debug mark is the number 1 and is missing from the first body, where debug was false.
    context.session_id = -4;
    const std::string marked = contract::make_bodies(context, {contract::app_close_event(3, 2)}, 1)[0];
    EXPECT_NE(marked.find(R"("debug_mode": 1)"), std::string::npos);
    EXPECT_NE(marked.find(R"("session_id": "-4")"), std::string::npos);
}

TEST(ContractTest, EventsAndRows) {
    // The last two arguments are uses and errors. Uses are raised to at least the errors and at
    // least 1: 3 uses with 5 errors give 5, and 0 with 0 gives 1, while the errors stay 0.
    EXPECT_EQ(contract::feature_event("command", "a", 3, 5)["params"]["uses"], Value(5));
    EXPECT_EQ(contract::feature_event("command", "a", 3, 5)["params"]["errors"], Value(5));
    EXPECT_EQ(contract::feature_event("command", "a", 0, 0)["params"]["uses"], Value(1));
    EXPECT_EQ(contract::feature_event("command", "a", 0, 0)["params"]["errors"], Value(0));
    // The host is a parameter for plug-in formats; for the standalone the member is left out
    // altogether rather than sent empty.
    EXPECT_FALSE(contract::app_open_event({"Reaper", "standalone", "d0"})["params"].contains("host"));
    EXPECT_EQ(contract::app_open_event({"Reaper", "vst3", "d0"})["params"]["host"], Value("Reaper"));
    // Empty breadcrumb fields are left out, so just the category remains, and a count of 0 crashes
    // is raised to 1 use.
    EXPECT_EQ(contract::app_crash_event({{"", "command", ""}, 0})["params"],
              Value::object({{"uses", 1}, {"last_category", "command"}}));

    // Lengths are cut, not refused: the event name and parameter names to 40 characters, text
    // values to 100.
    const Value cut = contract::make_event(std::string(50, 'n'), Value::object({{std::string(45, 'k'), std::string(120, 'v')}}));
    EXPECT_EQ(cut["name"].as_string().size(), 40u);
    EXPECT_EQ(cut["params"][std::string(40, 'k')].as_string().size(), 100u);

    contract::CountMap counts;
    // Uses run from 0 to 6 in a cycle, so f1006, f1013, f1020 and so on share the top count of 6.
    // Starting at 1000 keeps all names at four digits, which makes text order equal to number
    // order.
    for (int i = 0; i < 130; ++i) counts[{"command", "f" + std::to_string(1000 + i)}] = {static_cast<std::uint64_t>(i % 7), 0};
    contract::CountMap leftover;
    // A limit of 200 is asked for, yet 100 rows come back: the function has its own cap. The other
    // 30 of the 130 counts land in the leftover map instead of being lost.
    const std::vector<Value> rows = contract::feature_rows(counts, 200, leftover);
    EXPECT_EQ(rows.size(), 100u);
    EXPECT_EQ(leftover.size(), 30u);
    // Most uses first; among equal uses, key order.
    EXPECT_EQ(rows[0]["params"]["feature"], Value("f1006"));
    EXPECT_EQ(rows[1]["params"]["feature"], Value("f1013"));

    // With room for one row, "b" wins with 4 failures over "a" with 1. The count of "a" is added
    // to the 2 already waiting in the leftover map, giving 3, so earlier leftovers are not
    // overwritten.
    contract::FailureMap failures{{{"command", "a", ErrorKind::io}, 1}, {{"command", "b", ErrorKind::io}, 4}};
    contract::FailureMap failure_leftover{{{"command", "a", ErrorKind::io}, 2}};
    const std::vector<Value> failure_rows = contract::failure_rows(failures, 1, failure_leftover);
    ASSERT_EQ(failure_rows.size(), 1u);
    EXPECT_EQ(failure_rows[0]["params"]["feature"], Value("b"));
    EXPECT_EQ((failure_leftover[{"command", "a", ErrorKind::io}]), 3u);
}

TEST(ContractTest, BodiesHoldAtMost25EventsAndFourBodies) {
    const contract::Context context{"abc", "0.6.3", "vst3", 1, false};
    // 30 events split into 25 and 5. 120 events would need five bodies, but four full ones are
    // made, which leaves 20 events out of the result.
    for (const auto& [events, bodies, last] : {std::tuple{30, 2u, 5u}, std::tuple{120, 4u, 25u}}) {
        SCOPED_TRACE(events);
        const std::vector<Value> list(static_cast<std::size_t>(events), contract::heartbeat_event(1));
        const std::vector<std::string> lines = contract::make_bodies(context, list, 1);
        ASSERT_EQ(lines.size(), bodies);
        EXPECT_EQ(zandrel_vocrest_json::parse(lines.back())->find("events")->size(), last);
    }
}

// The output is pure ASCII, so a line break inside a text can't split a body that is stored as one
// line. The note sign U+1F3B5 lies above U+FFFF and needs a surrogate pair: 0xF3B5 remains after
// subtracting 0x10000, its upper bits 0x3C give d83c and its lower ten bits 0x3B5 give dfb5. A
// byte that is not valid UTF-8 becomes U+FFFD.
TEST(ContractTest, WriteStringEscapesAllButPrintableAscii) {
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xc3\xa9", R"("caf\u00e9")"},
        {"a\nb\t\"\\", R"("a\nb\t\"\\")"},
        {"\x01\x7f", R"("\u0001\u007f")"},
        {"\xf0\x9f\x8e\xb5", R"("\ud83c\udfb5")"},
        {"\xff", R"("\ufffd")"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(expected);
        std::string out;
        json::write_string(out, text);
        EXPECT_EQ(out, expected);
    }
    // Object members come out sorted although "b" was given first; array elements keep their
    // order.
    EXPECT_EQ(json::to_spaced_line(Value::object({{"b", Value::array({1, -2, 2.5})}, {"a", nullptr}})),
              R"({"a": null, "b": [1, -2, 2.5]})");
}

TEST(ContractTest, NamesKindsAndTimestamps) {
    EXPECT_EQ(contract::clean_name("note.set_pitch"), "note.set_pitch");
    // A name with a non-ASCII character or a comma is dropped whole, not repaired, whereas a name
    // that is merely too long is cut to 100 characters.
    EXPECT_EQ(contract::clean_name("caf\xc3\xa9"), "");
    EXPECT_EQ(contract::clean_name("a,b"), "");
    EXPECT_EQ(contract::clean_name(std::string(150, 'x')), std::string(100, 'x'));

    // The fourth message would also fit invalid input, so the order of the checks matters: the
    // file wording wins. A message that fits no known wording counts as internal.
    const std::pair<const char*, ErrorKind> kinds[] = {
        {"Failed to open file: No such file or directory (os error 2)", ErrorKind::io},
        {"Render timed out", ErrorKind::timeout},
        {"Plugin crashed", ErrorKind::plugin_load},
        {"cannot open invalid file", ErrorKind::io},
        {"no source 3", ErrorKind::invalid_input},
        {"unexpected state", ErrorKind::internal},
    };
    for (const auto& [message, kind] : kinds) {
        SCOPED_TRACE(message);
        EXPECT_EQ(contract::kind_from_message(message), kind);
    }
    // Upper case and the spelling with one L are recognised too.
    EXPECT_TRUE(contract::is_cancel("Detection CANCELED"));
    EXPECT_FALSE(contract::is_cancel("failed"));

    // 0 stands for "no usable timestamp": text that is not JSON, a missing member and a fraction
    // all give it. A negative whole number is passed through as it is.
    EXPECT_EQ(contract::timestamp_of("not json"), 0);
    EXPECT_EQ(contract::timestamp_of(R"({"client_id": "x"})"), 0);
    EXPECT_EQ(contract::timestamp_of(R"({"timestamp_micros": 2.5})"), 0);
    EXPECT_EQ(contract::timestamp_of(R"({"timestamp_micros": -7})"), -7);
}
