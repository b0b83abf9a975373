// Whether the process is short of file descriptors, asked before a library
// that fails without saying why (Qt's start aborts with a page of advice
// about its plugins when it cannot open them): when not even `count` more
// can be opened, the run says so in its one line.
#pragma once

namespace orv {

// True when `count` more file descriptors cannot be opened now. None stays open.
bool DescriptorsAreShort(int count);

} // namespace orv
