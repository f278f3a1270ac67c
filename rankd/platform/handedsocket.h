// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "listensocket.h"

#include <optional>

namespace rankd {

// The listening socket handed over by whoever started the service, as systemd's socket activation
// hands it over (LISTEN_FDS=1 and LISTEN_PID naming this process, the socket at descriptor 3); on
// Windows, an inherited socket whose handle QUORVANE_LISTEN_SOCKET names. Nothing when none was.
// The variables are removed, so that nothing the service starts takes them for its own. Throws
// std::runtime_error when a socket was handed over that cannot be served. Call it before any other
// thread starts.
std::optional<common::ListenSocket> handedListenSocket();

} // namespace rankd
