/*
 * Wraps ImGui's own widgets behind the toolkit's types. Labels arrive as string views and are
 * copied into strings, because ImGui wants them null-terminated. Sliders pass through two helpers,
 * one that sets the width and one that hides the value, while last_item and record_last_item read
 * ImGui's notion of the last item and so must directly follow the control they describe. Calls act
 * on the current ImGui window and id stack, which makes the order of calls and the nesting of
 * scopes matter.
 */
#include "zandrel_vocrest_ui/controls.h"

#include <algorithm>
#include <functional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

namespace zandrel_vocrest_ui::toolkit {
namespace {

ImVec2 im(Vec2 v) { return ImVec2(v.x, v.y); }
Vec2 ours(ImVec2 v) { return {v.x, v.y}; }

// Runs `draw` with the item width set when `width` is given.
template <typename Draw>
auto with_width(std::optional<float> width, Draw&& draw) {
    if (width) ImGui::PushItemWidth(*width);
    // The result is held so that the width is popped before returning; draw must therefore return
    // a value.
    const auto result = draw();
    if (width) ImGui::PopItemWidth();
    return result;
}

// Runs a slider's `draw` with its value hidden unless it is being typed into.
template <typename Draw>
bool maybe_hidden(const std::string& id, bool hidden, Draw&& draw) {
    // The id is hashed from the same label on the same id stack as the slider's own, so it matches
    // only when this runs where the slider is drawn. The value is hidden by a fully transparent
    // text colour, which also hides the label; during typing the normal colour stays, so the
    // digits can be seen.
    const bool shown = !hidden || ImGui::TempInputIsActive(ImGui::GetID(id.c_str()));
    if (!shown) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    const bool changed = draw();
    if (!shown) ImGui::PopStyleColor();
    return changed;
}

// Without AlwaysClamp, ImGui limits dragging but accepts a typed value outside the range.
ImGuiSliderFlags slider_flags(bool clamp) { return clamp ? ImGuiSliderFlags_AlwaysClamp : 0; }

}  // namespace

namespace detail {

bool begin_window(std::string_view title, const WindowOptions& options) {
    // A height of 0 leaves the height to fit the content. Size and position have to be set before
    // Begin, as they apply to the next window opened.
    if (options.width) ImGui::SetNextWindowSize(ImVec2(*options.width, 0.0f), ImGuiCond_Always);
    if (options.position) place_next_window(*options.position);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!options.resizable) flags |= ImGuiWindowFlags_NoResize;
    // The result is false when the content need not be drawn, but ImGui still needs end_window
    // after it.
    return ImGui::Begin(std::string(title).c_str(), nullptr, flags);
}

void end_window() { ImGui::End(); }

}  // namespace detail

// The position applies only in the frame the window appears, so a window the user has moved stays
// where it was put.
void place_next_window(Vec2 at) { ImGui::SetNextWindowPos(im(at), ImGuiCond_Appearing); }

Vec2 window_padding() { return ours(ImGui::GetStyle().WindowPadding); }

Vec2 layout_cursor() { return ours(ImGui::GetCursorScreenPos()); }
void set_layout_cursor(Vec2 at) { ImGui::SetCursorScreenPos(im(at)); }
void same_line() { ImGui::SameLine(); }
void reserve(Vec2 size) { ImGui::Dummy(im(size)); }
void separator() { ImGui::Separator(); }
// One line of the current font plus the frame padding above and below it.
float frame_height() { return ImGui::GetFrameHeight(); }

// clicked is true in the frame the button goes down over the item, not on release; deactivated is
// true in the frame the item stops being active.
LastItem last_item() {
    LastItem item;
    item.rect = {ours(ImGui::GetItemRectMin()), ours(ImGui::GetItemRectMax())};
    item.hovered = ImGui::IsItemHovered();
    item.active = ImGui::IsItemActive();
    item.deactivated = ImGui::IsItemDeactivated();
    item.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    return item;
}

void record_last_item(Ui& ui, Role role, std::string_view name, const RecordOptions& options) {
    AccessNode node;
    // This equals the widget's own id only when name is the label it was drawn with and the same
    // IdScopes are open.
    node.id = ImGui::GetID(std::string(name).c_str());
    node.role = role;
    node.name = std::string(name);
    node.rect = {ours(ImGui::GetItemRectMin()), ours(ImGui::GetItemRectMax())};
    node.selected = options.selected;
    node.value = options.value;
    node.value_text = std::string(options.value_text);
    node.enabled = options.enabled;
    ui.accessibility().add(std::move(node));
}

// The constructor pushes and the destructor pops, so a scope must end within the window it was
// opened in and in reverse order of opening.
IdScope::IdScope(std::string_view name) { ImGui::PushID(std::string(name).c_str()); }
IdScope::IdScope(int index) { ImGui::PushID(index); }
IdScope::~IdScope() { ImGui::PopID(); }

WidthScope::WidthScope(float width) { ImGui::PushItemWidth(width); }
WidthScope::~WidthScope() { ImGui::PopItemWidth(); }

bool button(std::string_view label, const ButtonOptions& options) {
    const std::string text(label);
    if (options.small) return ImGui::SmallButton(text.c_str());
    // A width of 0 fits the button to its label. Small buttons always fit theirs, so the width has
    // no effect on them.
    return ImGui::Button(text.c_str(), ImVec2(options.width, 0.0f));
}

bool checkbox(std::string_view label, bool& value) { return ImGui::Checkbox(std::string(label).c_str(), &value); }

bool selectable(std::string_view label, bool selected, const SelectableOptions& options) {
    const std::string text(label);
    // A size of 0 makes the row span the available width. The selected state is passed by value,
    // so a click only shows in the result and the caller has to change the selection.
    const ImVec2 size = options.fit_text ? ImGui::CalcTextSize(text.c_str()) : ImVec2(0.0f, 0.0f);
    return ImGui::Selectable(text.c_str(), selected, 0, size);
}

// end_combo belongs only after a true result; ImGui has nothing to close when the list is not
// open.
bool begin_combo(std::string_view label, std::string_view shown) {
    return ImGui::BeginCombo(std::string(label).c_str(), std::string(shown).c_str());
}
void end_combo() { ImGui::EndCombo(); }

// A null format falls back to three decimals here and to a plain integer in the int version; the
// double version hands null to ImGui, which uses its default for the type.
bool slider(std::string_view label, float& value, const SliderOptions<float>& options) {
    const std::string id(label);
    return with_width(options.width, [&] { return maybe_hidden(id, options.value_hidden, [&] {
        return ImGui::SliderFloat(id.c_str(), &value, options.min, options.max,
                                  options.format ? options.format : "%.3f", slider_flags(options.clamp));
    }); });
}

bool slider(std::string_view label, int& value, const SliderOptions<int>& options) {
    const std::string id(label);
    return with_width(options.width, [&] { return maybe_hidden(id, options.value_hidden, [&] {
        return ImGui::SliderInt(id.c_str(), &value, options.min, options.max, options.format ? options.format : "%d",
                                slider_flags(options.clamp));
    }); });
}

bool slider(std::string_view label, double& value, const SliderOptions<double>& options) {
    const std::string id(label);
    return with_width(options.width, [&] { return maybe_hidden(id, options.value_hidden, [&] {
        return ImGui::SliderScalar(id.c_str(), ImGuiDataType_Double, &value, &options.min, &options.max, options.format,
                                   slider_flags(options.clamp));
    }); });
}

bool drag(std::string_view label, double& value, const DragOptions& options) {
    return with_width(options.width, [&] {
        // The speed is the change in value per pixel of mouse movement. Bounds are passed by
        // address because the scalar call is untyped and reads them as doubles.
        return ImGui::DragScalar(std::string(label).c_str(), ImGuiDataType_Double, &value, options.speed, &options.min,
                                 &options.max, options.format, slider_flags(options.clamp));
    });
}

// Two values are kept in the window's storage under keys derived from the field's id: a digest of
// the text last shown, and whether to select it all once focus arrives.
bool text_field(std::string_view label, std::string& text, const FieldOptions& options) {
    if (options.at) ImGui::SetCursorScreenPos(im(*options.at));
    return with_width(options.width, [&] {
        const std::string name(label);
        const ImGuiID id = ImGui::GetID(name.c_str());
        // The text as the field left it last frame: a field holding the keyboard edits a copy of
        // its own, so it lets the keyboard go to show a text the program changed since.
        ImGuiStorage& storage = *ImGui::GetStateStorage();
        const ImGuiID seen_key = ImHashStr("seen", 0, id);
        // ImGui's storage holds ints, so the hash is cut down to one and compared instead of the
        // text itself.
        const auto digest = [&text] { return static_cast<int>(std::hash<std::string>{}(text)); };
        // With no stored digest the current one serves as default, so a first frame never drops
        // focus. If the field held "120" and the program has since set "90", the digests differ
        // and the field lets go, so that "90" is shown.
        if (ImGui::GetActiveID() == id && storage.GetInt(seen_key, digest()) != digest()) ImGui::ClearActiveID();
        // A field given the keyboard (which it takes in a later frame) has its text selected
        // then, so that typing replaces it.
        const ImGuiID select_key = ImHashStr("select", 0, id);
        ImGuiInputTextFlags flags = options.enter_returns ? ImGuiInputTextFlags_EnterReturnsTrue : 0;
        if (options.take_focus) {
            // This aims at the next widget submitted, so it must come before InputText.
            ImGui::SetKeyboardFocusHere();
            storage.SetBool(select_key, true);
        }
        const bool select = storage.GetBool(select_key, false);
        if (select) flags |= ImGuiInputTextFlags_AutoSelectAll;
        const bool changed = ImGui::InputText(name.c_str(), &text, flags);
        // The mark is kept until the field is really active; clearing it sooner would lose the
        // selection, since focus comes in a later frame.
        if (select && ImGui::IsItemActive()) storage.SetBool(select_key, false);
        // Stored after InputText so that the user's own edits count as seen and do not drop the
        // focus in the next frame.
        storage.SetInt(seen_key, digest());
        return changed;
    });
}

void text(std::string_view text, const TextOptions& options) {
    // ImGui takes the wrap position as an x within the window, not a width, hence the added cursor
    // position.
    if (options.wrap_width) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + *options.wrap_width);
    if (options.colour) {
        const std::string line(text);
        // The text goes in as an argument to "%s", so percent signs in it are printed and not read
        // as a format.
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(options.colour->to_imgui()), "%s", line.c_str());
    } else {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    if (options.wrap_width) ImGui::PopTextWrapPos();
}

// The size is computed up front because the side is chosen before the window exists. In a window
// 800 wide, a control ending at 760 with a tip 60 wide would reach 760 + 4 + 60 = 824, so the tip
// goes below, or above when there is no room there either.
Rect tooltip(std::string_view text, Rect control, TipSide side) {
    constexpr float gap = 4.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const Vec2 size{text_size.x + 2.0f * style.WindowPadding.x, text_size.y + 2.0f * style.WindowPadding.y};
    const Vec2 window{ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y};
    Vec2 at;
    if (side == TipSide::right && control.max.x + gap + size.x <= window.x)
        at = {control.max.x + gap, control.min.y};
    else if (control.max.y + gap + size.y <= window.y)
        at = {control.min.x, control.max.y + gap};
    else
        at = {control.min.x, control.min.y - gap - size.y};
    // For a tip larger than the window the upper bound would be negative; max keeps it at 0, as
    // clamp needs bounds in order, and the tip starts at the window's edge.
    at.x = std::clamp(at.x, 0.0f, std::max(0.0f, window.x - size.x));
    at.y = std::clamp(at.y, 0.0f, std::max(0.0f, window.y - size.y));
    ImGui::SetNextWindowPos(ImVec2(at.x, at.y));
    ImGui::BeginTooltip();
    // Where the tooltip's window went (a drag's tooltip follows the pointer instead).
    const ImVec2 placed = ImGui::GetWindowPos();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
    return Rect::from_size({placed.x, placed.y}, size);
}

// Reports a press made in this frame anywhere in the window, not one on a particular item.
bool pointer_clicked(PointerButton button) {
    switch (button) {
        case PointerButton::primary: return ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        case PointerButton::secondary: return ImGui::IsMouseClicked(ImGuiMouseButton_Right);
        case PointerButton::middle: return ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    }
    return false;
}

// ImGui resets the cursor shape at the start of a frame, so this has to be called in each frame
// that wants the hand.
void hand_cursor() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

}  // namespace zandrel_vocrest_ui::toolkit
