// Opening the product's web pages in the desktop's browser.
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "zandrel_vocrest_ui/prefs_window.h"

extern char** environ;

namespace zandrel_vocrest_ui::prefs {

std::string_view privacy_policy_address() { return ZANDREL_VOCREST_PRIVACY_POLICY_URL; }

bool open_web_page(const std::string& address) {
    // Only a plain web address is handed on: nothing that xdg-open could take for an option or a file.
    const bool web = address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
    if (!web) return false;
    for (const unsigned char c : address)
        if (c <= ' ' || c >= 0x7f) return false;
    static const char program[] = "/usr/bin/xdg-open";
    if (::access(program, X_OK) != 0) return false;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    for (const int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::string arg0 = "xdg-open";
    std::string arg1 = address;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    // The browser may run long after the editor moves on: reap the launcher beside it.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (...) {
        // No thread to reap it: the launcher stays a zombie until the editor exits; the page still opens.
    }
    return true;
}

}  // namespace zandrel_vocrest_ui::prefs
