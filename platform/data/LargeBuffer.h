// Memory for a large buffer that is filled at once (decoded pictures, pages
// drawn for the screen): an anonymous mapping of its own, 2 MiB aligned, that
// the kernel is asked to back with huge pages.
//
// Why: memory is paid for when first touched, a 4 KiB page at a time, and on
// a virtual machine each of those first touches is a trap to the host. On
// the machines we run on that made a preview's first page wait about 4 ms for
// every MiB it drew into (a page image, a decoded picture); in 2 MiB pages
// the same memory costs a small fraction of that. Only whole 2 MiB stretches
// inside the buffer become huge pages, so the buffer never holds more memory
// than its size (rounded to 4 KiB). Where the kernel does not make huge
// pages, it is ordinary memory.
#pragma once

#include <cstddef>

namespace orv {

class LargeBuffer {
public:
    // Data() is null when the memory cannot be had.
    explicit LargeBuffer(std::size_t size);
    ~LargeBuffer();
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    unsigned char* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

} // namespace orv
