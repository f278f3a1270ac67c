// SPDX-License-Identifier: GPL-3.0-or-later
#include "curlglobal.h"

#include <curl/curl.h>

CurlGlobal::CurlGlobal()
{
    // A throw here means the destructor never runs, so cleanup only ever follows a successful
    // init.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error("libcurl could not be initialised");
}

CurlGlobal::~CurlGlobal()
{
    curl_global_cleanup();
}
