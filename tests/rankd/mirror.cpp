// SPDX-License-Identifier: GPL-3.0-or-later
#include "mirror.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <stdexcept>

namespace rankdtest {

// Serves files from memory over HTTP on the loopback address and records each path asked for.
// Tests change the files while the daemon runs, and the daemon calls handle() on its own thread,
// so the files and the request log are used under one mutex. The port is known only once the
// daemon has started, and url() builds addresses from it.
Mirror::Mirror()
{
    // Zeroed, so the port is 0 and the system picks a free one, which is read back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    daemon_.reset(MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr, &Mirror::handle,
                                   this, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_TIMEOUT, 10u,
                                   MHD_OPTION_END));
    if (!daemon_)
        throw std::runtime_error("the mirror did not start");
    port_ = MHD_get_daemon_info(daemon_.get(), MHD_DAEMON_INFO_BIND_PORT)->port;
}

Mirror::~Mirror() = default;

void Mirror::serve(const std::string& path, std::string body, unsigned status)
{
    const std::lock_guard lock(mutex_);
    files_[path] = {status, std::move(body)};
}

void Mirror::remove(const std::string& path)
{
    const std::lock_guard lock(mutex_);
    files_.erase(path);
}

std::vector<std::string> Mirror::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::string Mirror::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

MHD_Result Mirror::handle(void* cls, MHD_Connection* connection, const char* url, const char*, const char*,
                          const char*, size_t*, void** requestState)
{
    // libmicrohttpd makes a first call with the headers alone; the non-null state marks it as
    // seen, and the answer goes out on a later call.
    if (*requestState == nullptr) {
        *requestState = connection;
        return MHD_YES;
    }
    auto& self = *static_cast<Mirror*>(cls);
    unsigned status = 404;
    std::string body = "not here\n";
    {
        const std::lock_guard lock(self.mutex_);
        // Logged before the lookup, so a request that ends in 404 is recorded too.
        self.requests_.push_back(url);
        if (const auto it = self.files_.find(url); it != self.files_.end())
            std::tie(status, body) = it->second;
    }
    // body ends with this call, so the response needs its own copy.
    MHD_Response* response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
    const auto result = MHD_queue_response(connection, status, response);
    // Gives up only this function's reference; a queued response keeps its own.
    MHD_destroy_response(response);
    return result;
}

} // namespace rankdtest
