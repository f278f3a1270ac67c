// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/unit1.h"
#include "ui_unit1.h"

#include "strtoint.h"
#include "weblinks.h"

#include "import/regularfile.h"
#include "import/textimport.h"
#include "looks/fonts.h"
#include "looks/skin.h"
#include "runtime/application.h"
#include "runtime/framelimiter.h"
#include "runtime/uisync.h"
#include "widgets/memo.h"
#include "widgets/opendialog.h"
#include "widgets/placement.h"
#include "widgets/progressbar.h"
#include "widgets/windowframe.h"
#include "window/hostsettings.h"
#include "window/unit2.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QMoveEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

TForm1* Form1 = nullptr;
QString SoftName;
std::vector<std::weak_ptr<T1>> AlexaThreads;
bool AlexaDone = false;

namespace {
// A negative worker count cannot size the worker table.
class ERangeError : public std::runtime_error
{
public:
    ERangeError() : std::runtime_error("Range check error") {}
};

QIcon appIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/quorvane-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/quorvane-32.png"), QSize(32, 32));
    return icon;
}

} // namespace

template <typename Sender, typename Signal>
void TForm1::bind(Sender* sender, Signal signal, void (TForm1::*handler)())
{
    connect(sender, signal, this,
            [this, handler] { Application::instance()->handle([this, handler] { (this->*handler)(); }); });
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), OpenDialog1(std::make_unique<OpenDialog>()),
      SkinData1(std::make_unique<SkinData>())
{
    Form1 = this;
    ui->setupUi(this);

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(696, 473);
    setWindowIcon(appIcon());

    // The skin goes first: applying a style sheet re-polishes every widget and would drop their fonts.
    SkinData1->setActive(true);

    // Designer files cannot carry pixel sizes, so the fonts are set here.
    setFont(songFont(15));
    for (QWidget* w : {static_cast<QWidget*>(ui->Label2), static_cast<QWidget*>(ui->Button2),
                       static_cast<QWidget*>(ui->Label3), static_cast<QWidget*>(ui->Button3)})
        w->setFont(songFont(12));
    ui->StatusBar1->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    // Under a style sheet fonts no longer pass from parent to child, so hand the window's font down.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (!w->testAttribute(Qt::WA_SetFont) && !ui->StatusBar1->isAncestorOf(w))
            w->setFont(font());
    }

    // Word wrap never splits a line of a list; it only folds it on screen. The domain list's own
    // text box folds the same way by itself.
    ui->Memo_Log->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    ui->StatusBar1->addWidget(StatusPanel0 = new StatusPanel(ui->StatusBar1), 1);
    ui->Label5->setText(QStringLiteral("Harrowmint ") + QString::fromUtf8(Settings::HomeSiteHost));
    ui->Label6->setText(QString::fromUtf8(Settings::ContactMailAddress));
    for (QLabel* label : {ui->Label5, ui->Label6})
        label->resize(label->sizeHint().width(), label->height());

    bind(ui->Button5, &QPushButton::clicked, &TForm1::Button5Click);
    bind(ui->Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(ui->Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(ui->Memo_UrlList, &TListMemo::textChanged, &TForm1::Memo_UrlListChange);
    bind(ui->Button3, &QPushButton::clicked, &TForm1::Button3Click);
    bind(ui->Button4, &QPushButton::clicked, &TForm1::Button4Click);
    bind(ui->Label7, &TLabel::clicked, &TForm1::Label7Click);
    bind(ui->Label8, &TLabel::clicked, &TForm1::Label8Click);
    bind(ui->Button6, &QPushButton::clicked, &TForm1::Button6Click);
    bind(ui->Button7, &QPushButton::clicked, &TForm1::Button7Click);

    // Before the window exists its frame is its client area; showEvent/moveEvent correct by the real one.
    placeOnDesktop();
    connect(ui->Memo_Log, &TMemo::LineAppended, this, &TForm1::resultLineAppended);
    // The result list's scroll bar is fitted to its new lines once a frame, as the frame shows them.
    m_frameLimiter = std::make_unique<FrameLimiter>(this, [log = ui->Memo_Log] { log->FitAddedLines(); });

    Application::instance()->handle([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::setTestSeams(TestSeams seams)
{
    m_seams = std::move(seams);
}

void TForm1::placeOnDesktop()
{
    move(desktopCentre(screen()->virtualGeometry(), frameGeometry().size()));
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Placed by the client size so far. A platform that knows the frame before the window is
    // mapped gets it centred right away, without a visible move.
    if (!event->spontaneous())
        keepFrameFixed(this);
    if (!event->spontaneous() && !m_placedFrame) {
        if (frameGeometry().size() != size())
            placeOnDesktop();
        m_placedFrame = frameGeometry().size();
    }
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // A window manager's frame becomes known only once it has taken the window: correct the place
    // once, by the real frame, and leave later moves to the user.
    if (m_placedFrame && *m_placedFrame != frameGeometry().size()) {
        m_placedFrame = frameGeometry().size();
        placeOnDesktop();
    }
}

void TForm1::FormCreate()
{
    SoftName = QStringLiteral("Alexa");
    setWindowTitle(windowTitle() + ui->Edit_SoftVer->text());
}

void TForm1::Button5Click()
{
    close();
}

void TForm1::Button2Click()
{
    if (!OpenDialog1->Execute(this, m_seams.chooseFile))
        return;
    const QString path = OpenDialog1->FileName;
    // As the system writes paths (C:\Users\... on Windows); Qt's own dialog gives forward slashes.
    ui->Edit3->setText(QDir::toNativeSeparators(path));

    QFile file;
    if (const std::optional<QString> reason = openRegularFile(file, path))
        throw std::runtime_error(textimport::openFailureMessage(path, *reason).toStdString());

    try {
        // Read whole into memory: a mapping would fault if another program shortened the file meanwhile.
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(textimport::openFailureMessage(path, file.errorString()).toStdString());
        // Content that does not decode under its mark is reported, and the list is left as it was
        // rather than emptied.
        const textimport::Decoded decoded = textimport::decode(bytes);
        if (!decoded.ok)
            throw std::runtime_error(textimport::decodeFailureMessage(path, decoded.encoding).toStdString());
        ui->Memo_UrlList->ReplaceText(decoded.text);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Text exceeds memo capacity");
    }
}

void TForm1::Button1Click()
{
    ui->Memo_Log->Clear();
}

void TForm1::Memo_UrlListChange()
{
    ui->GroupBox1->setTitle(QStringLiteral("共查询%1网址").arg(ui->Memo_UrlList->LinesCount()));
}

void TForm1::Label7Click()
{
    openLink(Settings::HomeSiteHost, "/XiaZai/?cls=12&");
}

void TForm1::Label8Click()
{
    openLink(Settings::PartnerSiteHost, "/?cls=12&");
}

void TForm1::Button6Click()
{
    openLink(Settings::HomeSiteHost, "/?qq=");
}

void TForm1::Button7Click()
{
    openLink(Settings::QuerySiteHost, "/?qq=");
}

void TForm1::openLink(const char* host, const char* prefix)
{
    const QString link =
        webLink(QString::fromUtf8(host), QString::fromUtf8(prefix), SoftName, ui->Edit_SoftVer->text());
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}

void TForm1::Button3Click()
{
    if (ui->Memo_UrlList->isEmpty() || ui->XianCheng->text().isEmpty()) {
        Application::instance()->showNoticeBox(QStringLiteral("请输入查询内容,线程不能为空..."));
        return;
    }

    const int lines = ui->Memo_UrlList->LinesCount();
    ui->Memo_Log->Clear();
    AlexaDone = false;
    ui->ProgressBar1->setMinimum(0);
    ui->ProgressBar1->setMaximum(lines);
    ui->ProgressBar1->Step = 1;
    // Steps of this round that came before the reset are dropped with it.
    m_round.steps = 0;
    ui->ProgressBar1->setValue(0);
    Alexalist.emplace();
    AlexaIndex = 0;

    int k = StrToInt(ui->XianCheng->text());
    if (lines < k)
        k = lines;
    if (k < 0)
        throw ERangeError();
    AlexaThreads.assign(std::size_t(k), {});
    for (int i = 0; i < k; ++i)
        startWorker(std::size_t(i));
}

void TForm1::AlexaRun(TThread* Sender)
{
    if (AlexaDone || !Alexalist)
        return;
    // Only workers of the open run hand out lines; a worker left over from an earlier run does not.
    auto& list = *Alexalist;
    const auto entry = std::find_if(list.begin(), list.end(), [Sender](const std::weak_ptr<T1>& w) {
        const auto t = w.lock();
        return t && t.get() == Sender;
    });
    if (entry == list.end())
        return;

    const int lines = ui->Memo_UrlList->LinesCount();
    if (lines < AlexaIndex)
        return;
    if (lines == AlexaIndex) {
        Alexalist.reset();
        AlexaDone = true;
        setPanelText([] { return QStringLiteral("查询完成"); });
        return;
    }

    const auto slot = std::size_t(entry - list.begin());
    list.erase(entry);
    try {
        startWorker(slot);
    } catch (const EThread& e) {
        // The line stays next in line; the next end notice of the run hands it out. With no worker
        // of the run left there is none to come, and the panel says so.
        const bool anyLeft = std::any_of(list.begin(), list.end(), [](const std::weak_ptr<T1>& w) {
            const auto t = w.lock();
            return t && !t->Finished();
        });
        if (!anyLeft)
            setPanelText([text = QStringLiteral("无法创建查询线程,查询已暂停: ") +
                                 QString::fromStdString(e.reason())] { return text; });
    }
}

void TForm1::startWorker(std::size_t slot)
{
    const std::weak_ptr<T1> worker = m_seams.newWorker
                                         ? m_seams.newWorker(ui->Memo_UrlList, ui->Memo_Log, AlexaIndex)
                                         : T1::Create(ui->Memo_UrlList, ui->Memo_Log, AlexaIndex);
    if (slot >= AlexaThreads.size())
        AlexaThreads.resize(slot + 1);
    AlexaThreads[slot] = worker;
    if (const auto t = worker.lock())
        t->OnTerminate = [this](TThread* sender) {
            Application::instance()->handle([this, sender] { AlexaRun(sender); });
        };
    Alexalist->push_back(worker);
    ++AlexaIndex;
    reportHandOut();
}

void TForm1::reportHandOut()
{
    m_round.resultCaption = [ranked = ui->Memo_Log->LinesCount()] {
        return QStringLiteral("得到%1个有排名网址").arg(ranked);
    };
    setPanelText([handedOut = AlexaIndex] { return QStringLiteral("已经查询完%1个网址").arg(handedOut); });
}

void TForm1::setPanelText(std::function<QString()> text)
{
    m_round.panel = std::move(text);
    showAtRoundEnd();
}

void TForm1::resultLineAppended()
{
    // One step of the bar for every result line the workers append.
    ++m_round.steps;
    showAtRoundEnd();
}

void TForm1::showAtRoundEnd()
{
    if (std::exchange(m_round.requested, true))
        return;
    Application::instance()->uiSync()->atRoundEnd(this, [window = QPointer<TForm1>(this)] {
        if (window)
            window->showRoundChanges();
    });
}

void TForm1::showRoundChanges()
{
    const RoundChanges changes = std::exchange(m_round, {});
    TMemo* const log = ui->Memo_Log;
    log->InsertAddedLines();
    // A hidden list has no frame to wait for.
    if (!log->isVisible())
        log->FitAddedLines();
    if (changes.steps > 0)
        ui->ProgressBar1->StepIt(changes.steps);
    if (changes.resultCaption)
        ui->GroupBox2->setTitle(changes.resultCaption());
    if (changes.panel)
        StatusPanel0->setText(changes.panel());
}

void TForm1::AlexaExit()
{
    if (!Alexalist)
        return;
    for (const std::weak_ptr<T1>& w : *Alexalist) {
        // An entry of a worker that has ended no longer locks; it is passed over.
        if (const auto t = w.lock(); t && !t->Finished())
            t->Terminate();
    }
    Alexalist.reset();
    AlexaDone = true;
}

void TForm1::Button4Click()
{
    AlexaExit();
}
