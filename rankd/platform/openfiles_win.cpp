// SPDX-License-Identifier: GPL-3.0-or-later
#include "openfiles.h"

namespace rankd {

std::uint64_t raiseOpenFileLimit()
{
    // Windows sets no such limit on sockets. What bounds the server is libmicrohttpd's select()
    // sets, built with room for 2,048 sockets on Windows, should it poll with select().
    return 2048;
}

} // namespace rankd
