#include "zandrel_vocrest_ui/ui.h"

#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

#include "zandrel_vocrest_ui/area.h"

namespace zandrel_vocrest_ui::toolkit {
namespace {

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Which button or key an event toggles (a slot number), or -1.
int toggle_slot(const Event& event) {
    if (const auto* b = std::get_if<ButtonEvent>(&event)) return static_cast<int>(b->button);
    if (const auto* k = std::get_if<KeyEvent>(&event)) return 16 + static_cast<int>(k->key);
    return -1;
}

struct Animation {
    float from = 0.0f;
    float to = 0.0f;
    double start = 0.0;
    float seconds = 0.0f;
};

}  // namespace

void Repaint::after(std::chrono::milliseconds delay) {
    const std::int64_t at = now_ms() + delay.count();
    std::int64_t current = deadline_ms_.load();
    while (at < current && !deadline_ms_.compare_exchange_weak(current, at)) {
    }
}

void Repaint::from_any_thread() {
    now();
    if (waker_) waker_();
}

std::optional<std::chrono::milliseconds> Repaint::take() {
    const std::int64_t at = deadline_ms_.exchange(std::numeric_limits<std::int64_t>::max());
    if (at == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return std::chrono::milliseconds(std::max<std::int64_t>(0, at - now_ms()));
}

Ui::Ui(Vec2 display_size) : display_size_(display_size) {
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(display_size.x, display_size.y);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // The toolkit reads keys through its key map; our logical keys are the indices.
    const std::pair<ImGuiKey, Key> keys[] = {
        {ImGuiKey_Tab, Key::tab},       {ImGuiKey_LeftArrow, Key::left}, {ImGuiKey_RightArrow, Key::right},
        {ImGuiKey_UpArrow, Key::up},    {ImGuiKey_DownArrow, Key::down}, {ImGuiKey_PageUp, Key::page_up},
        {ImGuiKey_PageDown, Key::page_down}, {ImGuiKey_Home, Key::home}, {ImGuiKey_End, Key::end},
        {ImGuiKey_Insert, Key::insert}, {ImGuiKey_Delete, Key::delete_}, {ImGuiKey_Backspace, Key::backspace},
        {ImGuiKey_Space, Key::space},   {ImGuiKey_Enter, Key::enter},    {ImGuiKey_Escape, Key::escape},
        {ImGuiKey_KeyPadEnter, Key::enter}, {ImGuiKey_A, Key::a}, {ImGuiKey_C, Key::c}, {ImGuiKey_V, Key::v},
        {ImGuiKey_X, Key::x}, {ImGuiKey_Y, Key::y}, {ImGuiKey_Z, Key::z}};
    for (auto [imgui_key, key] : keys) io.KeyMap[imgui_key] = static_cast<int>(key);
    fonts_.bake(*io.Fonts);
    io.FontDefault = fonts_.imgui_font({Family::proportional, 13.0f});
    ImGui::SetCurrentContext(previous != nullptr ? previous : context_);
}

Ui::~Ui() { ImGui::DestroyContext(context_); }

void Ui::push_event(Event event) { pending_.push_back(std::move(event)); }

void Ui::atlas_pixels(unsigned char** pixels, int* width, int* height) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(pixels, width, height);
}

std::optional<Vec2> Ui::pointer() const {
    const ImGuiIO& io = context_->IO;
    if (!ImGui::IsMousePosValid(&io.MousePos)) return std::nullopt;
    return Vec2{io.MousePos.x, io.MousePos.y};
}

void Ui::request_focus(Id id) {
    focus_ = id;
    focus_claimed_ = true;
}

bool Ui::wants_keyboard() const { return context_->IO.WantTextInput; }

float Ui::animate(Id id, float target, float seconds) {
    auto anim = memory_.get<Animation>(id);
    if (!anim) {
        memory_.insert_temp(id, Animation{target, target, time_, seconds});
        return target;
    }
    auto value_at = [this](const Animation& a) {
        if (!(a.seconds > 0.0f)) return a.to;
        const double t = std::clamp((time_ - a.start) / a.seconds, 0.0, 1.0);
        return static_cast<float>(a.from + (a.to - a.from) * t);
    };
    if (anim->to != target) {
        *anim = Animation{value_at(*anim), target, time_, seconds};
        memory_.insert_temp(id, *anim);
    }
    const float value = value_at(*anim);
    if (value != anim->to) repaint_.now();
    return value;
}

void Ui::apply_pending() {
    ImGuiIO& io = ImGui::GetIO();
    bool toggled[16 + static_cast<int>(Key::count)] = {};
    bool pointer_settled = false;   // a button changed: later pointer events wait a frame
    while (!pending_.empty()) {
        const Event& event = pending_.front();
        const int slot = toggle_slot(event);
        const bool pointer_event = std::holds_alternative<PointerMoved>(event) ||
                                   std::holds_alternative<ButtonEvent>(event) ||
                                   std::holds_alternative<PointerGone>(event);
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
                    io.MouseWheel += e.delta.y;
                    io.MouseWheelH += e.delta.x;
                } else if constexpr (std::is_same_v<E, FocusEvent>) {
                    io.AddFocusEvent(e.focused);
                }
            },
            event);
        events_.push(event);
        pending_.pop_front();
    }
    io.KeyCtrl = modifiers_.ctrl;
    io.KeyShift = modifiers_.shift;
    io.KeyAlt = modifiers_.alt;
    io.KeySuper = modifiers_.mac_cmd;
}

Area Ui::begin_frame(double delta_seconds, Vec2 display_size) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    display_size_ = display_size;
    io.DisplaySize = ImVec2(display_size.x, display_size.y);
    io.DeltaTime = static_cast<float>(std::max(delta_seconds, 1e-4));
    time_ += io.DeltaTime;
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
    ImGui::PopStyleVar(2);
    return Area(*this, Rect{{0.0f, 0.0f}, display_size}, Layout::top_to_bottom_left, text_key("zandrel-vocrest"));
}

ImDrawData* Ui::end_frame() {
    ImGui::SetCurrentContext(context_);
    // A click that no widget claimed takes the keyboard focus away.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !focus_claimed_) focus_ = 0;
    ImGui::End();
    accessibility_.finish_frame();
    texts_.finish_frame();
    ImGui::Render();
    return ImGui::GetDrawData();
}

}  // namespace zandrel_vocrest_ui::toolkit
