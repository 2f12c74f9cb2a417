// The usage-statistics service.
// Sections: wait events and state · creation · worker · collection · consent, flush and
// shutdown · status · counting · the process-wide service
#include "zandrel_vocrest_telemetry/telemetry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <system_error>

#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_telemetry/breadcrumb.h"
#include "zandrel_vocrest_telemetry/system.h"

namespace zandrel_vocrest_telemetry {

namespace fs = std::filesystem;
namespace numeric = zandrel_vocrest_math::numeric;
using contract::Value;

namespace {

// 25 characters long, so on Linux `set_thread_name` shortens it to "Zandrel Vocrest".
constexpr std::string_view worker_name = "Zandrel Vocrest telemetry";
// A time so far in the past that `now - never` exceeds the activity window and the breadcrumb
// interval, so a first comparison needs no separate "not yet" flag.
constexpr double never = -1e9;
// The most active time one clock step can add. If the worker stalls or the machine sleeps for 30
// seconds, the step counts as 5.
constexpr double max_tick_seconds = 5.0;
constexpr double activity_window_seconds = 60.0;
constexpr double breadcrumb_interval_seconds = 1.0;
// Upper bound for the events of a regular collection, including the opening, crash and heartbeat
// events. `final_rows` bounds the feature and failure rows alone.
constexpr std::size_t body_events = 25;
constexpr std::size_t final_rows = 50;
constexpr auto flush_wait = std::chrono::seconds(15);
constexpr auto drain_wait = std::chrono::milliseconds(600);
constexpr auto stop_wait = std::chrono::milliseconds(200);
constexpr auto stop_poll = std::chrono::milliseconds(5);

/// A flag under a mutex with a condition variable: `wait` returns as soon as it is set (or
/// the time runs out), telling whether it was, and clears it.
class WaitEvent {
public:
    void signal() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a held
        // mutex.
        changed_.notify_all();
    }
    // Clears a signal left over from an earlier request whose waiter had already timed out.
    // Without it the next `wait` would return at once for the old answer.
    void reset() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    bool wait(std::chrono::nanoseconds limit) {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and also a signal given before the wait began,
        // which is not lost because `set_` keeps it.
        const bool was_set = changed_.wait_for(lock, limit, [&] { return set_; });
        set_ = false;
        return was_set;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

std::int64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A system clock set before 1970 gives 0 rather than a negative number.
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

/// The panel of a feature: its text before the first ".".
std::string panel_of(std::string_view feature) { return std::string(feature.substr(0, feature.find('.'))); }

}  // namespace

namespace detail {

// `last` is the previous reading, `active` the total for the closing event, and `active_unsent`
// the part not yet reported by a heartbeat.
struct ActivityClock {
    double last = 0.0;
    double active = 0.0;
    double active_unsent = 0.0;
};

// Once the service is constructed, every field here is read and written under
// `Inner::state_mutex`.
struct State {
    contract::Context context;
    contract::Opening opening;
    std::optional<breadcrumb::CrashReport> crash;
    std::optional<breadcrumb::Breadcrumb> pending_breadcrumb;
    // Time of the latest call per command name, which `count_command` uses to merge quick repeats.
    std::map<std::string, double, std::less<>> last_counted;
    contract::CountMap counts;
    contract::FailureMap failures;
    double last_breadcrumb_write = never;
    ActivityClock clock;
    std::int64_t instances = 0;
    // Counts bodies produced, whether or not they were delivered, and is held against
    // `options.max_bodies`.
    std::uint64_t bodies_made = 0;
    double started = 0.0;
    double last_sent = 0.0;
    double last_activity = never;
    bool context_ready = false;
    // True until the opening event has gone into a collection. While it is true, the first-send
    // delay applies instead of the regular interval.
    bool opening_pending = true;
    bool editor_seen = false;
    bool shut_down = false;
};

/// What the callers and the worker share. Lock order: `context_lock` before `state_mutex`;
/// the wait events' mutexes are leaves; nothing is held while a body is posted.
struct Inner {
    Inner(Options opts, std::string url, fs::path telemetry_folder, bool debug,
          std::shared_ptr<sender::Transport> transport, Permission verdict)
        : options(std::move(opts)),
          sender(std::move(url), telemetry_folder, debug, std::move(transport)),
          permission(verdict),
          folder(std::move(telemetry_folder)) {}

    const Options options;
    // Must stay declared before `folder`. Members are initialised in declaration order, and the
    // constructor passes `telemetry_folder` to the sender before moving it into `folder`.
    sender::Sender sender;
    const Permission permission;
    const fs::path folder;
    WaitEvent wake, flushed, drained;
    std::mutex context_lock;
    mutable std::mutex state_mutex;
    State state;
    std::atomic<std::int32_t> editors_open{0};
    // The user's choice alone. `counting` combines it with the fixed `permission` and is the flag
    // that the counting methods test.
    std::atomic<bool> user_enabled{true};
    std::atomic<bool> counting{false};
    std::atomic<bool> flush_requested{false};
    std::atomic<bool> drain_requested{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> leftovers_sent{false};

    // Has to run after `update_counting`, since it reads the flag set there. Without consent the
    // crash target is cleared.
    void point_crash_record() {
        if (counting.load())
            breadcrumb::set_crash_target(breadcrumb::CrashTarget{folder, options.format});
        else
            breadcrumb::set_crash_target(std::nullopt);
    }

    // `permission` is constant, so a service that was not allowed at creation stays silent
    // whatever the user setting says.
    void update_counting() { counting.store(permission == Permission::allowed && user_enabled.load()); }

    // Called with the state lock held.
    void advance_clock(double now) {
        ActivityClock& clock = state.clock;
        const double step = now - clock.last;
        // Moved forward even when no time is credited, so that an idle stretch is not added later
        // when activity resumes.
        clock.last = now;
        // Time counts as active while an editor is open and the last activity is under 60 seconds
        // old. With activity at 100, a step ending at 159 counts and one ending at 160 does not.
        if (editors_open.load() > 0 && now - state.last_activity < activity_window_seconds) {
            const double counted = numeric::clamp(step, 0.0, max_tick_seconds);
            clock.active += counted;
            clock.active_unsent += counted;
        }
    }

    // Called with the state lock held; writes at most once a second.
    void write_pending_breadcrumb(double now) {
        // A breadcrumb that comes too early stays pending. A newer one may replace it, and the
        // worker's later passes write whichever is there once the second is over.
        if (now - state.last_breadcrumb_write < breadcrumb_interval_seconds) return;
        if (!state.pending_breadcrumb) return;
        const breadcrumb::Breadcrumb crumb = std::move(*state.pending_breadcrumb);
        state.pending_breadcrumb.reset();
        (void)breadcrumb::write_breadcrumb(folder, crumb);  // a lost breadcrumb only blurs a crash report
        // Set even when the write failed, so a folder that cannot be written is tried at most once
        // a second.
        state.last_breadcrumb_write = now;
    }

    // Loads the client id, install age and crash report once, on first need. The worker and
    // `shutdown` can both get here, and `context_lock` makes the second one wait and then find the
    // work done.
    void ensure_context() {
        std::lock_guard context_guard(context_lock);
        {
            std::lock_guard lock(state_mutex);
            if (state.context_ready) return;
        }
        // The file access runs without `state_mutex`, so threads that are counting do not wait for
        // the disk. `options::` still means the namespace although a member has the same name,
        // because a name before `::` is looked up among namespaces and types only.
        std::string client_id = options::client_id_in(folder);
        std::string age = options::install_age(folder / "id.txt", std::chrono::system_clock::now());
        std::optional<breadcrumb::CrashReport> crash = breadcrumb::take_crash(folder);
        std::lock_guard lock(state_mutex);
        state.context.client_id = std::move(client_id);
        state.opening.install_age = std::move(age);
        state.crash = std::move(crash);
        state.context_ready = true;
    }

    std::vector<std::string> collect_bodies(bool final, double now);
    void worker_pass();
    void run_worker();
};

// Turns the gathered state into request bodies and resets what it took. The lock is held
// throughout, so no count can slip in between taking the maps and putting the leftovers back.
// `ensure_context` must have run before, or the bodies would lack the client id.
std::vector<std::string> Inner::collect_bodies(bool final, double now) {
    std::lock_guard lock(state_mutex);
    // Checked again under the lock, because the user may have withdrawn consent since the caller
    // looked.
    if (!counting.load()) return {};
    std::vector<Value> events;
    if (state.opening_pending) {
        events.push_back(contract::app_open_event(state.opening));
        state.opening_pending = false;
    }
    if (state.crash) {
        events.push_back(contract::app_crash_event(*state.crash));
        state.crash.reset();
    }
    // Added to each collection, even with no active time. The value is in milliseconds, so 12.5
    // active seconds are reported as 12500.
    events.push_back(contract::heartbeat_event(numeric::round_to<std::int64_t>(state.clock.active_unsent * 1000.0)));
    state.clock.active_unsent = 0.0;
    std::size_t budget = 0;
    if (final) {
        const double open = std::max(now - state.started, 0.0);
        // Both values are whole seconds, unlike the heartbeat's milliseconds. `active` covers the
        // entire run, including time already sent in heartbeats.
        events.push_back(contract::app_close_event(numeric::round_to<std::int64_t>(open),
                                                   numeric::round_to<std::int64_t>(state.clock.active)));
        budget = final_rows;
    } else {
        // Rows get what the fixed events leave free. An opening and a heartbeat leave 25 - 2 = 23
        // rows, and a crash event as well leaves 22.
        budget = events.size() < body_events ? body_events - events.size() : 0;
    }

    contract::CountMap counts = std::move(state.counts);
    contract::FailureMap failures = std::move(state.failures);
    // A moved-from map has an unspecified content, so it is cleared explicitly before new counts
    // go in.
    state.counts.clear();
    state.failures.clear();
    contract::CountMap count_leftover;
    contract::FailureMap failure_leftover;
    std::vector<Value> feature_rows = contract::feature_rows(counts, budget, count_leftover);
    // Features are served first and failures get the rest. With a budget of 23 and 20 feature
    // rows, 3 failure rows fit.
    const std::size_t failure_budget = budget - std::min(budget, feature_rows.size());
    std::vector<Value> failure_rows = contract::failure_rows(failures, failure_budget, failure_leftover);
    // What did not fit waits for the next collection. After the final one there is no next, so the
    // leftovers are dropped.
    if (!final) {
        state.counts = std::move(count_leftover);
        state.failures = std::move(failure_leftover);
    }
    for (Value& row : feature_rows) events.push_back(std::move(row));
    for (Value& row : failure_rows) events.push_back(std::move(row));

    std::vector<std::string> bodies = contract::make_bodies(state.context, events, contract::now_micros());
    // The comparison keeps the unsigned subtraction from wrapping once the limit is reached. With
    // a limit of 10 and 9 made, the room is 1 and a second body is cut off.
    const std::uint64_t room = options.max_bodies > state.bodies_made ? options.max_bodies - state.bodies_made : 0;
    if (bodies.size() > room) bodies.resize(static_cast<std::size_t>(room));
    state.bodies_made += bodies.size();
    state.last_sent = now;
    return bodies;
}

// One round of the worker: a drain request is served alone, otherwise the clock advances, a
// pending breadcrumb is written and a report is sent if one is due.
void Inner::worker_pass() {
    // `exchange` reads and clears the request in one step, so a request made right afterwards is
    // kept for the next pass.
    if (drain_requested.exchange(false)) {
        sender.drain_own_spool();
        drained.signal();
        return;
    }
    const bool flush = flush_requested.exchange(false);
    if (counting.load()) {
        // Marked as done before sending, so leftovers are tried once per service, on the first
        // pass with counting on.
        if (!leftovers_sent.exchange(true)) sender.send_leftovers();
        const double now = system::steady_seconds();
        bool due = false;
        {
            // The block ends before `ensure_context` and `collect_bodies`, which take this
            // non-recursive mutex themselves.
            std::lock_guard lock(state_mutex);
            advance_clock(now);
            write_pending_breadcrumb(now);
            // A flush ignores the delays and intervals. The body limit still holds, because
            // `collect_bodies` cuts off what exceeds it.
            if (flush) {
                due = true;
            } else if (state.bodies_made < options.max_bodies) {
                // The opening waits for the first-send delay, measured from the start. Later
                // reports need a full interval since the last one and something to tell: a second
                // of unsent activity or at least one count.
                if (state.opening_pending)
                    due = now - state.started >= options.first_send_delay_seconds;
                else
                    due = now - state.last_sent >= options.send_interval_seconds &&
                          (state.clock.active_unsent >= 1.0 || !state.counts.empty());
            }
        }
        if (due) {
            ensure_context();
            for (const std::string& body : collect_bodies(false, now)) sender.post_or_spool(body);
        }
    }
    // Signalled even when counting is off, so that `flush_now` does not sit out its whole time
    // limit.
    if (flush) flushed.signal();
}

void Inner::run_worker() {
    system::set_thread_name(worker_name);
    while (!stop.load()) {
        // Wakes at least about once a second, which keeps the clock steps well under
        // `max_tick_seconds`, and sooner when signalled.
        wake.wait(std::chrono::seconds(1));
        // `shutdown` sets `stop` and then signals, so this check ends the loop without another
        // pass.
        if (stop.load()) break;
        // Caught per pass, so one failed report does not end the thread.
        try {
            worker_pass();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "zandrel-vocrest: usage statistics: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "zandrel-vocrest: usage statistics: unexpected failure\n");
        }
    }
}

}  // namespace detail

// ---- creation ---------------------------------------------------------------

struct Telemetry::Worker {
    // Must be joined or detached before this object goes away, since destroying a joinable
    // `std::thread` terminates the process. `shutdown` does one or the other.
    std::thread thread;
    std::atomic<bool> ended{false};
};

Telemetry::Telemetry(std::shared_ptr<detail::Inner> inner) : inner_(std::move(inner)) {}

std::shared_ptr<Telemetry> Telemetry::create(Options options) {
    return with_transport(std::move(options), std::make_shared<sender::HttpTransport>());
}

std::shared_ptr<Telemetry> Telemetry::with_transport(Options options, std::shared_ptr<sender::Transport> transport) {
    Permission permission = options::permission_from_environment(options.telemetry_setting, options.tool_process);
    // Without a preferences file the user setting starts as enabled.
    const bool enabled = options.preferences_file ? options::read_send_usage_statistics(*options.preferences_file) : true;
    const bool debug = options::debug_from_environment(options.telemetry_setting);
    const std::string url = sender::endpoint_url(options.url_override, sender::build_endpoint());
    // With no address to send to, an otherwise allowed service is turned into `Permission::build`,
    // so it neither counts nor starts a worker.
    if (permission == Permission::allowed && url.empty()) permission = Permission::build;
    const fs::path folder = options.folder / "telemetry";

    const double now = system::steady_seconds();
    // `options` is moved from here on, so the lines below read `inner->options`.
    auto inner = std::make_shared<detail::Inner>(std::move(options), url, folder, debug, std::move(transport), permission);
    detail::State& state = inner->state;
    // No lock is needed yet, because no other thread knows `inner` before the worker starts.
    state.started = now;
    state.last_sent = now;
    state.clock.last = now;
    state.context.app_version = inner->options.version;
    state.context.format = std::string(options::known_format(inner->options.format));
    state.context.session_id = unix_seconds_now();
    state.context.debug = debug;
    state.opening.format = std::string(options::known_format(inner->options.format));
    inner->user_enabled.store(enabled);
    inner->update_counting();
    inner->point_crash_record();

    std::shared_ptr<Telemetry> service(new Telemetry(std::move(inner)));
    if (permission == Permission::allowed) service->start_worker();
    return service;
}

void Telemetry::start_worker() {
    auto worker = std::make_shared<Worker>();
    std::shared_ptr<detail::Inner> inner = inner_;
    try {
        // The thread holds its own references to `inner` and `worker`, so both outlive the service
        // if `shutdown` has to detach it.
        worker->thread = std::thread([inner, worker] {
            try {
                inner->run_worker();
            } catch (...) {
            }
            worker->ended.store(true);
        });
    } catch (const std::system_error& error) {
        // Without a thread the service only counts; nothing is sent.
        std::fprintf(stderr, "zandrel-vocrest: usage statistics: no worker thread: %s\n", error.what());
        return;
    }
    std::lock_guard lock(worker_mutex_);
    worker_ = std::move(worker);
}

Telemetry::~Telemetry() { shutdown(); }

fs::path Telemetry::telemetry_folder() const { return inner_->folder; }
bool Telemetry::is_enabled() const { return inner_->user_enabled.load(); }
bool Telemetry::is_counting() const { return inner_->counting.load(); }
Permission Telemetry::permission() const { return inner_->permission; }

// ---- consent, flush and shutdown ----------------------------------------------

void Telemetry::set_user_enabled(bool enabled) {
    detail::Inner& inner = *inner_;
    inner.user_enabled.store(enabled);
    // Switching off throws away what was waiting to be reported, so it is not sent if the user
    // switches on again later.
    if (!enabled) {
        std::lock_guard lock(inner.state_mutex);
        inner.state.counts.clear();
        inner.state.failures.clear();
        inner.state.pending_breadcrumb.reset();
        inner.state.clock.active_unsent = 0.0;
    }
    inner.update_counting();
    inner.point_crash_record();
    // Lets the worker notice the change at once instead of at its next timeout.
    inner.wake.signal();
}

void Telemetry::reload_preferences() {
    if (inner_->options.preferences_file) set_user_enabled(options::read_send_usage_statistics(*inner_->options.preferences_file));
}

// Asks the worker for a report and blocks for up to 15 seconds. It returns at once when there is
// no worker or counting is off.
void Telemetry::flush_now() {
    {
        std::lock_guard lock(worker_mutex_);
        if (!worker_) return;
    }
    detail::Inner& inner = *inner_;
    if (!inner.counting.load()) return;
    // Reset, request, wake, in this order. A reset after the request could erase the worker's
    // answer and leave the caller waiting for the full limit.
    inner.flushed.reset();
    inner.flush_requested.store(true);
    inner.wake.signal();
    inner.flushed.wait(flush_wait);
}

// Makes the last report, gives the worker a short time to send it and then ends the thread. The
// waits add up to about 0.8 seconds at most, 600 ms for the drain and 200 ms for the thread.
void Telemetry::shutdown() {
    detail::Inner& inner = *inner_;
    {
        std::lock_guard lock(inner.state_mutex);
        // A second call returns here, which lets the destructor call `shutdown` after an explicit
        // one.
        if (inner.state.shut_down) return;
        inner.state.shut_down = true;
    }
    breadcrumb::set_crash_target(std::nullopt);
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard lock(worker_mutex_);
        // Taken out under the lock, so a later `flush_now` finds no worker and returns.
        worker = std::move(worker_);
        worker_.reset();
    }

    if (inner.counting.load()) {
        const double now = system::steady_seconds();
        bool worth_reporting = false;
        {
            std::lock_guard lock(inner.state_mutex);
            inner.advance_clock(now);
            // A brief run without an editor or an earlier body leaves no report. An open editor at
            // any time, one body made or a run as long as the first-send delay is enough.
            worth_reporting = inner.state.editor_seen || inner.state.bodies_made > 0 ||
                              std::max(now - inner.state.started, 0.0) >= inner.options.first_send_delay_seconds;
        }
        if (worth_reporting) {
            try {
                inner.ensure_context();
                // Spooled rather than posted, so this thread does not wait for the network. The
                // worker is then asked to send the spool.
                inner.sender.spool(inner.collect_bodies(true, now));
            } catch (...) {
                // A report that cannot be made is dropped; shutting down goes on.
            }
            if (worker) {
                inner.drained.reset();
                inner.drain_requested.store(true);
                inner.wake.signal();
                inner.drained.wait(drain_wait);
            }
        }
    }

    inner.stop.store(true);
    inner.wake.signal();
    if (!worker) return;
    // `std::thread` has no join with a time limit, so `ended` is polled every 5 ms until the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + stop_wait;
    while (!worker->ended.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(stop_poll);
    // A worker still posting keeps running on its own until it sees `stop`.
    if (worker->ended.load())
        worker->thread.join();
    else
        worker->thread.detach();
}

// ---- status -----------------------------------------------------------------

Value Telemetry::status() const {
    const detail::Inner& inner = *inner_;
    std::string client_id;
    std::size_t waiting = 0;
    bool ready = false;
    {
        std::lock_guard lock(inner.state_mutex);
        ready = inner.state.context_ready;
        if (ready) client_id = inner.state.context.client_id;
        // Counts distinct entries, not uses. A feature used five times adds 1, and a first failure
        // of an unused feature adds 2, one in each map.
        waiting = inner.state.counts.size() + inner.state.failures.size();
    }
    // Before the context is loaded, the id is looked up in the folder without holding the lock. If
    // none is stored, an empty text is reported.
    if (!ready) client_id = options::stored_client_id(inner.folder).value_or(std::string());
    const sender::SendStatus sent = inner.sender.status();
    return Value::object({{"clientId", Value(client_id)},
                          {"counting", Value(inner.counting.load())},
                          {"enabled", Value(inner.user_enabled.load())},
                          {"failed", Value(sent.failed)},
                          {"lastProblem", Value(sent.last_problem)},
                          {"permission", Value(std::string(options::permission_text(inner.permission)))},
                          {"posted", Value(sent.posted)},
                          {"waiting", Value(static_cast<std::uint64_t>(waiting))}});
}

// ---- counting ---------------------------------------------------------------

void Telemetry::instance_created(std::string_view host_name) {
    std::lock_guard lock(inner_->state_mutex);
    detail::State& state = inner_->state;
    // The first instance names the host, as long as the opening event has not been collected.
    // Later instances leave it alone while one exists.
    if (state.instances == 0 && state.opening_pending) state.opening.host = system::host_description_for(host_name);
    ++state.instances;
}

void Telemetry::instance_destroyed() {
    std::lock_guard lock(inner_->state_mutex);
    // Stops at 0, so an unmatched call cannot make the count negative.
    if (inner_->state.instances > 0) --inner_->state.instances;
}

void Telemetry::editor_opened() {
    inner_->editors_open.fetch_add(1);
    std::lock_guard lock(inner_->state_mutex);
    inner_->state.editor_seen = true;
}

void Telemetry::editor_closed() {
    std::int32_t open = inner_->editors_open.load();
    // A plain decrement could go below 0 on an unmatched close. When the exchange fails, `open` is
    // reloaded and tested again.
    while (open > 0 && !inner_->editors_open.compare_exchange_weak(open, open - 1)) {
    }
}

void Telemetry::activity() {
    if (!inner_->counting.load()) return;
    const double now = system::steady_seconds();
    std::lock_guard lock(inner_->state_mutex);
    inner_->state.last_activity = now;
}

void Telemetry::count(std::string_view category, std::string_view feature) {
    if (!inner_->counting.load()) return;
    // Names are cleaned before the lock is taken, and an entry is dropped if either name comes out
    // empty.
    const std::string clean_category = contract::clean_name(category);
    const std::string clean_feature = contract::clean_name(feature);
    if (clean_category.empty() || clean_feature.empty()) return;
    const double now = system::steady_seconds();
    std::lock_guard lock(inner_->state_mutex);
    detail::State& state = inner_->state;
    ++state.counts[{clean_category, clean_feature}].uses;
    // Replaces a breadcrumb not yet written, so the latest feature wins. For "mixer.gain" the
    // panel is "mixer"; a name without a dot is its own panel.
    state.pending_breadcrumb = breadcrumb::Breadcrumb{clean_feature, clean_category, panel_of(clean_feature)};
    inner_->write_pending_breadcrumb(now);
}

void Telemetry::count_known(std::string_view category, std::string_view name) { count(category, known_name(name)); }

void Telemetry::count_command(std::string_view name) {
    if (!inner_->counting.load()) return;
    const std::string feature = known_name(name);
    const double now = system::steady_seconds();
    std::lock_guard lock(inner_->state_mutex);
    detail::State& state = inner_->state;
    // Set before the repeat check, so a merged repeat still counts as activity.
    state.last_activity = now;
    auto [entry, added] = state.last_counted.try_emplace(feature, never);
    const double previous = entry->second;
    // Updated for repeats too, so the window runs from the latest call. With a window of 2
    // seconds, calls at 0, 1.5 and 3 count once, because each is 1.5 after the one before.
    entry->second = now;
    if (now - previous < inner_->options.repeat_window_seconds) return;
    ++state.counts[{"command", feature}].uses;
    state.pending_breadcrumb = breadcrumb::Breadcrumb{feature, "command", panel_of(feature)};
    inner_->write_pending_breadcrumb(now);
}

void Telemetry::count_failure(std::string_view category, std::string_view feature, ErrorKind kind) {
    if (!inner_->counting.load()) return;
    std::string clean_category = contract::clean_name(category);
    std::string clean_feature = contract::clean_name(feature);
    if (clean_category.empty() || clean_feature.empty()) return;
    std::lock_guard lock(inner_->state_mutex);
    detail::State& state = inner_->state;
    contract::Counts& counts = state.counts[{clean_category, clean_feature}];
    ++counts.errors;
    // Keeps uses from falling below errors. A failure with no recorded use gives 1 use and 1
    // error, while 5 uses and 2 errors stay as they are.
    counts.uses = std::max(counts.uses, counts.errors);
    ++state.failures[{std::move(clean_category), std::move(clean_feature), kind}];
}

void Telemetry::count_known_failure(std::string_view category, std::string_view name, ErrorKind kind) {
    count_failure(category, known_name(name), kind);
}

void Telemetry::count_command_failure(std::string_view name, ErrorKind kind) {
    count_failure("command", known_name(name), kind);
}

// Limits reported names to the configured list and gives "other" for the rest. The result is not
// empty, so `count_command` needs no check for that.
std::string Telemetry::known_name(std::string_view name) const {
    const std::vector<std::string>& known = inner_->options.known_names;
    if (std::find(known.begin(), known.end(), name) == known.end()) return "other";
    std::string clean = contract::clean_name(name);
    return clean.empty() ? "other" : clean;
}

// ---- the process-wide service -------------------------------------------------

namespace {

struct SharedCell {
    std::mutex mutex;
    // Weak, so the front ends' handles alone decide how long the service lives. When the last one
    // goes, the service shuts down and a later `shared_with` creates a new one.
    std::weak_ptr<Telemetry> service;
};

// Never destroyed: front ends may drop their handles while static destructors run.
SharedCell& shared_cell() {
    static SharedCell* cell = new SharedCell();
    return *cell;
}

}  // namespace

std::shared_ptr<Telemetry> shared_in(fs::path folder, std::optional<fs::path> preferences_file, std::string version,
                                     zandrel_vocrest_math::front_end::FrontEnd format,
                                     std::vector<std::string> known_names) {
    return shared_with(Options::from_environment(std::move(folder), std::move(preferences_file), std::move(version),
                                                 format, std::move(known_names)));
}

std::shared_ptr<Telemetry> shared_with(Options options) {
    SharedCell& cell = shared_cell();
    // Held while the service is created, so two front ends starting together get the same one.
    std::lock_guard lock(cell.mutex);
    // A live service is returned as it is, and the options passed in are then ignored.
    if (std::shared_ptr<Telemetry> live = cell.service.lock()) return live;
    breadcrumb::install_panic_hook();
    std::shared_ptr<Telemetry> service = Telemetry::create(std::move(options));
    cell.service = service;
    return service;
}

// Returns null when no service has been created or the last handle is gone.
std::shared_ptr<Telemetry> current() {
    SharedCell& cell = shared_cell();
    std::lock_guard lock(cell.mutex);
    return cell.service.lock();
}

}  // namespace zandrel_vocrest_telemetry
