// Counts heap allocations for the tests that prove a path never allocates. A program that
// links `zandrel_vocrest_testing_allocations` has its global operator new replaced by a
// counting one, so such a test must be a program of its own.
#pragma once

#include <cstddef>

namespace zandrel_vocrest_testing {

/// Allocations made through the global operator new (any form) since the program started.
std::size_t allocation_count();

}  // namespace zandrel_vocrest_testing
