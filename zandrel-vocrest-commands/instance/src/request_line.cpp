/*
 * Turns one request line into one reply line in stages, each of which can end early with a failure
 * reply: take the token's raw text, compare it, parse the whole line, then hand the command to the
 * executor. Replies made before the token matches carry false, later ones true.
 */
#include "request_line.h"

#include <optional>

#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_json/writer.h"

namespace zandrel_vocrest_commands::instance::detail {

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The differences are OR-ed together and looked at only after the last byte: "ab" against "ad"
    // leaves 0x06.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
    return diff == 0;
}

std::string failure_reply(std::string_view text) {
    return zandrel_vocrest_json::write(Value::object({{"error", Value(std::string(text))}, {"ok", false}}));
}

Reply answer_line(std::string_view line, const std::string& token, Executor& executor) {
    auto given = zandrel_vocrest_json::member_text(line, "token");
    if (!given) return {failure_reply("not JSON: " + given.error().message), false};
    std::optional<std::string> text;
    // Only a token written as a JSON string is parsed; a number, an object or a missing member is
    // answered like a wrong token.
    if (*given && (*given)->starts_with('"')) {
        auto value = zandrel_vocrest_json::parse(**given);
        if (value && value->is_string()) text = value->as_string();
    }
    if (!text || !same_secret(*text, token)) return {failure_reply("wrong token"), false};
    auto parsed = zandrel_vocrest_json::parse(line);
    if (!parsed) return {failure_reply("not JSON: " + parsed.error().message), true};
    const Value& request = *parsed;
    const Value* command = request.find("command");
    if (command == nullptr || !command->is_string()) return {failure_reply("no command"), true};
    const Value* args = request.find("args");
    // A request without "args" runs with an empty object.
    CmdResult<Value> result = executor.run(command->as_string(), args ? *args : Value(zandrel_vocrest_json::Object{}));
    if (!result) return {failure_reply(result.error().text()), true};
    return {zandrel_vocrest_json::write(Value::object({{"ok", true}, {"result", std::move(result).value()}})), true};
}

}  // namespace zandrel_vocrest_commands::instance::detail
