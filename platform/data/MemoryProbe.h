// Whether the process is short of memory, asked where a library reports a
// failure without saying why (a face that does not load, a plugin that does
// not start): when not even `bytes` more can be had, running out of memory
// is the likely reason, and the run says so rather than blame the file.
#pragma once

#include <cstddef>

namespace orv {

// True when `bytes` of fresh address space cannot be had now. Nothing stays
// reserved and nothing is touched.
bool MemoryIsShort(std::size_t bytes);

} // namespace orv
