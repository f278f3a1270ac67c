// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <memory>

// libcurl's handles owned like any other resource.
namespace common {

struct CurlEasyFree
{
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct CurlSlistFree
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;

} // namespace common
