// Test support of the telemetry tests: a scratch folder, a transport that records what it is
// given, a fake `curl` program, and the HTTP receiver on 127.0.0.1 that records requests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "zandrel_vocrest_telemetry/sender.h"
#include "zandrel_vocrest_testing/local_receiver.h"

namespace telemetry_test {

namespace fs = std::filesystem;

/// A new empty folder under the temporary folder, removed with everything in it at the end.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zandrel-vocrest-telemetry-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Records every post; fails those whose body contains `fail_when` (all when it is empty and
/// `fail_all` is set).
class RecordingTransport final : public zandrel_vocrest_telemetry::sender::Transport {
public:
    zandrel_vocrest_math::Result<void> post(std::string_view url, std::string_view body) override {
        std::lock_guard lock(mutex_);
        urls_.emplace_back(url);
        bodies_.emplace_back(body);
        if (fail_all || (!fail_when.empty() && body.find(fail_when) != std::string_view::npos))
            return zandrel_vocrest_math::fail("refused");
        return zandrel_vocrest_math::ok();
    }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }

    std::atomic<bool> fail_all{false};
    std::string fail_when;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_, bodies_;
};

/// A stand-in for curl: a script that writes its arguments (one per line), the config named
/// after -K and its standard input into `folder`, then prints `err` on standard error and
/// exits with `status`.
inline fs::path write_fake_curl(const fs::path& folder, int status, std::string_view err) {
    const fs::path script = folder / "fake-curl";
    std::ostringstream text;
    text << "#!/bin/sh\n"
         << "out='" << folder.string() << "'\n"
         << ": > \"$out/argv\"\n"
         << "config=\n"
         << "previous=\n"
         << "for arg in \"$@\"; do\n"
         << "  printf '%s\\n' \"$arg\" >> \"$out/argv\"\n"
         << "  if [ \"$previous\" = -K ]; then config=\"$arg\"; fi\n"
         << "  previous=\"$arg\"\n"
         << "done\n"
         << "cat \"$config\" > \"$out/config\"\n"
         << "cat > \"$out/stdin\"\n"
         << "printf '%s' '" << err << "' >&2\n"
         << "exit " << status << "\n";
    write_text(script, text.str());
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

using LocalReceiver = zandrel_vocrest_testing::LocalReceiver;

}  // namespace telemetry_test
