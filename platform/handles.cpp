#include "platform/handles.h"

#include <fcntl.h>
#include <unistd.h>

int off_std_handles(int fd)
{
    if (fd < 0)
        return -1;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}
