#pragma once
// Switches of the push store that exist for tests only. Each holds until it
// is switched back (resetSwitches), also across PushOffline::resetKept.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace pushstore::testing {

// The clock a slice's work is timed by (seconds; steady time by default):
// tests drive it. Nothing: the default again.
void setSliceClock(std::function<double()> clock);
// Called in each slice's transaction after each row it inserted (false) and
// after its commit (true), with the rows of the slice (a run ending there).
void setSliceHook(std::function<void(std::size_t rows, bool committed)> hook);
// The journal's bound; 0: PushOffline::kMaxAsideBytes.
void setJournalLimit(std::size_t bytes);
// The disk's last bytes no journal line may take.
void setMinFreeBytes(std::uint64_t bytes);
// Every switch back to the program's.
void resetSwitches();

}  // namespace pushstore::testing
