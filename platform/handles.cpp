#include "platform/handles.h"

#include <fcntl.h>
#include <unistd.h>

int off_std_handles(int fd)
{
    if (fd < 0)
        return -1;
    // Already clear of them: a copy would only cost a descriptor, and with
    // the last one free it would fail.
    if (fd > 2)
        return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 ? fd : (close(fd), -1);
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}
