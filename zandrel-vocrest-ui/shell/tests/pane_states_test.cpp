#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zandrel_vocrest_ui/pane_states.h"

namespace zandrel_vocrest_ui {
namespace {

struct Counter {
    int value = 0;
};
struct Names {
    std::vector<std::string> names{"first"};
};
struct Watched {
    static inline int alive = 0;
    Watched() { ++alive; }
    ~Watched() { --alive; }
};

// Each type has one state, default-made on first use; it stays where it was while more are
// added, moves with the store and is destroyed with it.
TEST(PaneStatesTest, EachTypeHasOneStateThatStaysInPlace) {
    Watched::alive = 0;
    {
        PaneStates states;
        Counter& counter = states.get<Counter>();
        EXPECT_EQ(counter.value, 0);
        counter.value = 7;
        EXPECT_EQ(states.get<Names>().names, std::vector<std::string>{"first"});
        states.get<Watched>();
        struct A {};
        struct B {};
        struct C {};
        states.get<A>();
        states.get<B>();
        states.get<C>();
        EXPECT_EQ(&states.get<Counter>(), &counter);
        EXPECT_EQ(states.get<Counter>().value, 7);
        EXPECT_EQ(Watched::alive, 1);

        PaneStates moved = std::move(states);
        EXPECT_EQ(&moved.get<Counter>(), &counter);
        EXPECT_EQ(Watched::alive, 1);
    }
    EXPECT_EQ(Watched::alive, 0);
}

}  // namespace
}  // namespace zandrel_vocrest_ui
