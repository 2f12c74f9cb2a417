/*
 * Runs a Dear ImGui context as a frame loop that draws only when asked. Input waits in a queue
 * until begin_frame hands it to ImGui and to the frame's own event list; the caller then draws
 * into the returned area, and end_frame renders it. end_frame also compares the draw data with a
 * copy of the last frame's to find the changed parts of the window. Animations, held-back input
 * and newly opened windows ask for further frames through one shared deadline in Repaint, which
 * other threads may also bring forward.
 */
#include "zandrel_vocrest_ui/ui.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>

#include <imgui.h>
#include <imgui_internal.h>

#include "zandrel_vocrest_ui/area.h"

namespace zandrel_vocrest_ui::toolkit {
namespace {

// The steady clock never runs backwards, so setting the system time cannot move a deadline.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Which button or key an event toggles (a slot number), or -1.
int toggle_slot(const Event& event) {
    // Buttons take the slots from 0 and keys those from 16, so the two cannot collide as long as
    // there are at most 16 buttons. The array in apply_pending is sized by the same rule.
    if (const auto* b = std::get_if<ButtonEvent>(&event)) return static_cast<int>(b->button);
    if (const auto* k = std::get_if<KeyEvent>(&event)) return 16 + static_cast<int>(k->key);
    return -1;
}

// A key that, without Ctrl, Alt or Command, only types its character into a text field.
bool types_text(const KeyEvent& key) {
    if (key.modifiers.ctrl || key.modifiers.alt || key.modifiers.command || key.modifiers.mac_cmd) return false;
    const Key k = key.key;
    // These are ranges over the enumerators, so they depend on the order in which Key declares
    // them: a key inserted inside a range would count as typing text.
    return (k >= Key::a && k <= Key::num9) || k == Key::space || (k >= Key::colon && k <= Key::quote);
}

}  // namespace

// What a frame drew, kept to compare the next frame with.
struct FrameCopy {
    // Full copies of ImGui's vertices, indices and commands, needed because ImGui reuses its own
    // buffers for the next frame.
    struct List {
        std::vector<ImDrawVert> vtx;
        std::vector<ImDrawIdx> idx;
        std::vector<ImDrawCmd> cmds;
    };
    // No real window has a negative size, so the first comparison finds a different size and
    // reports the whole window.
    Vec2 size{-1.0f, -1.0f};
    std::vector<List> lists;
};

namespace {

Rect union_of(Rect a, Rect b) {
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)}, {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

// Negative sides count as zero, so an inside-out rectangle has no area rather than a false
// positive one.
float area_of(Rect r) { return std::max(r.width(), 0.0f) * std::max(r.height(), 0.0f); }

// Adds `r` to the changed parts: parts that touch or nearly touch merge, and past eight parts the
// two whose union adds the least area merge, so that small changes far apart (the playheads of
// every lane, the clock, the meters) stay small and many cost no more than their unions.
void add_part(std::vector<Rect>& parts, Rect r) {
    constexpr std::size_t most_parts = 8;
    constexpr float near = 8.0f;
    // Each merge makes `r` larger, so it may now reach parts it missed before; the search starts
    // again until a full pass finds none. With a reach of 8, a part ending at x = 10 and one
    // starting at x = 18 merge, while one starting at 19 stays apart if nothing else joins them.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = parts.begin(); it != parts.end(); ++it)
            if (it->min.x - near <= r.max.x && r.min.x - near <= it->max.x && it->min.y - near <= r.max.y &&
                r.min.y - near <= it->max.y) {
                r = union_of(*it, r);
                parts.erase(it);
                merged = true;
                break;
            }
    }
    parts.push_back(r);
    while (parts.size() > most_parts) {
        std::size_t a = 0, b = 1;
        float least = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                // The area a union would cover beyond its two parts. It can be negative when the
                // two overlap, which makes such a pair a good choice.
                const float added = area_of(union_of(parts[i], parts[j])) - area_of(parts[i]) - area_of(parts[j]);
                if (added < least) {
                    least = added;
                    a = i;
                    b = j;
                }
            }
        parts[a] = union_of(parts[a], parts[b]);
        // `b` is greater than `a`, so erasing it does not shift the union just stored at `a`.
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(b));
    }
}

// The parts of the window in which `now` differs from `before`, in points: none when they are
// the same; the whole window when their lists or commands differ in number, clip rectangle or
// texture; else around the triangles that changed, old and new (a command whose triangle count
// changed counts as its whole clip rectangle).
std::vector<Rect> damage_between(const FrameCopy& before, const ImDrawData& now) {
    const Rect whole{{0.0f, 0.0f}, {now.DisplaySize.x, now.DisplaySize.y}};
    if (before.size.x != now.DisplaySize.x || before.size.y != now.DisplaySize.y ||
        before.lists.size() != static_cast<std::size_t>(now.CmdListsCount))
        return {whole};
    std::vector<Rect> damage;
    // Nothing shows outside a command's clip rectangle, so each part is cut to it first, and one
    // that is left empty is dropped.
    const auto add = [&](Rect r, const ImVec4& clip) {
        r = Rect{{std::max(r.min.x, clip.x), std::max(r.min.y, clip.y)}, {std::min(r.max.x, clip.z), std::min(r.max.y, clip.w)}};
        if (r.min.x < r.max.x && r.min.y < r.max.y) add_part(damage, r.grown(1.0f));   // the pixels edges round into
    };
    const auto same_vertex = [](const ImDrawVert& a, const ImDrawVert& b) {
        return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.uv.x == b.uv.x && a.uv.y == b.uv.y && a.col == b.col;
    };
    for (int l = 0; l < now.CmdListsCount; ++l) {
        const FrameCopy::List& old = before.lists[static_cast<std::size_t>(l)];
        const ImDrawList& list = *now.CmdLists[l];
        if (old.cmds.size() != static_cast<std::size_t>(list.CmdBuffer.Size)) return {whole};
        // Comparing whole buffers once per list lets the loop below pass over unchanged commands
        // without looking at their triangles.
        const bool same_vertices = old.vtx.size() == static_cast<std::size_t>(list.VtxBuffer.Size) &&
                                   std::memcmp(old.vtx.data(), list.VtxBuffer.Data, old.vtx.size() * sizeof(ImDrawVert)) == 0;
        const bool same_indices = old.idx.size() == static_cast<std::size_t>(list.IdxBuffer.Size) &&
                                  std::memcmp(old.idx.data(), list.IdxBuffer.Data, old.idx.size() * sizeof(ImDrawIdx)) == 0;
        for (int c = 0; c < list.CmdBuffer.Size; ++c) {
            const ImDrawCmd& o = old.cmds[static_cast<std::size_t>(c)];
            const ImDrawCmd& n = list.CmdBuffer[c];
            // A callback may draw whatever it likes, so its result cannot be judged from the lists
            // and the whole window counts as changed.
            if (o.UserCallback != nullptr || n.UserCallback != nullptr || o.TextureId != n.TextureId ||
                o.ClipRect.x != n.ClipRect.x || o.ClipRect.y != n.ClipRect.y || o.ClipRect.z != n.ClipRect.z ||
                o.ClipRect.w != n.ClipRect.w)
                return {whole};
            if (same_vertices && same_indices && o.VtxOffset == n.VtxOffset && o.IdxOffset == n.IdxOffset &&
                o.ElemCount == n.ElemCount)
                continue;
            // With another number of indices the old and new triangles can no longer be paired by
            // position.
            if (o.ElemCount != n.ElemCount) {
                add(whole, n.ClipRect);
                continue;
            }
            const auto triangle = [](const ImDrawVert* vtx, const ImDrawIdx* idx) {
                Rect r{{vtx[idx[0]].pos.x, vtx[idx[0]].pos.y}, {vtx[idx[0]].pos.x, vtx[idx[0]].pos.y}};
                for (int k = 1; k < 3; ++k) {
                    const ImVec2 p = vtx[idx[k]].pos;
                    r = Rect{{std::min(r.min.x, p.x), std::min(r.min.y, p.y)}, {std::max(r.max.x, p.x), std::max(r.max.y, p.y)}};
                }
                return r;
            };
            // Indices count from the command's own vertex offset, not from the start of the
            // buffer; ImGui uses such offsets because the constructor declares support for them.
            const ImDrawVert* old_vtx = old.vtx.data() + o.VtxOffset;
            const ImDrawVert* new_vtx = list.VtxBuffer.Data + n.VtxOffset;
            // Triangles are paired by their place in the command and compared by the vertices they
            // reach, not by index value. Geometry that merely moved within the buffer therefore
            // causes no damage.
            for (unsigned t = 0; t + 3 <= n.ElemCount; t += 3) {
                const ImDrawIdx* oi = old.idx.data() + o.IdxOffset + t;
                const ImDrawIdx* ni = list.IdxBuffer.Data + n.IdxOffset + t;
                if (same_vertex(old_vtx[oi[0]], new_vtx[ni[0]]) && same_vertex(old_vtx[oi[1]], new_vtx[ni[1]]) &&
                    same_vertex(old_vtx[oi[2]], new_vtx[ni[2]]))
                    continue;
                // The old place must be repainted to remove the triangle and the new one to show
                // it. The new clip rectangle serves for both because a differing one has already
                // returned above.
                add(triangle(old_vtx, oi), n.ClipRect);
                add(triangle(new_vtx, ni), n.ClipRect);
            }
        }
    }
    return damage;
}

// Keeps `data` in `copy`, reusing its buffers.
void copy_into(FrameCopy& copy, const ImDrawData& data) {
    copy.size = {data.DisplaySize.x, data.DisplaySize.y};
    copy.lists.resize(static_cast<std::size_t>(data.CmdListsCount));
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        FrameCopy::List& out = copy.lists[static_cast<std::size_t>(l)];
        out.vtx.assign(list.VtxBuffer.Data, list.VtxBuffer.Data + list.VtxBuffer.Size);
        out.idx.assign(list.IdxBuffer.Data, list.IdxBuffer.Data + list.IdxBuffer.Size);
        out.cmds.assign(list.CmdBuffer.Data, list.CmdBuffer.Data + list.CmdBuffer.Size);
    }
}

// One running transition, kept in memory_ under the caller's id. `start` is on the Ui's own clock,
// time_, which moves only with frames.
struct Animation {
    float from = 0.0f;
    float to = 0.0f;
    double start = 0.0;
    float seconds = 0.0f;
};

}  // namespace

// Only ever brings the deadline forward. When another thread changes it first, the failed exchange
// reloads `current` and the test runs again, so an earlier request is never replaced by a later
// one: asking for 5000 ms and then 100000 ms leaves the first.
void Repaint::after(std::chrono::milliseconds delay) {
    const std::int64_t at = now_ms() + delay.count();
    std::int64_t current = deadline_ms_.load();
    while (at < current && !deadline_ms_.compare_exchange_weak(current, at)) {
    }
}

// The deadline is set before the waker runs, so a loop that wakes at once already finds the
// request.
void Repaint::from_any_thread() {
    now();
    if (waker_) waker_();
}

// The largest 64-bit value stands for no request. A deadline already past reads as zero, never as
// a negative wait.
std::optional<std::chrono::milliseconds> Repaint::pending() const {
    const std::int64_t at = deadline_ms_.load();
    if (at == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return std::chrono::milliseconds(std::max<std::int64_t>(0, at - now_ms()));
}

std::optional<std::chrono::milliseconds> Repaint::take() {
    // Reading and clearing are one atomic step, so a request arriving from another thread just
    // afterwards stays for the next call instead of being wiped.
    const std::int64_t at = deadline_ms_.exchange(std::numeric_limits<std::int64_t>::max());
    if (at == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return std::chrono::milliseconds(std::max<std::int64_t>(0, at - now_ms()));
}

Ui::Ui(Vec2 display_size) : display_size_(display_size), previous_(std::make_unique<FrameCopy>()) {
    IMGUI_CHECKVERSION();
    // Creating a Ui leaves the caller's current context in place, so several can exist side by
    // side; the new one stays current only if there was none.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Without file names ImGui neither reads nor writes its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(display_size.x, display_size.y);
    // Lets one draw list hold more vertices than a 16-bit index can reach. The renderer must then
    // add each command's VtxOffset.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // A window at rest draws no frames, so a blinking caret could rest hidden: it stays lit.
    io.ConfigInputTextCursorBlink = false;
    // The toolkit reads keys through its key map; our logical keys are the indices.
    const std::pair<ImGuiKey, Key> keys[] = {
        {ImGuiKey_Tab, Key::tab},       {ImGuiKey_LeftArrow, Key::left}, {ImGuiKey_RightArrow, Key::right},
        {ImGuiKey_UpArrow, Key::up},    {ImGuiKey_DownArrow, Key::down}, {ImGuiKey_PageUp, Key::page_up},
        {ImGuiKey_PageDown, Key::page_down}, {ImGuiKey_Home, Key::home}, {ImGuiKey_End, Key::end},
        {ImGuiKey_Insert, Key::insert}, {ImGuiKey_Delete, Key::delete_}, {ImGuiKey_Backspace, Key::backspace},
        {ImGuiKey_Space, Key::space},   {ImGuiKey_Enter, Key::enter},    {ImGuiKey_Escape, Key::escape},
        {ImGuiKey_KeyPadEnter, Key::enter}, {ImGuiKey_A, Key::a}, {ImGuiKey_C, Key::c}, {ImGuiKey_V, Key::v},
        {ImGuiKey_X, Key::x}, {ImGuiKey_Y, Key::y}, {ImGuiKey_Z, Key::z}};
    // KeyMap holds positions in KeysDown, and apply_pending fills KeysDown by Key value, so the
    // two must use the same numbers. Both ImGui enter keys map to the one Key::enter.
    for (auto [imgui_key, key] : keys) io.KeyMap[imgui_key] = static_cast<int>(key);
    fonts_.bake(*io.Fonts);
    io.FontDefault = fonts_.imgui_font({Family::proportional, 13.0f});
    ImGui::SetCurrentContext(previous != nullptr ? previous : context_);
}

Ui::~Ui() { ImGui::DestroyContext(context_); }

// Only queues the event; begin_frame applies it, and may spread a burst over several frames.
void Ui::push_event(Event event) { pending_.push_back(std::move(event)); }

// The pixels belong to the font atlas, so the caller must not free them. ImGui builds the atlas
// here if that has not happened yet.
void Ui::atlas_pixels(unsigned char** pixels, int* width, int* height) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(pixels, width, height);
}

// Reads this Ui's context directly, so it does not matter which context is current. PointerGone
// stores a position that ImGui counts as invalid, and that comes back as no pointer.
std::optional<Vec2> Ui::pointer() const {
    const ImGuiIO& io = context_->IO;
    if (!ImGui::IsMousePosValid(&io.MousePos)) return std::nullopt;
    return Vec2{io.MousePos.x, io.MousePos.y};
}

// The claim lasts for the current frame and stops end_frame from treating the same click as one on
// empty space, which would clear the focus again.
void Ui::request_focus(Id id) {
    focus_ = id;
    focus_claimed_ = true;
}

bool Ui::wants_keyboard() const { return context_->IO.WantTextInput; }

// The id of the item held by the left button, or 0. An item made active from the keyboard does not
// count, even while the button is down.
Id Ui::pointer_hold() const {
    const ImGuiContext& g = *context_;
    return g.IO.MouseDown[0] && g.ActiveIdSource == ImGuiInputSource_Mouse ? g.ActiveId : 0;
}

float Ui::animate(Id id, float target, float seconds) {
    // The first call for an id only records the target and returns it, so a widget appears in its
    // final state without moving.
    auto anim = memory_.get<Animation>(id);
    if (!anim) {
        memory_.insert_temp(id, Animation{target, target, time_, seconds});
        return target;
    }
    auto value_at = [this](const Animation& a) {
        // A duration of zero or less, or NaN, jumps straight to the target and avoids a division
        // by zero.
        if (!(a.seconds > 0.0f)) return a.to;
        const double t = std::clamp((time_ - a.start) / a.seconds, 0.0, 1.0);
        return static_cast<float>(a.from + (a.to - a.from) * t);
    };
    // A new target starts from the value shown at this moment, so turning round halfway does not
    // jump. Halfway from 0 to 1, a new target of 0 runs from 0.5 to 0 over the full duration.
    if (anim->to != target) {
        *anim = Animation{value_at(*anim), target, time_, seconds};
        memory_.insert_temp(id, *anim);
    }
    const float value = value_at(*anim);
    // Frames are drawn only on request, so a moving value must ask for the next one itself.
    if (value != anim->to) repaint_.now();
    return value;
}

// ImGui sees only the state that stands when NewFrame runs, so a press and release applied
// together would cancel out. Events are taken in order until one would change the same button or
// key a second time, or would move the pointer after a button changed; that event and all behind
// it wait. A queued press and release thus reach widgets in two successive frames.
void Ui::apply_pending() {
    ImGuiIO& io = ImGui::GetIO();
    bool toggled[16 + static_cast<int>(Key::count)] = {};
    bool pointer_settled = false;   // a button changed: later pointer events wait a frame
    // While a text field has the keyboard, the keys that only type characters may come and go
    // many times in one frame: every queued character is taken at once.
    const bool typing = io.WantTextInput;
    while (!pending_.empty()) {
        const Event& event = pending_.front();
        const auto* key = std::get_if<KeyEvent>(&event);
        const int slot = typing && key != nullptr && types_text(*key) ? -1 : toggle_slot(event);
        const bool pointer_event = std::holds_alternative<PointerMoved>(event) ||
                                   std::holds_alternative<ButtonEvent>(event) ||
                                   std::holds_alternative<PointerGone>(event);
        // The event stays at the front of the queue, which keeps the order, and the request makes
        // sure a frame comes to take it even if no more input arrives.
        if ((slot >= 0 && toggled[slot]) || (pointer_event && pointer_settled)) {
            repaint_.now();
            break;
        }
        if (slot >= 0) toggled[slot] = true;
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, PointerMoved>) {
                    io.MousePos = ImVec2(e.position.x, e.position.y);
                } else if constexpr (std::is_same_v<E, PointerGone>) {
                    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                } else if constexpr (std::is_same_v<E, ButtonEvent>) {
                    // The button event carries its own position, so the press lands where it
                    // happened even if no move came before it.
                    io.MousePos = ImVec2(e.position.x, e.position.y);
                    io.MouseDown[static_cast<int>(e.button)] = e.pressed;
                    modifiers_ = e.modifiers;
                    pointer_settled = true;
                } else if constexpr (std::is_same_v<E, KeyEvent>) {
                    io.KeysDown[static_cast<int>(e.key)] = e.pressed;
                    modifiers_ = e.modifiers;
                } else if constexpr (std::is_same_v<E, ModifiersChanged>) {
                    modifiers_ = e.modifiers;
                } else if constexpr (std::is_same_v<E, TextEvent>) {
                    io.AddInputCharactersUTF8(e.text.c_str());
                } else if constexpr (std::is_same_v<E, WheelEvent>) {
                    // The toolkit's own scroll areas count notches.
                    io.MouseWheel += e.delta.y / points_per_wheel_notch;
                    // Added rather than assigned, so several wheel events in one frame sum up;
                    // ImGui clears both totals when the frame ends.
                    io.MouseWheelH += e.delta.x / points_per_wheel_notch;
                } else if constexpr (std::is_same_v<E, FocusEvent>) {
                    io.AddFocusEvent(e.focused);
                }
            },
            event);
        // The frame's own list gets the event as well, so code that draws can take keys ImGui has
        // also seen. `event` refers to the front of the queue and must be copied before the pop
        // below.
        events_.push(event);
        pending_.pop_front();
    }
    // Set once after the loop, so ImGui sees the modifiers as the last applied event left them.
    // modifiers_ outlives the frame, so a held Shift stays held without new events.
    io.KeyCtrl = modifiers_.ctrl;
    io.KeyShift = modifiers_.shift;
    io.KeyAlt = modifiers_.alt;
    io.KeySuper = modifiers_.mac_cmd;
}

// Must be paired with end_frame, which closes the window opened here. The events are applied
// before NewFrame, since ImGui works out clicks and key presses there, and the old event list is
// cleared just before it is refilled.
Area Ui::begin_frame(double delta_seconds, Vec2 display_size) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    display_size_ = display_size;
    io.DisplaySize = ImVec2(display_size.x, display_size.y);
    // ImGui needs a positive time step, so a zero or negative one becomes 0.0001 s. The animation
    // clock advances by the same raised value.
    io.DeltaTime = static_cast<float>(std::max(delta_seconds, 1e-4));
    time_ += io.DeltaTime;
    frame_seconds_ = io.DeltaTime;
    // NewFrame needs a built atlas. Asking for the pixels builds it, and the results are otherwise
    // unused.
    if (!io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    events_.clear();
    apply_pending();
    focus_claimed_ = false;
    cursor_ = Cursor::arrow;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##zandrel-vocrest", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has already taken both values for this window, so popping them here gives popups and
    // child windows their usual padding and borders.
    ImGui::PopStyleVar(2);
    return Area(*this, Rect{{0.0f, 0.0f}, display_size}, Layout::top_to_bottom_left, text_key("zandrel-vocrest"));
}

void Ui::set_default_font(Font font) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().FontDefault = fonts_.imgui_font(font);
}

ImDrawData* Ui::end_frame() {
    ImGui::SetCurrentContext(context_);
    // A click that no widget claimed takes the keyboard focus away.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !focus_claimed_) focus_ = 0;
    ImGui::End();
    accessibility_.finish_frame();
    texts_.finish_frame();
    ImGui::Render();
    // A window that opened in this frame is only measured, not drawn (or not yet hoverable):
    // the next frame, which shows it, follows at once rather than at the next input.
    for (const ImGuiWindow* window : context_->Windows)
        if (window->Active && (window->Appearing || window->HiddenFramesCannotSkipItems > 0 || window->HiddenFramesCanSkipItems > 0))
            repaint_.now();
    // ImGui owns the draw data, which stays valid until the next NewFrame on this context; the
    // caller must render from it before then.
    ImDrawData* data = ImGui::GetDrawData();
    // The comparison must come before the copy, or the frame would be compared with itself and
    // never show a change.
    damage_ = damage_between(*previous_, *data);
    copy_into(*previous_, *data);   // what the next frame is compared with
    return data;
}

}  // namespace zandrel_vocrest_ui::toolkit
