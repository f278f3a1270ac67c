// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/thread.h"

#include <memory>

class HttpHandleCache;
class TListMemo;
class TMemo;

// A worker: looks up the rank of one line of the domain list and appends one result line.
class T1 : public TThread
{
public:
    // Starts a worker for line `Num` of `M1` at once; it appends its result to `M2` and releases
    // itself after its end notice. Throws EThread when no thread can be created.
    static std::weak_ptr<T1> Create(TListMemo* M1, TMemo* M2, int Num);

    // The rank query of line `num`: exactly one result line, whatever the fetch does.
    void AlexaGet(int num);

protected:
    void Execute() override;

private:
    T1(std::shared_ptr<UiSync> sync, std::shared_ptr<HttpHandleCache> handles, TListMemo* M1, TMemo* M2,
       int Num);

    TListMemo* const TmpM1;
    TMemo* const TmpM2;
    const int TmpNum;
    const std::shared_ptr<HttpHandleCache> m_handles;
};
