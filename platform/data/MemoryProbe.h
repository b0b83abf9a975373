// Whether the process is short of memory, asked where a library reports a
// failure without saying why (a face that does not load, a plugin that does
// not start): when not even the room the failed work needs can be had,
// running out of memory is the likely reason, and the run says so rather
// than blame the file. Each kind of work has one room, in one table
// (MemoryProbe.cpp), with the reason for its size.
#pragma once

#include <cstddef>

namespace orv {

// The work whose unexplained failure is judged by the room left.
enum class Room {
    QtStart,           // Qt giving up as the program starts (a platform plugin that does not load)
    FontConfiguration, // fontconfig building the program's font configuration
    FontLookup,        // a fontconfig match
    FaceFile,          // the font library loading a face from its file
    FaceSubset,        // HarfBuzz making a face's subset for a PDF
    Pixels,            // a picture's pixels decoded (their own bytes are the room)
};

// True when the room of `work`, and `extra` bytes more (the size of what it
// works on), of fresh address space cannot be had now. Nothing stays
// reserved and nothing is touched.
bool RoomIsShort(Room work, std::size_t extra = 0);

// Throws std::bad_alloc when RoomIsShort(work, extra): the failure just seen
// is then the process running out of memory.
void ThrowIfRoomIsShort(Room work, std::size_t extra = 0);

} // namespace orv
