#include "platform/data/DescriptorProbe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace orv {

bool DescriptorsAreShort(int count)
{
    std::vector<int> opened;
    bool shortOf = false;
    for (int i = 0; i < count; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            shortOf = errno == EMFILE || errno == ENFILE;
            break;
        }
        opened.push_back(fd);
    }
    for (const int fd : opened)
        ::close(fd);
    return shortOf;
}

} // namespace orv
