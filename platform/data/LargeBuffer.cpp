#include "platform/data/LargeBuffer.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace orv {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t RoundUp(std::size_t size, std::size_t to) { return (size + to - 1) / to * to; }

} // namespace

LargeBuffer::LargeBuffer(std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t length = RoundUp(size, page);
    // Mapped a huge page longer than needed, so that an aligned start lies
    // inside; what is before it and after the buffer is unmapped again, so
    // that no huge page can reach past the buffer.
    void* const mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = RoundUp(begin, kHugePage);
    if (aligned > begin)
        munmap(mapped, aligned - begin);
    const std::uintptr_t end = begin + length + kHugePage;
    if (end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    data_ = reinterpret_cast<unsigned char*>(aligned);
    size_ = size;
    mapped_ = length;
    // Only a wish: without huge pages the buffer is ordinary memory.
    madvise(data_, mapped_, MADV_HUGEPAGE);
}

LargeBuffer::~LargeBuffer()
{
    if (data_)
        munmap(data_, mapped_);
}

} // namespace orv
