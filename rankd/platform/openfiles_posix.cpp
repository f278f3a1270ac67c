// SPDX-License-Identifier: GPL-3.0-or-later
#include "openfiles.h"

#include <sys/resource.h>

namespace rankd {

// Lifts the soft descriptor limit to the hard one, keeping the old value if that is refused: 1024
// of 4096 becomes 4096.
std::uint64_t raiseOpenFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 1024;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    // An unlimited value is reported as 1,048,576, a finite number to budget with.
    return files.rlim_cur == RLIM_INFINITY ? std::uint64_t(1) << 20 : std::uint64_t(files.rlim_cur);
}

} // namespace rankd
