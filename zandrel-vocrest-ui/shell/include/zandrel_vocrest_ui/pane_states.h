// The states of the editor's panes and their windows: one of each type, made when first asked
// for and kept for the editor's life. A pane keeps its state here, so a new pane adds no member
// to the editor and its header reaches only the units that draw or test that pane.
#pragma once

#include <memory>
#include <vector>

namespace zandrel_vocrest_ui {

class PaneStates {
public:
    /// The one state of type `State`, default-made on first use; it stays where it is while
    /// others are added.
    template <typename State>
    State& get() {
        for (const Slot& slot : slots_)
            if (slot.key == &key<State>) return *static_cast<State*>(slot.state.get());
        slots_.push_back({&key<State>, Owned(new State(), [](void* state) { delete static_cast<State*>(state); })});
        return *static_cast<State*>(slots_.back().state.get());
    }

private:
    // One address per state type, the same in every unit.
    template <typename State>
    static constexpr char key = 0;

    using Owned = std::unique_ptr<void, void (*)(void*)>;
    struct Slot {
        const void* key;
        Owned state;
    };
    std::vector<Slot> slots_;
};

}  // namespace zandrel_vocrest_ui
