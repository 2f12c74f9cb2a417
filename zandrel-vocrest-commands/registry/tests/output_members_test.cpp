// Every file a command writes goes through the command table's output check: each argument
// member that names one is marked in its record, the table checks each marked member before the
// body runs, and a command that writes a file through a member it does not mark is found.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "zandrel_vocrest_model/audio_buffer.h"
#include "zandrel_vocrest_testing/temp_folder.h"

namespace {

using namespace fixtures;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys of the string members of a command's arguments, by its schema.
std::vector<std::string> string_members(const CommandSpec& spec) {
    std::vector<std::string> keys;
    const Value schema = spec.schema();
    const Value* properties = schema.find("properties");
    if (properties == nullptr || !properties->is_object()) return keys;
    for (const auto& property : properties->as_object()) {
        const Value* type = property.value.find("type");
        bool text = type != nullptr && type->is_string() && type->as_string() == "string";
        if (type != nullptr && type->is_array())
            for (const Value& one : type->as_array()) text = text || (one.is_string() && one.as_string() == "string");
        if (text) keys.push_back(property.key);
    }
    return keys;
}

// The marked members of a command with their kinds: each string member tried alone.
std::vector<zandrel_vocrest_json::OutputMember> marked_members(const CommandSpec& spec) {
    std::vector<zandrel_vocrest_json::OutputMember> marked;
    if (spec.outputs == nullptr) return marked;
    for (const std::string& key : string_members(spec))
        for (auto& member : spec.outputs(Value::object({{key, Value("probe")}}))) marked.push_back(std::move(member));
    return marked;
}

// A project in a scratch folder: its source's recording stored as "audio/take.wav" (decoded in
// the session, so that renders run), the recording's sidecar beside it, the project file, and a
// symbolic link to each.
class OutputMembersTest : public ::testing::Test {
protected:
    OutputMembersTest() {
        const std::uint32_t id = add_source(session, {note(1, 0, 2400, 6900.0f)});
        auto& source = session.document.sources.back();
        source.path = "audio/take.wav";
        source.length = 4800;
        session.document.tracks.mut(session.document.tracks.size() - 1).clips.back().length = 4800;
        session.audio[id] = std::make_shared<zandrel_vocrest_model::AudioBuffer>(
            zandrel_vocrest_model::AudioBuffer::silent(48000, 1, 4800));
        fs::create_directories(folder / "audio");
        std::ofstream(folder / "audio" / "take.wav") << "the recording";
        std::ofstream(folder / "audio" / "take.wav.zandrel-vocrest-analysis") << "its analysis";
        std::ofstream(folder / "p.zandrel-vocrest") << "the project";
        session.project_path = (folder / "p.zandrel-vocrest").string();
        fs::create_symlink(folder / "audio" / "take.wav", folder / "recording-link");
        fs::create_symlink("audio/take.wav.zandrel-vocrest-analysis", folder / "sidecar-link");
        fs::create_symlink("p.zandrel-vocrest", folder / "project-link");
    }

    bool own_files_unchanged() const {
        return read_file(folder / "audio" / "take.wav") == "the recording" &&
               read_file(folder / "audio" / "take.wav.zandrel-vocrest-analysis") == "its analysis" &&
               read_file(folder / "p.zandrel-vocrest") == "the project";
    }

    zandrel_vocrest_testing::TempFolder scratch{"zv-output-members"};
    fs::path folder = scratch.path;
    Session session = Session::make(48000);
};

TEST_F(OutputMembersTest, EveryMarkedMemberOfEveryCommandRefusesTheProjectsOwnFilesAndLinksToThem) {
    struct Target {
        const char* name;
        const char* refusal;
        const char* kind_allowed;   // the kind of file that may be written there (its own kind)
    } targets[] = {
        {"audio/take.wav", "is the source recording of the project", ""},
        {"recording-link", "is the source recording of the project", ""},
        {"audio/take.wav.zandrel-vocrest-analysis", "is the analysis sidecar", "sidecar"},
        {"sidecar-link", "is the analysis sidecar", "sidecar"},
        {"p.zandrel-vocrest", "is the project file", "project"},
        {"project-link", "is the project file", "project"},
    };
    std::set<std::string> checked;
    for (const CommandSpec& spec : registry::registry()) {
        for (const auto& member : marked_members(spec)) {
            for (const Target& target : targets) {
                if (member.kind == target.kind_allowed) continue;
                SCOPED_TRACE(std::string(spec.name) + " " + std::string(member.key) + " " + target.name);
                const std::string path = (folder / target.name).string();
                const Value args = Value::object({{std::string(member.key), Value(path)}});
                auto result = registry::execute(session, spec.name, args);
                ASSERT_FALSE(result);
                EXPECT_NE(result.error().text().find(path + ": " + target.refusal), std::string::npos)
                    << result.error().text();
                ASSERT_TRUE(own_files_unchanged());
            }
            checked.insert(std::string(spec.name));
        }
    }
    // The writers are all reached (a record that stops marking its member drops out here).
    for (const char* name : {"render", "export.audio", "export.midi", "export.tempo_map", "export.notes",
                             "export.curves", "export.lead_sheet", "file.save", "source.save_assignment",
                             "scale.save_scl", "scale.save_kbm", "scale.save_file", "ara.export_sources"})
        EXPECT_TRUE(checked.contains(name)) << name;
}

// Every command is run with each of its text members in turn naming a file in an empty folder of
// its own (the other members left out): a file that appears there must be one a marked member named
// (or inside a folder one named). A command that writes a file through a member it does not mark
// shows up here, whatever it calls the member.
TEST_F(OutputMembersTest, NoCommandWritesAFileThroughAMemberItDoesNotMark) {
    const fs::path probes = folder / "probes";
    // The user's own folders are the test's for its length: what a command keeps there (its
    // state, not a file a member names) stays out of the user's home.
    const fs::path home = folder / "home";
    fs::create_directories(home);
    struct Variable {
        const char* name;
        std::optional<std::string> before;
    } variables[] = {{"HOME", {}}, {"XDG_RUNTIME_DIR", {}}, {"XDG_CONFIG_HOME", {}}};
    for (auto& variable : variables) {
        if (const char* value = std::getenv(variable.name)) variable.before = value;
        ::setenv(variable.name, home.c_str(), 1);
    }
    struct Restore {
        Variable* begin;
        Variable* end;
        ~Restore() {
            for (Variable* v = begin; v != end; ++v)
                v->before ? (void)::setenv(v->name, v->before->c_str(), 1) : (void)::unsetenv(v->name);
        }
    } restore{std::begin(variables), std::end(variables)};
    std::vector<std::string> unmarked_writes;
    std::set<std::string> writers_seen;
    for (const CommandSpec& spec : registry::registry()) {
        for (const std::string& key : string_members(spec)) {
            fs::remove_all(probes);
            fs::create_directories(probes);
            const Value args = Value::object({{key, Value((probes / ("probe-" + key)).string())}});
            std::vector<fs::path> allowed;
            if (spec.outputs != nullptr)
                for (const auto& member : spec.outputs(args)) allowed.emplace_back(member.path);
            Session copy = Session::make(48000);
            copy.document = session.document;
            copy.audio = session.audio;
            copy.project_path = session.project_path;
            (void)registry::execute(copy, spec.name, args);
            for (const auto& entry : fs::recursive_directory_iterator(probes)) {
                if (!entry.is_regular_file()) continue;
                writers_seen.insert(std::string(spec.name));
                bool marked = false;
                for (const fs::path& named : allowed)
                    marked = marked || entry.path() == named || entry.path().string().starts_with(named.string() + "/");
                if (!marked)
                    unmarked_writes.push_back(std::string(spec.name) + " wrote " + entry.path().filename().string() +
                                              " through `" + key + "`");
            }
        }
    }
    EXPECT_TRUE(unmarked_writes.empty()) << ::testing::PrintToString(unmarked_writes);
    // The probe reaches the writers of each family: a probe that wrote nothing would prove nothing.
    for (const char* name : {"render", "export.midi", "file.save", "source.save_assignment", "scale.save_scl"})
        EXPECT_TRUE(writers_seen.contains(name)) << name;
}

}  // namespace
