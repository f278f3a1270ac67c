// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace common {

// Windows has no signals for one program to send another. There the launcher asks a quorvane-rankd
// it started to stop or to reload its lists by setting a named event that the service made, known
// to both by the service's process id.
inline std::wstring rankdStopEventName(unsigned long pid)
{
    return L"Local\\quorvane-rankd-stop-" + std::to_wstring(pid);
}

inline std::wstring rankdReloadEventName(unsigned long pid)
{
    return L"Local\\quorvane-rankd-reload-" + std::to_wstring(pid);
}

} // namespace common
