#include "app/single_instance.h"

#include "app/diagnostics.h"
#include "app/paths.h"

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace pelorin {

bool AcquireSingleInstance() {
    static int lockFd = -1;
    if (lockFd >= 0) return true;
    const std::string folder = runtimeDir();
    MakeFolderChain(folder.c_str());
    const std::string path = folder + "/Pelorin.lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true; // no place for a lock: better to run than to refuse
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    lockFd = fd;
    return true;
}

} // namespace pelorin
