// Test support for the command-line tool: an invocation in-process with its two streams
// captured, the built program as a child process, scratch folders, and whether a command is
// built in this tree.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zandrel_vocrest_cli/cli.h"
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_testing/child_process.h"

namespace cli_fixtures {

namespace fs = std::filesystem;

struct Invocation {
    int status = -1;
    std::string out;
    std::string err;
};

/// `zandrel-vocrest` with these arguments, in this process.
inline Invocation invoke(std::vector<std::string> args) {
    std::ostringstream out, err;
    Invocation result;
    result.status = zandrel_vocrest::run_process({out, err}, args);
    result.out = out.str();
    result.err = err.str();
    return result;
}

/// The built program with these arguments and environment changes.
inline zandrel_vocrest_testing::ChildResult program(
    std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    zandrel_vocrest_testing::ChildRequest request;
    request.program = ZANDREL_VOCREST_CLI;
    request.args = std::move(args);
    request.env = std::move(env);
    return zandrel_vocrest_testing::run_child(request);
}

/// A fresh folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zv-cli-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path_ / name, std::ios::binary) << content;
        return file(name);
    }

private:
    fs::path path_;
};

inline std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

/// False while the command still answers from the list of commands not built yet.
inline bool built(std::string_view command) {
    auto session = zandrel_vocrest_commands::Session::make(48000);
    auto result = zandrel_vocrest_commands::registry::execute(session, command, zandrel_vocrest_json::Value());
    return result || result.error().text().rfind("not built yet: ", 0) != 0;
}

#define ZANDREL_VOCREST_REQUIRE_COMMANDS(...)                                                   \
    for (std::string_view needed : {__VA_ARGS__})                                               \
        if (!cli_fixtures::built(needed)) GTEST_SKIP() << needed << " is not built in this tree"

}  // namespace cli_fixtures
