// The answer to one request line of the command server: the token check, then the command
// through the owner's executor. Apart from the connections so that it can be driven alone.
#pragma once

#include <string>
#include <string_view>

#include "zandrel_vocrest_commands/instance_server.h"

namespace zandrel_vocrest_commands::instance::detail {

/// Whether two texts are equal, in time that depends only on their lengths, not on where they
/// differ. Texts of different lengths are never equal.
bool same_secret(std::string_view a, std::string_view b);

/// The reply line {"error": text, "ok": false}.
std::string failure_reply(std::string_view text);

struct Reply {
    std::string line;
    bool authorised = false;  // the request passed the token check
};

/// The reply to one line (without its line feed). The token is checked before the request's
/// value is built: a line without the right token is only read through, so what it costs the
/// owner is bounded by the line itself. A throw of the executor passes through.
Reply answer_line(std::string_view line, const std::string& token, Executor& executor);

}  // namespace zandrel_vocrest_commands::instance::detail
