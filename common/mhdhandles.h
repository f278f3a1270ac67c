// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <microhttpd.h>

#include <memory>

// libmicrohttpd's daemon and responses owned like any other resource.
namespace common {

struct MhdDaemonStop
{
    void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};
struct MhdResponseFree
{
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};

using MhdDaemon = std::unique_ptr<MHD_Daemon, MhdDaemonStop>;
using MhdResponse = std::unique_ptr<MHD_Response, MhdResponseFree>;

} // namespace common
