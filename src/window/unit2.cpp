// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/unit2.h"

#include "http/httpclient.h"
#include "lookup/rankcut.h"
#include "lookup/rankrequest.h"
#include "runtime/application.h"
#include "runtime/uisync.h"
#include "textview/widget/listmemo.h"
#include "widgets/memo.h"
#include "window/hostsettings.h"

#include <QPointer>

T1::T1(std::shared_ptr<UiSync> sync, std::shared_ptr<HttpHandleCache> handles, TListMemo* M1, TMemo* M2,
       int Num)
    : TThread(std::move(sync)), TmpM1(M1), TmpM2(M2), TmpNum(Num), m_handles(std::move(handles))
{
}

std::weak_ptr<T1> T1::Create(TListMemo* M1, TMemo* M2, int Num)
{
    Application* const app = Application::instance();
    std::shared_ptr<T1> worker(new T1(app->uiSync(), app->httpHandles(), M1, M2, Num));
    Start(worker);
    return worker;
}

void T1::Execute()
{
    if (!Terminated())
        AlexaGet(TmpNum);
}

void T1::AlexaGet(int num)
{
    QString domain;
    // The result list as a guarded reference, taken on the UI thread: the append below runs later.
    QPointer<TMemo> log;
    // When the window is gone there is nobody to answer to.
    if (!Synchronize([&] {
            domain = TmpM1->Line(num);
            log = TmpM2;
        }))
        return;

    QString reply;
    try {
        HttpOptions options;
        options.abortRequested = [&sync = sync()] {
            return sync.closed();
        };
        options.handles = m_handles;
        HttpClient client(std::move(options));
        const auto endpoint = parseRankDataHost(Settings::rankDataHost());
        if (!endpoint)
            throw HttpError("RankDataHost is not host or host:port");
        reply = client.Get(rankRequestUrl(*endpoint, domain));
    } catch (...) {
        reply.clear();
    }

    const QString line = resultLine(domain, reply);
    // Queued rather than waited for: the end notice, this worker's next call, is served after it, so
    // the line is in the list by then all the same.
    Queue([log, line] {
        if (log)
            log->AppendLine(line);
    });
}
