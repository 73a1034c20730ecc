/*
 * Builds Loopetta's main window and wires its parts together. The constructor makes each part
 * before the callbacks that use it: the logs, the settings, the tray menu, the settings and manual
 * windows, the intake with its job engine, the posting queue and the message server. Message
 * events go to the intake with the corrected time, and the action it returns is carried out here.
 * CloseProgram runs once, hides everything and emits Closed. The destructor then frees the parts,
 * stopping the log writer before the last "Close" line is appended directly.
 */
#include "loopetta/main_form.h"

#include "core/datetime.h"
#include "core/globals.h"
#include "core/locked_queue.h"
#include "loopetta/loopetta_log.h"
#include "loopetta/manual_form.h"
#include "loopetta/options.h"
#include "loopetta/options_form.h"
#include "loopetta/post/poster.h"
#include "loopetta/post/shindo_test_form.h"
#include "loopetta/secret_keeper.h"
#include "platform/message_ipc.h"
#include "platform/messages.h"
#include "platform/secrets.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A debugger attached to this process (the debug mode's switch).
bool DebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // line.mid(10) skips "TracerPid:". For example, "TracerPid:\t1234" gives "1234" and so true,
    // while "TracerPid:\t0" gives false. A failed read or a missing line counts as no debugger.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed() != "0";
    return false;
}

QIcon LoopettaIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x20, 0x60, 0xC0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(QPen(Qt::white, 3));
    // Qt arc angles are in sixteenths of a degree, so this draws a 300-degree white arc starting
    // at 30 degrees on the 28-pixel blue disc.
    p.drawArc(8, 8, 16, 16, 30 * 16, 300 * 16);
    return QIcon(pm);
}

} // namespace

TMainForm::TMainForm(TMainFormOptions options, QWidget* parent) : QWidget(parent), m_opts(std::move(options))
{
    // 1. Debug flag, settings.
    m_debug = DebuggerAttached();
    // The shared log starts before the settings, the keychain and the shared list are made, since
    // those layers write to it.
    m_sharedLog.Start();
    m_log = std::make_unique<TLoopettaLog>(DataFolder(), [] { return CorrectedNow(); });
    m_options = std::make_unique<TOptions>(m_opts.SettingsFile);
    setWindowTitle(Captions::Loopetta.toString());
    setWindowIcon(LoopettaIcon());
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(258, 85);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    auto* title = new QLabel(QStringLiteral("Loopetta"), this);
    QFont big(QStringLiteral("Arial Black"));
    big.setPixelSize(20);
    title->setFont(big);
    auto* sub = new QLabel(QStringLiteral("Addon-tool for Seismora"), this);
    // 4. Version.
    m_versionLabel = new QLabel(QStringLiteral("version ") + QLatin1String(kVersion), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 6, 6, 6);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addWidget(sub);
    layout->addWidget(m_versionLabel);
    // The window is centred on the primary screen; with no screen it keeps its default position.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    // 2. Notification-area icon and menu.
    MakeTray();
    // 3. Animation folder.
    m_animeFolder = DataFolder() + QStringLiteral("/Animes");
    QDir().mkpath(m_animeFolder);
    // 5. The timer that sends the program to the tray.
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(m_opts.HideTimerMs);
    connect(m_hideTimer, &QTimer::timeout, this, &TMainForm::MinimizeToTray);

    // Windows: the settings window (with the log list) and the manual window.
    m_optionsForm = std::make_unique<TOptionsForm>(*m_options, nullptr);
    m_manualForm = std::make_unique<TManualMakeAnimeForm>(*m_options, *m_log, m_debug, nullptr);

    // 6. The log writer. Each written line also goes to the settings window's log list: the
    // writer queues it, a timer of this window moves it over.
    auto lines = std::make_shared<TLockedQueue<QString>>();
    // The listener runs on the writer thread, so it only pushes the line into a queue shared by
    // pointer with the timer below. It is set before m_log->Start, as the log requires.
    m_log->Listener = [lines](const QString& line) { lines->Push(std::make_unique<QString>(line)); };
    auto* logTimer = new QTimer(this);
    logTimer->setInterval(200);
    // Every 200 ms the GUI thread takes all queued lines and adds them to the log list, so the
    // widget is only touched on its own thread.
    connect(logTimer, &QTimer::timeout, this, [this, lines] {
        for (auto& line : lines->TakeAll())
            m_optionsForm->AddLogLine(*line);
    });
    logTimer->start();
    m_log->Start();

    // 7. Secrets (the posting client of the posting part reads them from the settings).
    if (m_opts.UseKeychain) {
        m_secrets = std::make_unique<TSecrets>(QStringLiteral("Loopetta"));
        m_keeper = std::make_unique<TSecretKeeper>(*m_options, *m_secrets);
        // When the keeper moves secrets out of the settings, the settings are saved; when a key is
        // loaded, the settings window reloads its Twitter fields.
        m_keeper->Migrated = [this] { m_options->Save(); };
        m_keeper->Loaded = [this](TOptions::TSecretKey) { m_optionsForm->LoadTwitter(); };
        m_keeper->Start();
    }
    // Without the keychain, the settings window gets a null keeper.
    m_optionsForm->SetSecretKeeper(m_keeper.get());

    // 8. The reader of the shared list; the current job's engine.
    TLoopettaIntake::TDeps deps;
    deps.Options = m_options.get();
    deps.Log = m_log.get();
    deps.AnimeFolder = m_animeFolder;
    deps.Receiver = this;
    deps.Engine = ChooseAnimeEngine(qEnvironmentVariable("LOOPETTA_ANIME_ENGINE"));
    m_intake = std::make_unique<TLoopettaIntake>(deps, std::make_unique<TMMFileStringList>(false, false));
    // The manual window reads the progress, and whether a job runs, through these callbacks rather
    // than holding the job.
    m_manualForm->SetProgress([this] { return m_intake->LastProgress(); }, [this] { return m_intake->Job() != nullptr; });
    m_intake->ProgressChanged = [this](const TAnimeProgress&) { m_manualForm->ShowProgress(); };
    // A finished animation goes to every posting target the settings allow, on the posting
    // queue's thread. Its reports go to the log: an error without its "Error: ".
    m_poster = std::make_unique<TPostQueue>([log = m_log.get()](const QString& a, const QString& b) {
        // Reports prefixed "Error: " go to the error file with the seven-character prefix cut off,
        // so "Error: timeout" is logged as "timeout".
        if (a.startsWith(QLatin1String("Error: ")))
            log->Error(a.mid(7), b);
        else
            log->Info(a, b);
    });
    m_intake->PostTweet = [this](const QString& text, const QString& gifFile) {
        // The targets are read from the settings at each post, so a change made in the settings
        // window applies to the next animation.
        m_poster->Post(TPostTargets::FromOptions(*m_options), text, gifFile);
    };
    // The job's watchdog runs on the local wall clock, as the job's span does.
    auto* jobTimer = new QTimer(this);
    jobTimer->setInterval(1000);
    connect(jobTimer, &QTimer::timeout, this, [this] { m_intake->Tick(JstNow()); });
    jobTimer->start();
    // A manual request takes the same message path as Seismora's, so the intake checks it the same
    // way.
    connect(m_manualForm.get(), &TManualMakeAnimeForm::Request, this,
            [this](qint64 start, qint64 end) { PostMessage(this, AddonMsg::MakeAnimation, start, end); });

    // Messages from Seismora.
    if (m_opts.Register) {
        m_server = new TMessageServer(this);
        // A failed registration is only logged; the program keeps running but takes no messages
        // from other programs.
        if (!m_server->Register(Captions::Loopetta))
            m_log->Error(QStringLiteral("TMainForm.FormCreate"), QStringLiteral("cannot take messages under the caption"));
    }
    // 9.
    m_log->Info(QStringLiteral("Loopetta"), QStringLiteral("Start"));
}

TMainForm::~TMainForm()
{
    // This runs the close sequence if nothing ran it before; otherwise CloseProgram returns at
    // once.
    CloseProgram();
    m_intake.reset(); // the current job (its threads) first
    m_poster.reset(); // a post under way ends
    if (m_server)
        m_server->Unregister();
    m_manualForm.reset();
    m_shindoTest.reset(); // stops its run
    m_optionsForm.reset();
    m_keeper.reset();
    m_secrets.reset();
    m_options.reset(); // writes Loopetta.ini
    // The writer is stopped first, so the "Close" line is appended after every queued record
    // rather than through the stopped queue.
    m_log->Stop();
    m_log->AppendDirect(TLoopettaLog::ltInfo, TLoopettaLog::FormatLine(CorrectedNow(), QStringLiteral("Loopetta"), QStringLiteral("Close")));
    // The shared log stops last, after every part above that writes to it has been freed.
    m_sharedLog.Stop();
}

void TMainForm::MakeTray()
{
    m_tray = new QSystemTrayIcon(LoopettaIcon(), this);
    m_tray->setToolTip(m_debug ? QStringLiteral("Loopetta for Seismora (Debug)") : QStringLiteral("Loopetta for Seismora"));
    m_menu = new QMenu(this);
    m_menu->addAction(QStringLiteral("設定"), this, &TMainForm::ShowOptionsForm);
    QAction* test = m_menu->addAction(QStringLiteral("震度情報取得テスト"));
    // The test entry is always in the menu but visible only in debug mode. Its window is made on
    // first use and then reused, with the current time set each time.
    test->setVisible(m_debug);
    connect(test, &QAction::triggered, this, [this] {
        if (!m_shindoTest)
            m_shindoTest = std::make_unique<TShindoTestForm>(*m_options, nullptr);
        m_shindoTest->SetTime(CorrectedNow());
        m_shindoTest->showNormal();
        m_shindoTest->raise();
    });
    m_menu->addAction(QStringLiteral("手動作成"), this, &TMainForm::ShowManualForm);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("バージョン情報"), this, [this] {
        showNormal();
        raise();
    });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("終了"), this, &TMainForm::CloseProgram);
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            ShowOptionsForm();
    });
}

bool TMainForm::Registered() const { return m_server && m_server->IsRegistered(); }

void TMainForm::Start()
{
    m_tray->show();
    show();
    m_hideTimer->start();
}

void TMainForm::MinimizeToTray()
{
    m_hideTimer->stop();
    hide();
    m_tray->show();
    // The balloon message appears only on the first hide, for 5000 ms.
    if (m_firstHide) {
        m_firstHide = false;
        m_tray->showMessage(QStringLiteral("a Addon tool for Seismora"), QStringLiteral("強震モニタ アニメの自動作成"),
                            QSystemTrayIcon::Information, 5000);
    }
}

void TMainForm::ShowOptionsForm()
{
    m_optionsForm->showNormal();
    m_optionsForm->raise();
    m_optionsForm->activateWindow();
}

void TMainForm::ShowManualForm()
{
    m_manualForm->showNormal();
    m_manualForm->raise();
}

// A click anywhere on the panel hides it; the tray icon stays.
void TMainForm::mousePressEvent(QMouseEvent*) { hide(); }

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A close before the close sequence is ignored and turned into CloseProgram, which sets
    // m_closing. Only closes after that are accepted.
    if (!m_closing) {
        event->ignore();
        CloseProgram();
        return;
    }
    event->accept();
}

bool TMainForm::event(QEvent* e)
{
    // Only message events go to the intake; every other event takes QWidget's usual path.
    const TMessageEvent* m = TMessageEvent::From(e);
    if (!m)
        return QWidget::event(e);
    // While closing, messages are swallowed, so no new job or window starts during shutdown.
    if (m_closing)
        return true;
    switch (m_intake->HandleMessage(m->Msg(), m->WParam(), m->LParam(), CorrectedNow())) {
    case TLoopettaIntake::TAction::ShowSettings:
        ShowOptionsForm();
        break;
    case TLoopettaIntake::TAction::Close:
        CloseProgram();
        break;
    case TLoopettaIntake::TAction::None:
        break;
    }
    return true;
}

void TMainForm::CloseProgram()
{
    // The menu, the signals, aboutToQuit, Seismora's close message and the destructor can all call
    // this, so it runs only the first time.
    if (m_closing)
        return;
    m_closing = true;
    m_hideTimer->stop();
    // Unregistering first stops new messages from arriving while the rest shuts down.
    if (m_server)
        m_server->Unregister();
    m_tray->hide();
    m_optionsForm->StoreFormPosition();
    m_manualForm->StoreFormPosition();
    m_optionsForm->hide();
    m_manualForm->hide();
    hide();
    // In main, Closed reaches app.quit through a queued connection, so the quit happens after this
    // returns.
    emit Closed();
}
