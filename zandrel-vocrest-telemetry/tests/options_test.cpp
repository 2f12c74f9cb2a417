// Consent from the preferences file, the environment's verdict, the client id file and the
// install-age buckets.
#include <gtest/gtest.h>

#include <optional>

#include "telemetry_fixtures.h"
#include "zandrel_vocrest_telemetry/options.h"

namespace opts = zandrel_vocrest_telemetry::options;
using opts::Permission;
using telemetry_test::TempFolder;
using telemetry_test::write_text;

// The default is consent, so it must not be reached by accident: any content that is present but
// can't be understood has to count as a refusal.
TEST(OptionsTest, ConsentIsTheDefaultOnlyWhenFileOrKeyIsMissing) {
    struct Case {
        const char* name;
        // The optional keeps "no file" apart from "empty file", which have opposite results: the
        // first gives the default true, the second false.
        std::optional<std::string> content;  // nullopt: no file
        bool expected;
    };
    // Of the values tried for the key, just the JSON boolean true consents. The string "false" and
    // the number 1 are not converted, and broken JSON does not fall back to the default.
    const Case cases[] = {
        {"missing file", std::nullopt, true},
        {"missing key", R"({"theme": "dark"})", true},
        {"true", R"({"send_usage_statistics": true})", true},
        {"false", R"({"send_usage_statistics": false})", false},
        {"the string false", R"({"send_usage_statistics": "false"})", false},
        {"a number", R"({"send_usage_statistics": 1})", false},
        {"invalid json", R"({"send_usage_statistics": tru)", false},
        {"not an object", R"([true])", false},
        {"empty file", "", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A new folder for each row keeps the file of one case from being seen by the next.
        TempFolder folder;
        const auto file = folder.path / "preferences.json";
        if (row.content) write_text(file, *row.content);
        EXPECT_EQ(opts::read_send_usage_statistics(file), row.expected);
    }
}

TEST(OptionsTest, UnreadablePreferencesMeanNoConsent) {
    TempFolder folder;
    // A folder in the file's place cannot be read as a file, whoever runs the test.
    std::filesystem::create_directories(folder.path / "preferences.json");
    EXPECT_FALSE(opts::read_send_usage_statistics(folder.path / "preferences.json"));
    // Nor is a link read through, nor a device.
    write_text(folder.path / "elsewhere.json", R"({"send_usage_statistics": true})");
    // The link's target holds a valid consent, so a false result shows that the link itself was
    // refused. It also shows that a refused link is not treated like a missing file, which would
    // give true.
    std::filesystem::create_symlink(folder.path / "elsewhere.json", folder.path / "linked.json");
    EXPECT_FALSE(opts::read_send_usage_statistics(folder.path / "linked.json"));
    // This device delivers zero bytes without end; a read that didn't insist on a regular file
    // would have nothing to stop it but a size limit.
    EXPECT_FALSE(opts::read_send_usage_statistics("/dev/zero"));
}

// The setting is trimmed and compared without regard to case. An "off" word refuses for any
// process, and an "on" word allows even a tool process. Anything else, the empty setting included,
// leaves the decision to the kind of process: a tool is refused with its own reason, others are
// allowed.
TEST(OptionsTest, EnvironmentVerdict) {
    struct Case {
        const char* setting;
        bool tool_process;
        Permission permission;
        bool debug;
    };
    // "2" and the empty setting appear once per kind of process, because there the second column
    // decides. "debugging" shows that the whole word must match: it is allowed but does not turn
    // on debugging.
    const Case cases[] = {
        {" Off ", false, Permission::environment, false}, {"0", false, Permission::environment, false},
        {"FALSE", true, Permission::environment, false},  {"no", false, Permission::environment, false},
        {"TRUE", false, Permission::allowed, false},      {"yes", true, Permission::allowed, false},
        {"debug", false, Permission::allowed, true},      {" DeBuG\t", true, Permission::allowed, true},
        {"2", false, Permission::allowed, false},         {"2", true, Permission::tool, false},
        {"", false, Permission::allowed, false},          {"", true, Permission::tool, false},
        {"debugging", false, Permission::allowed, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << row.setting << "\" tool " << row.tool_process);
        EXPECT_EQ(opts::permission_from_environment(row.setting, row.tool_process), row.permission);
        EXPECT_EQ(opts::debug_from_environment(row.setting), row.debug);
    }
}

TEST(OptionsTest, KnownFormatNamesThePluginFormatsAndElseTheStandalone) {
    EXPECT_EQ(opts::known_format(opts::FrontEnd::vst3), "vst3");
    EXPECT_EQ(opts::known_format(opts::FrontEnd::clap), "clap");
    EXPECT_EQ(opts::known_format(opts::FrontEnd::standalone), "standalone");
    // A front end without a name of its own here is reported as the standalone, so the set of
    // format names stays at three.
    EXPECT_EQ(opts::known_format(opts::FrontEnd::ara), "standalone");
}

TEST(OptionsTest, ClientIdIsKeptOrMadeAgain) {
    struct Case {
        const char* name;
        const char* content;
        const char* kept;  // nullptr: a new id is made
    };
    // Between 15 and 16 hex digits lies the shortest accepted length. A kept id is returned in its
    // original case with the line end trimmed, and a character outside the hex digits makes the
    // whole id invalid.
    const Case cases[] = {
        {"upper-case 16 digits and a line end", "0123456789ABCDEF\n", "0123456789ABCDEF"},
        {"32 lower-case digits", "00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeeff"},
        {"15 digits", "0123456789abcde", nullptr},
        {"a dash", "01234567-89abcdef", nullptr},
        {"empty, as a full disk leaves it", "", nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        write_text(folder.path / "id.txt", row.content);
        const std::string id = opts::client_id_in(folder.path);
        if (row.kept != nullptr) {
            EXPECT_EQ(id, row.kept);
        } else {
            // A new id has 32 lower-case hex digits, which is 128 bits, so it passes the same
            // check when it is read the next time.
            EXPECT_EQ(id.size(), 32u);
            EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
            EXPECT_EQ(telemetry_test::read_text(folder.path / "id.txt"), id);  // no line end
            // The second call must find the stored id; making another one would turn the same
            // installation into a new client at each start.
            EXPECT_EQ(opts::client_id_in(folder.path), id);
        }
    }
}

TEST(OptionsTest, AClientIdLinkIsReplacedNeverWrittenThrough) {
    TempFolder folder;
    const auto target = folder.path / "someone-elses-file";
    write_text(target, "keep me");
    std::filesystem::create_symlink(target, folder.path / "id.txt");
    // The linked file's text is no valid id, so a new one has to be written, which is the moment
    // when a write could go through the link.
    const std::string id = opts::client_id_in(folder.path);
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(telemetry_test::read_text(target), "keep me");
    // The link was replaced by a regular file, as happens when a finished file is renamed over it;
    // the target keeps its text.
    EXPECT_FALSE(std::filesystem::is_symlink(folder.path / "id.txt"));
    EXPECT_EQ(telemetry_test::read_text(folder.path / "id.txt"), id);

    // A link to a valid id is not taken as ours either.
    TempFolder other;
    // The target holds a valid id, so the empty result can come from the link alone.
    // stored_client_id is asked here because it reports what is stored, where client_id_in would
    // go on to make a new id.
    write_text(other.path / "real.txt", "00112233445566778899aabbccddeeff");
    std::filesystem::create_symlink(other.path / "real.txt", other.path / "id.txt");
    EXPECT_EQ(opts::stored_client_id(other.path), std::nullopt);
}

TEST(OptionsTest, InstallAgeBuckets) {
    // Ages are in seconds, and each bucket begins exactly at its bound: 86400 is one day, 604800
    // seven days, 2592000 thirty days. One second less still belongs to the bucket before. A
    // negative age, from a clock set back, counts as d0.
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "d0"},         {86399, "d0"},         {86400, "d1_6"},       {604799, "d1_6"},
        {604800, "d7_29"}, {2591999, "d7_29"},    {2592000, "d30_plus"},
    };
    for (const auto& [age, bucket] : cases) {
        SCOPED_TRACE(age);
        EXPECT_EQ(opts::install_age_bucket(age), bucket);
    }
    TempFolder folder;
    write_text(folder.path / "id.txt", "x");
    const auto now = std::chrono::system_clock::now();
    // The age is taken from the time of the id file, not from its content, which is no valid id
    // here. Moving "now" ahead by 8 days spares the test from changing the file's time.
    EXPECT_EQ(opts::install_age(folder.path / "id.txt", now + std::chrono::hours(24 * 8)), "d7_29");
    EXPECT_EQ(opts::install_age(folder.path / "id.txt", now - std::chrono::hours(1)), "d0");  // in the future
    // Without an id file the installation counts as brand new.
    EXPECT_EQ(opts::install_age(folder.path / "missing.txt", now), "d0");
}
