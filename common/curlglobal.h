// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

// Initialises libcurl once for the process; create one at start-up, before any transfer. Shared by
// the tool and the rank service.
class CurlGlobal
{
public:
    // Throws std::runtime_error when libcurl cannot be initialised.
    CurlGlobal();
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};
