// The widget gallery and the editor in a real window, for screenshots and the window tests.
//   zandrel-vocrest-ui-gallery [--look dark|light] [--frames N] [--screenshot FILE] [--seconds S]
//                              [--editor] [--rulers] [--project] [--lanes] [--trace] [--until-command]
//                              [--shots DIR] [--until NAME] [--trace-args] [--trace-history] [--strips] [--tabs] [--open PATH] [--height H]
// With --editor it shows the editor on an empty session, with --project on a synthetic one; --trace prints every command a frame
// queues as "command NAME" on standard output (with --trace-args "command NAME ARGS", the
// arguments as JSON), --trace-history "history LABEL..." (the undo history, oldest first) after each frame that changed it; --until-command closes the window after the
// first frame that queued a command. --shots writes DIR/shot-K.png (K from 1) of the frame after
// each frame that ran commands; --until NAME closes the window after the shot of the frame
// after the first that queued the command NAME (without --shots: after that frame). --strips shows the key and chord strips
// above the note canvas without the tempo lane; --tabs keeps several projects in tabs, as the
// standalone does; --height H makes the window H points high; --open PATH opens a project in the first frame (once per PATH). Closing the window asks about unsaved work first, as the standalone's does.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <iostream>
#include <string>
#include <vector>

#include "zandrel_vocrest_json/writer.h"
#include "zandrel_vocrest_ui/editor_harness.h"
#include "zandrel_vocrest_ui/gallery.h"
#include "zandrel_vocrest_ui/window.h"
#include "project_view.h"
#include "lanes_view.h"
#include "ruler_view.h"

int main(int argc, char** argv) {
    using namespace zandrel_vocrest_ui;
    window::WindowOptions options;
    window::Gallery gallery;
    bool editor = false;
    bool rulers = false;   // the editor with the Reference, Scale and Tuning rulers shown
    bool project = false;  // the editor on three notes, one selected, and a playhead
    bool lanes = false;    // the editor with the key and chord strips, the tempo lane and the sound pane
    bool strips = false;   // the key and chord strips over the note canvas alone
    bool tabs = false;
    std::vector<std::string> opened;
    bool trace = false;
    bool trace_args = false;
    bool trace_history = false;
    std::vector<std::string> history_shown;
    bool until_command = false;
    bool queued_any = false;
    std::string shots;
    std::string until_name;
    bool shot_due = false;
    bool queued_this_frame = false;
    bool until_seen = false;
    int shot_count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "zandrel-vocrest: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--look") gallery.light = next() == "light";
        else if (arg == "--frames") options.frames = std::atoi(next().c_str());
        else if (arg == "--screenshot") options.screenshot = next();
        else if (arg == "--seconds") options.max_seconds = std::atof(next().c_str());
        else if (arg == "--editor") editor = true;
        else if (arg == "--rulers") editor = rulers = true;
        else if (arg == "--project") editor = project = true;
        else if (arg == "--lanes") editor = lanes = true;
        else if (arg == "--strips") editor = strips = true;
        else if (arg == "--tabs") tabs = true;
        else if (arg == "--height") options.height = std::atoi(next().c_str());
        else if (arg == "--open") opened.push_back(next());
        else if (arg == "--trace") trace = true;
        else if (arg == "--trace-args") trace = trace_args = true;
        else if (arg == "--trace-history") trace_history = true;
        else if (arg == "--until-command") until_command = true;
        else if (arg == "--shots") shots = next();
        else if (arg == "--until") until_name = next();
        else {
            std::cerr << "zandrel-vocrest: unknown argument " << arg << "\n";
            return 2;
        }
    }
    std::mutex mutex;
    Session session = Session::make(Session::default_sample_rate);
    if (rulers) window::show_rulers(session);
    FakeHost host;
    if (project) window::show_project(session, host);
    EditorApp app;
    if (lanes || strips) window::show_lanes(session, app);
    if (strips) window::strips_only(session);
    host.several_projects = tabs;
    for (const std::string& path : opened)
        app.hand_in({"file.open", zandrel_vocrest_json::Value::object({{"path", path}})});
    if (gallery.light) app.set_preferences([&](auto& p) { p.theme = "light"; });
    if (until_command) options.keep_open = [&] { return !queued_any; };
    // A shot is taken of the frame after one that ran commands, which shows what they did.
    bool shot_taken = false;
    if (!shots.empty()) {
        options.shot = [&]() -> std::optional<std::filesystem::path> {
            shot_taken = false;
            const bool take = std::exchange(shot_due, std::exchange(queued_this_frame, false));
            if (!take) return std::nullopt;
            shot_taken = true;
            return std::filesystem::path(shots) / ("shot-" + std::to_string(++shot_count) + ".png");
        };
    }
    if (!until_name.empty()) options.keep_open = [&] { return !(until_seen && (shots.empty() || shot_taken)); };
    if (editor) {
        options.close_requested = [&] {
            app.request_close();
            return false;
        };
        options.keep_open = [&, keep = options.keep_open] { return !app.may_close() && (!keep || keep()); };
    }
    const auto outcome = window::run(options, [&](toolkit::Area& root) {
        if (!editor) {
            window::draw_gallery(root, gallery);
            return;
        }
        app.ui(root, mutex, session, host);
        queued_any = queued_any || !app.inspect().frame_queue.empty();
        if (!app.inspect().frame_queue.empty()) queued_this_frame = true;
        for (const QueuedCommand& command : app.inspect().frame_queue) until_seen = until_seen || command.name == until_name;
        if (trace) {
            for (const QueuedCommand& command : app.inspect().frame_queue) {
                std::cout << "command " << command.name;
                if (trace_args) std::cout << " " << zandrel_vocrest_json::write(command.args);
                std::cout << "\n";
            }
            std::cout.flush();
        }
        if (trace_history && session.undo_names() != history_shown) {
            history_shown = session.undo_names();
            std::cout << "history";
            for (const std::string& label : history_shown) std::cout << " " << label;
            std::cout << "\n";
            std::cout.flush();
        }
    });
    if (!outcome) {
        std::cerr << "zandrel-vocrest: " << outcome.error().text() << "\n";
        return 1;
    }
    return 0;
}
