#include "platform/data/MemoryProbe.h"

#include <sys/mman.h>

namespace orv {

bool MemoryIsShort(std::size_t bytes)
{
    // A mapping counts against the address space limit as soon as it is
    // made, as the library's own mapping or allocation would have.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return true;
    ::munmap(p, bytes);
    return false;
}

} // namespace orv
