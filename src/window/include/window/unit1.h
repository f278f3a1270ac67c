// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/label.h"
#include "window/testseams.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class TForm1;
}
class FrameLimiter;
class SkinData;
class T1;
class TListMemo;
class TMemo;
class TThread;

// The main window: every control of the tool and all of its handlers.
class TForm1 : public QWidget
{
    Q_OBJECT

    // The controls, named as in unit1.ui; others find them by object name. Private, and declared
    // first, so that it is still made before the public members.
    std::unique_ptr<Ui::TForm1> ui;

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    std::unique_ptr<OpenDialog> OpenDialog1;
    std::unique_ptr<SkinData> SkinData1;
    // Panel 0 of StatusBar1, owned by the bar.
    StatusPanel* StatusPanel0 = nullptr;

    // Run state: lines handed out so far, and the workers of the open run (absent while no run is open).
    int AlexaIndex = 0;
    std::optional<std::vector<std::weak_ptr<T1>>> Alexalist;

    // For tests: what the import asks in place of the file dialog, and what makes the workers.
    void setTestSeams(TestSeams seams);

    void FormCreate();
    void Button5Click();

    void Button2Click();
    void Button1Click();
    void Memo_UrlListChange();

    void Button3Click();
    void Button4Click();
    void AlexaRun(TThread* Sender);
    void AlexaExit();

    void Label7Click();
    void Label8Click();
    void Button6Click();
    void Button7Click();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // What the worker calls of a round changed and the window shows once, when the round ends: the
    // steps of the bar, and the last texts given to the result caption and panel 0, made then from
    // what was given. A busy run hands out and appends several lines a round, and every caption
    // change re-lays out its box.
    struct RoundChanges
    {
        // Set once the round's end has been asked to show them.
        bool requested = false;
        int steps = 0;
        std::function<QString()> resultCaption;
        std::function<QString()> panel;
    };
    RoundChanges m_round;
    TestSeams m_seams;
    std::unique_ptr<FrameLimiter> m_frameLimiter;
    // The frame size the first placement used, until a window manager's frame is known.
    std::optional<QSize> m_placedFrame;

    // Connects a control's signal to a handler that reports its failures in the error box.
    template <typename Sender, typename Signal>
    void bind(Sender* sender, Signal signal, void (TForm1::*handler)());

    void startWorker(std::size_t slot);
    void reportHandOut();
    void setPanelText(std::function<QString()> text);
    void resultLineAppended();
    // Shows the round's changes when the UI thread's current round of worker calls ends; outside a
    // round, at once.
    void showAtRoundEnd();
    void showRoundChanges();
    void openLink(const char* host, const char* prefix);
    void placeOnDesktop();
};

// The one window; set as soon as its construction begins.
extern TForm1* Form1;
// Product code, put into the web links; empty until the window's creation handler has run.
extern QString SoftName;
// Worker table of the run, non-owning.
extern std::vector<std::weak_ptr<T1>> AlexaThreads;
// Set once the run has finished or been stopped; end notices then change nothing.
extern bool AlexaDone;
