/*
 * Turns counted usage into the JSON bodies that are posted. The event builders gather their
 * parameters with params_of and pass them through make_event, which applies the length and count
 * limits. feature_rows and failure_rows build events from count maps within a budget and hand the
 * rest back for a later report. make_bodies then adds the parameters common to all events and
 * splits the list into single-line bodies. The remaining functions read a body's timestamp back,
 * vet names and sort error messages into kinds; nothing here keeps state between calls.
 */
#include "zandrel_vocrest_telemetry/contract.h"

#include <algorithm>
#include <chrono>

#include "text_util.h"
#include "zandrel_vocrest_json/reader.h"
#include "zandrel_vocrest_math/front_end.h"
#include "zandrel_vocrest_telemetry/json_line.h"

namespace zandrel_vocrest_telemetry::contract {

using zandrel_vocrest_json::Member;
using zandrel_vocrest_json::Object;

namespace {

// Applies to event names and parameter names alike; make_event cuts longer ones.
constexpr std::size_t name_limit = 40;
// Leaves room for the up to seven parameters that make_bodies adds later: 18 + 7 = 25 in one
// event. Whoever adds another common parameter there has to count again here.
constexpr std::size_t param_limit = 18;
// The longest text value of a parameter, and also the longest name that clean_name returns.
constexpr std::size_t text_limit = 100;
constexpr std::size_t events_per_body = 25;
// With 25 events in a body, one call of make_bodies covers at most 100 events.
constexpr std::size_t max_bodies_per_call = 4;
// Caps the feature rows of one report even when the caller's budget is larger.
constexpr std::size_t max_feature_rows = 100;

// What the build runs on, as the statistics name it.
#if defined(__APPLE__)
constexpr std::string_view platform_name = "macos";
constexpr std::string_view operating_system = "Macintosh";
#else
// platform_name fills the "platform" parameter and the "os" user property; operating_system
// appears only in the device block.
constexpr std::string_view platform_name = "linux";
constexpr std::string_view operating_system = "Linux";
#endif
#if defined(__x86_64__)
constexpr std::string_view arch_name = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view arch_name = "aarch64";
#else
constexpr std::string_view arch_name = "other";
#endif

// The text has to be lower case, because kind_from_message lowers the message but not the table.
struct KindRow {
    std::string_view text;
    ErrorKind kind;
};

// The first phrase found decides: "timed out" wins over "no such file", "cannot open" over
// "invalid"; "no " and "bad " end with a space.
constexpr KindRow kind_table[] = {
    {"timed out", ErrorKind::timeout},        {"timeout", ErrorKind::timeout},
    {"os error", ErrorKind::io},              {"no such file", ErrorKind::io},
    {"cannot find", ErrorKind::io},           {"access is denied", ErrorKind::io},
    {"permission denied", ErrorKind::io},     {"failed to read", ErrorKind::io},
    {"failed to write", ErrorKind::io},       {"failed to open", ErrorKind::io},
    {"could not read", ErrorKind::io},        {"could not write", ErrorKind::io},
    {"could not open", ErrorKind::io},        {"cannot open", ErrorKind::io},
    {"hash mismatch", ErrorKind::io},         {"never saved", ErrorKind::io},
    {"scale file", ErrorKind::io},            {"render", ErrorKind::render},
    {"plugin", ErrorKind::plugin_load},       {"network", ErrorKind::network},
    {"connection", ErrorKind::network},       {"invalid", ErrorKind::invalid_input},
    {"unknown", ErrorKind::invalid_input},    {"must be", ErrorKind::invalid_input},
    {"nothing", ErrorKind::invalid_input},    {"no ", ErrorKind::invalid_input},
    {"bad ", ErrorKind::invalid_input},
};

Value text_value(std::string_view text) { return Value(std::string(text)); }

// Adds to what the map already holds for the key; a missing key starts from zero. A leftover map
// can therefore collect from several calls without losing earlier counts.
template <typename Key, typename Amount>
void add_into(std::map<Key, Amount>& into, const Key& key, const Amount& amount) {
    if constexpr (std::is_same_v<Amount, Counts>) {
        Counts& entry = into[key];
        entry.uses += amount.uses;
        entry.errors += amount.errors;
    } else {
        into[key] += amount;
    }
}

// The entries of a map sorted by their count, largest first, stable in key order.
template <typename Key, typename Amount, typename Count>
std::vector<const std::pair<const Key, Amount>*> by_count(const std::map<Key, Amount>& entries, Count count) {
    // Holds pointers into the map, so the map has to outlive the result and keep its entries.
    std::vector<const std::pair<const Key, Amount>*> order;
    order.reserve(entries.size());
    for (const auto& entry : entries) order.push_back(&entry);
    // Equal counts stay in key order, so the same map gives the same rows each time.
    std::stable_sort(order.begin(), order.end(), [&](const auto* a, const auto* b) { return count(*a) > count(*b); });
    return order;
}

}  // namespace

std::string_view kind_text(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::io: return "io";
        case ErrorKind::timeout: return "timeout";
        case ErrorKind::invalid_input: return "invalid_input";
        case ErrorKind::plugin_load: return "plugin_load";
        case ErrorKind::render: return "render";
        case ErrorKind::network: return "network";
        case ErrorKind::internal: return "internal";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn when a new kind lacks its text.
    return "internal";
}

// Only text values are shortened; numbers and other values pass unchanged. Of 20 members the first
// 18 in the object's order are kept. Params that are not an object give an event with empty
// params.
Value make_event(std::string_view name, const Value& params) {
    std::vector<Member> kept;
    if (const Object* members = params.if_object()) {
        for (const Member& member : *members) {
            if (kept.size() == param_limit) break;
            Value value = member.value.is_string() ? text_value(text_util::first_chars(member.value.as_string(), text_limit))
                                                   : member.value;
            kept.push_back(Member{text_util::first_chars(member.key, name_limit), std::move(value)});
        }
    }
    return Value::object({{"name", text_value(text_util::first_chars(name, name_limit))},
                          {"params", Value(Object::from_members(std::move(kept)))}});
}

Value params_of(std::vector<std::pair<std::string, Value>> pairs) {
    std::vector<Member> members;
    members.reserve(pairs.size());
    for (auto& [name, value] : pairs) members.push_back(Member{std::move(name), std::move(value)});
    return Value(Object::from_members(std::move(members)));
}

Value app_open_event(const Opening& opening) {
    std::vector<std::pair<std::string, Value>> pairs{{"install_age", text_value(opening.install_age)}};
    // The host is reported only for plug-in formats, where another application runs the code.
    if (zandrel_vocrest_math::front_end::is_plugin_format(opening.format)) pairs.emplace_back("host", text_value(opening.host));
    return make_event("app_open", params_of(std::move(pairs)));
}

Value app_crash_event(const breadcrumb::CrashReport& report) {
    std::vector<std::pair<std::string, Value>> pairs{{"uses", Value(std::max<std::uint64_t>(report.crashes, 1))}};
    const breadcrumb::Breadcrumb& crumb = report.breadcrumb;
    // Parts of the breadcrumb that are unknown are left out instead of being sent as empty text.
    if (!crumb.last_feature.empty()) pairs.emplace_back("last_feature", text_value(crumb.last_feature));
    if (!crumb.last_category.empty()) pairs.emplace_back("last_category", text_value(crumb.last_category));
    if (!crumb.last_panel.empty()) pairs.emplace_back("last_panel", text_value(crumb.last_panel));
    return make_event("app_crash", params_of(std::move(pairs)));
}

Value heartbeat_event(std::int64_t milliseconds) {
    // A span of zero or less is reported as 1 millisecond, so the event carries a positive
    // engagement time.
    return make_event("app_heartbeat", params_of({{"engagement_time_msec", Value(std::max<std::int64_t>(milliseconds, 1))}}));
}

Value app_close_event(std::int64_t open_seconds, std::int64_t active_seconds) {
    return make_event("app_close", params_of({{"open_seconds", Value(open_seconds)}, {"active_seconds", Value(active_seconds)}}));
}

Value feature_event(std::string_view category, std::string_view feature, std::uint64_t uses, std::uint64_t errors) {
    // Keeps uses at 1 or more and never below errors. A feature with 0 uses and 3 errors is
    // reported as 3 uses, 3 errors; one with 0 and 0 as 1 use, 0 errors.
    const std::uint64_t shown_uses = std::max<std::uint64_t>({uses, errors, 1});
    return make_event("feature", params_of({{"category", text_value(category)},
                                            {"feature", text_value(feature)},
                                            {"uses", Value(shown_uses)},
                                            {"errors", Value(std::min(errors, shown_uses))}}));
}

Value feature_error_event(std::string_view category, std::string_view feature, ErrorKind kind, std::uint64_t count) {
    return make_event("feature_error", params_of({{"category", text_value(category)},
                                                  {"feature", text_value(feature)},
                                                  {"kind", text_value(kind_text(kind))},
                                                  {"uses", Value(std::max<std::uint64_t>(count, 1))}}));
}

// Each entry ends up either in a row or in leftover, the most used ones first. With 120 entries
// and a budget of 150, 100 become rows and 20 go to leftover. leftover must be a different map
// from counts, or the amounts would be added to themselves.
std::vector<Value> feature_rows(const CountMap& counts, std::size_t budget, CountMap& leftover) {
    const std::size_t limit = std::min(budget, max_feature_rows);
    std::vector<Value> rows;
    for (const auto* entry : by_count(counts, [](const auto& e) { return e.second.uses; })) {
        const auto& [key, amount] = *entry;
        if (rows.size() < limit)
            rows.push_back(feature_event(key.first, key.second, amount.uses, amount.errors));
        else
            add_into(leftover, key, amount);
    }
    return rows;
}

// Works like feature_rows but is bounded by the budget alone. With a budget of 2 and counts of 5,
// 3 and 3, the 5 and the first 3 in key order become rows; the other 3 goes to leftover. A budget
// of 0 moves everything there.
std::vector<Value> failure_rows(const FailureMap& failures, std::size_t budget, FailureMap& leftover) {
    std::vector<Value> rows;
    for (const auto* entry : by_count(failures, [](const auto& e) { return e.second; })) {
        const auto& [key, amount] = *entry;
        if (rows.size() < budget)
            rows.push_back(feature_error_event(std::get<0>(key), std::get<1>(key), std::get<2>(key), amount));
        else
            add_into(leftover, key, amount);
    }
    return rows;
}

std::vector<std::string> make_bodies(const Context& context, const std::vector<Value>& events,
                                     std::int64_t timestamp_micros) {
    // Only the first 100 events are taken, so callers have to keep the sum of their row budgets
    // and other events within that. An empty list gives no bodies.
    const std::size_t kept = std::min(events.size(), events_per_body * max_bodies_per_call);
    std::vector<Value> marked;
    marked.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        // Works on a copy, so the caller's events stay unchanged.
        Value event = events[i];
        // Each event needs an object under "params", as make_event builds it.
        Object& params = event["params"].as_object();
        // The common parameters replace any of the same name that the event brought along.
        params.insert_or_assign("app", "zandrel-vocrest");
        params.insert_or_assign("platform", text_value(platform_name));
        params.insert_or_assign("format", text_value(context.format));
        params.insert_or_assign("schema", Value(2));
        params.insert_or_assign("session_id", Value(std::to_string(context.session_id)));
        // A heartbeat keeps the active time it measured; events without one get 1.
        if (!params.contains("engagement_time_msec")) params.insert_or_assign("engagement_time_msec", Value(1));
        if (context.debug) params.insert_or_assign("debug_mode", Value(1));
        marked.push_back(std::move(event));
    }

    // The device and user properties are the same for each body of the call, so they are built
    // once, outside the loop.
    const Value device = Value::object({{"category", "desktop"}, {"operating_system", text_value(operating_system)}});
    const Value user_properties = Value::object({{"app_version", Value::object({{"value", text_value(context.app_version)}})},
                                                 {"arch", Value::object({{"value", text_value(arch_name)}})},
                                                 {"os", Value::object({{"value", text_value(platform_name)}})}});
    std::vector<std::string> bodies;
    // Cuts the list into runs of 25: 60 events give bodies of 25, 25 and 10.
    for (std::size_t start = 0; start < marked.size(); start += events_per_body) {
        const std::size_t end = std::min(marked.size(), start + events_per_body);
        zandrel_vocrest_json::Array chunk(marked.begin() + static_cast<std::ptrdiff_t>(start),
                                          marked.begin() + static_cast<std::ptrdiff_t>(end));
        const Value body = Value::object({{"client_id", text_value(context.client_id)},
                                          {"device", device},
                                          {"events", Value(std::move(chunk))},
                                          {"timestamp_micros", Value(timestamp_micros)},
                                          {"user_properties", user_properties}});
        // The text holds no line feed, so a body can be stored as one line of a spool file and
        // read back by timestamp_of.
        bodies.push_back(json::to_spaced_line(body));
    }
    return bodies;
}

std::int64_t now_micros() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    // A system clock set before 1970 gives 0 instead of a negative stamp.
    return micros < 0 ? 0 : static_cast<std::int64_t>(micros);
}

// Returns 0 when the line is not JSON or has no usable integer stamp. As 0 means the start of
// 1970, such a line looks very old to a check of its age.
std::int64_t timestamp_of(std::string_view line) {
    const auto value = zandrel_vocrest_json::parse(line);
    if (!value) return 0;
    const Value* stamp = value->find("timestamp_micros");
    if (stamp == nullptr) return 0;
    if (const std::int64_t* negative = stamp->if_i64()) return *negative;
    // An unsigned stamp above INT64_MAX does not fit the result and is treated like a missing one.
    if (const std::uint64_t* positive = stamp->if_u64())
        return *positive <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(*positive) : 0;
    return 0;
}

// Rejects a name as a whole instead of repairing it: "low-pass 2" comes back as it is, while
// "Reverb (wet)" gives an empty text because of the parentheses.
std::string clean_name(std::string_view text) {
    constexpr std::string_view marks = "-_:./ +#";
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && marks.find(c) == std::string_view::npos) return {};
    }
    // Every character that got this far is a single ASCII byte, so the cut cannot split one.
    return std::string(text.substr(0, text_limit));
}

// The order of the table decides, not the position in the message: "Plugin timed out" is a
// timeout, because that row comes before "plugin". A message that matches no row is internal.
ErrorKind kind_from_message(std::string_view message) {
    const std::string lowered = text_util::lower_ascii(message);
    for (const KindRow& row : kind_table)
        if (lowered.find(row.text) != std::string::npos) return row.kind;
    return ErrorKind::internal;
}

// Accepts both spellings in any letter case; a bare "cancel" does not count.
bool is_cancel(std::string_view message) {
    const std::string lowered = text_util::lower_ascii(message);
    return lowered.find("cancelled") != std::string::npos || lowered.find("canceled") != std::string::npos;
}

}  // namespace zandrel_vocrest_telemetry::contract
