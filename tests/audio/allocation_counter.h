// Counts the calling thread's heap allocations between start and stop, to show that playing allocates nothing.
#pragma once

namespace pellowin::test {

void start_counting_allocations();
// The allocations that this thread made since start_counting_allocations.
long stop_counting_allocations();

}  // namespace pellowin::test
