// A headless owner of a session for the tests of remote control (never installed): it keeps
// one session behind a mutex, serves it, prints "serving pid {} port {}" on standard output
// and stops serving when its standard input closes.
//   zandrel_vocrest_instance_owner [--kind KIND] [--idle-ms N]
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "zandrel_vocrest_commands/instance_server.h"

#if ZANDREL_VOCREST_OWNER_SESSION
#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_commands/session.h"
#endif

namespace instance = zandrel_vocrest_commands::instance;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_commands::CmdError;
using zandrel_vocrest_commands::CmdResult;

namespace {

#if ZANDREL_VOCREST_OWNER_SESSION
struct Owner {
    std::mutex lock;
    zandrel_vocrest_commands::Session session = zandrel_vocrest_commands::Session::make(48000);

    CmdResult<Value> run(const std::string& command, Value args) {
        std::lock_guard<std::mutex> guard(lock);
        return zandrel_vocrest_commands::registry::execute(session, command, std::move(args));
    }
};
#else
// Without the command session in this build: two commands that behave like those of a new
// session.
struct Owner {
    std::mutex lock;
    Value history = Value::array();

    CmdResult<Value> run(const std::string& command, Value) {
        std::lock_guard<std::mutex> guard(lock);
        if (command == "edit.history") return history;
        if (command == "edit.undo") return zandrel_vocrest_commands::cmd_fail(CmdError::nothing_to_undo());
        return zandrel_vocrest_commands::cmd_fail(CmdError::unknown_command(command));
    }
};
#endif

}  // namespace

int main(int argc, char** argv) {
    instance::FrontEnd kind = instance::FrontEnd::standalone;
    instance::Timeouts timeouts;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--kind") {
            const auto named = zandrel_vocrest_math::front_end::parse(argv[i + 1]);
            if (!named) {
                std::fprintf(stderr, "unknown kind %s\n", argv[i + 1]);
                return 2;
            }
            kind = *named;
        } else if (option == "--idle-ms") {
            timeouts.idle = std::chrono::milliseconds(std::strtol(argv[i + 1], nullptr, 10));
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    Owner owner;
    std::atomic<bool> stopping{false};
    instance::Executor executor{
        [&owner](const std::string& command, Value args) { return owner.run(command, std::move(args)); },
        [&stopping] { return stopping.load(); }};
    auto serving = instance::serve(kind, std::move(executor), timeouts);
    if (!serving) {
        std::fprintf(stderr, "cannot serve: %s\n", serving.error().message.c_str());
        return 1;
    }
    std::printf("serving pid %u port %u\n", static_cast<unsigned>(serving->info().pid),
                static_cast<unsigned>(serving->info().port));
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    stopping = true;
    std::move(*serving).join();
    return 0;
}
