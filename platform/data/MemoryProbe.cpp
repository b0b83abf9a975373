#include "platform/data/MemoryProbe.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>

namespace orv {

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// The room each work needs, beyond what it works on.
constexpr std::size_t RoomOf(Room work)
{
    switch (work) {
    case Room::QtStart:
        // A platform plugin and the libraries it loads ask for a few MiB
        // at a time: without 16 MiB the start could not go on either way.
        return 16 * kMiB;
    case Room::FontConfiguration:
        // The program's configuration is a few folders and rules; the
        // system's, which would take its place, needs more still.
        return 16 * kMiB;
    case Room::FontLookup:
        // A match allocates a few hundred KiB at most (patterns, the
        // substitution rules' values): 8 MiB free is room to spare.
        return 8 * kMiB;
    case Room::FaceFile:
        // More than any face file of ours (BabelStone Han is about 50 MB),
        // which the font library maps whole.
        return 64 * kMiB;
    case Room::FaceSubset:
        // Beyond the face's file, mapped before: the subset of the few
        // glyphs a statement prints, and its tables.
        return 16 * kMiB;
    case Room::Pixels:
        // The pixels' own bytes, passed as the extra.
        return 0;
    }
    return 0;
}

bool MemoryIsShort(std::size_t bytes)
{
    // A mapping counts against the address space limit as soon as it is
    // made, as the library's own mapping or allocation would have. A
    // mapping of no bytes is refused for what it is, not for want of room.
    bytes = std::max<std::size_t>(bytes, 1);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return true;
    ::munmap(p, bytes);
    return false;
}

} // namespace

bool RoomIsShort(Room work, std::size_t extra) { return MemoryIsShort(RoomOf(work) + extra); }

void ThrowIfRoomIsShort(Room work, std::size_t extra)
{
    if (RoomIsShort(work, extra))
        throw std::bad_alloc();
}

} // namespace orv
