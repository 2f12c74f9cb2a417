// The wire format of usage statistics: the events of the measurement protocol and their
// parameters, how counted features and failures become rows, how events are packed into
// request bodies, the cleaning of counted names and the failure kind of an error message.
// Everything here is pure: building events and bodies cannot fail.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "zandrel_vocrest_json/value.h"
#include "zandrel_vocrest_telemetry/breadcrumb.h"

namespace zandrel_vocrest_telemetry::contract {

using zandrel_vocrest_json::Value;

/// The kind of a counted failure, in this order.
enum class ErrorKind { io, timeout, invalid_input, plugin_load, render, network, internal };

/// "io", "timeout", "invalid_input", "plugin_load", "render", "network", "internal".
std::string_view kind_text(ErrorKind kind);

/// Who sends: the client id, the program's version, the known format, the session id and
/// whether debug mode marks the events.
struct Context {
    std::string client_id;
    std::string app_version;
    std::string format = "standalone";
    std::int64_t session_id = 0;
    bool debug = false;
};

/// What `app_open` reports.
struct Opening {
    std::string host = "other";
    std::string format = "standalone";
    std::string install_age = "d0";
};

/// Uses and failures of one (category, feature).
struct Counts {
    std::uint64_t uses = 0;
    std::uint64_t errors = 0;
};

using CountKey = std::pair<std::string, std::string>;                  // (category, feature)
using FailureKey = std::tuple<std::string, std::string, ErrorKind>;   // (category, feature, kind)
using CountMap = std::map<CountKey, Counts>;
using FailureMap = std::map<FailureKey, std::uint64_t>;

/// An event: "name" cut to 40 characters; of an object `params` the first 18 members in key
/// order, keys cut to 40 and texts to 100 characters (anything else gives empty params).
Value make_event(std::string_view name, const Value& params);

/// An object from (name, value) pairs; of a repeated name the last one stays.
Value params_of(std::vector<std::pair<std::string, Value>> pairs);

Value app_open_event(const Opening& opening);
Value app_crash_event(const breadcrumb::CrashReport& report);
Value heartbeat_event(std::int64_t milliseconds);
Value app_close_event(std::int64_t open_seconds, std::int64_t active_seconds);
Value feature_event(std::string_view category, std::string_view feature, std::uint64_t uses, std::uint64_t errors);
Value feature_error_event(std::string_view category, std::string_view feature, ErrorKind kind, std::uint64_t count);

/// "feature" events of the entries with the most uses (stable in key order), at most
/// `budget` and never more than 100; the other entries are added into `leftover`.
std::vector<Value> feature_rows(const CountMap& counts, std::size_t budget, CountMap& leftover);

/// "feature_error" events of the entries with the highest counts, at most `budget`; the
/// other entries are added into `leftover`.
std::vector<Value> failure_rows(const FailureMap& failures, std::size_t budget, FailureMap& leftover);

/// The body lines for `events`: the common parameters added to each event, chunks of 25
/// events, at most four bodies (later events are dropped).
std::vector<std::string> make_bodies(const Context& context, const std::vector<Value>& events,
                                     std::int64_t timestamp_micros);

/// The system time in microseconds since 1970; 0 when the clock lies before 1970.
std::int64_t now_micros();

/// The integer "timestamp_micros" of a body line; 0 when the line is not a JSON object or
/// holds no integer there that fits.
std::int64_t timestamp_of(std::string_view line);

/// The text itself (its first 100 characters) when it holds only ASCII letters, digits and
/// the marks "-_:./ +#"; otherwise the empty text.
std::string clean_name(std::string_view text);

/// The failure kind of an error message, by the first of the known phrases it contains
/// (without regard to ASCII case); "internal" when it contains none.
ErrorKind kind_from_message(std::string_view message);

/// Whether the message reports a cancellation ("cancelled" or "canceled", any case).
bool is_cancel(std::string_view message);

}  // namespace zandrel_vocrest_telemetry::contract
