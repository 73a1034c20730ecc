/*
 * Implements the log page and the update page. Both start their slow work with QtConcurrent::run
 * and keep a QFutureWatcher whose finished signal delivers the result on the GUI thread. Each page
 * starts at most one job at a time, because isRunning guards the start. Each destructor waits for
 * a running job, so a result never arrives at a destroyed page. The log page shows the tail of one
 * log read by ReadLogText; the update page compares the running version with the published one.
 */
#include "app/info_pages.h"

#include "app/log_files.h"
#include "app/page_builder.h"
#include "core/log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The captions are in tag order: index i belongs to tag i + 1, as ViewedLogPath maps the tags.
const char* const kLogCaptions[4] = {"速報ログ", "起動ログ", "エラーログ", "強震ログ"};

} // namespace

TLogPage::TLogPage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    QStringList captions;
    for (const char* c : kLogCaptions)
        captions << QString::fromUtf8(c);
    const QList<QPushButton*> logButtons = f.Buttons(captions);
    for (int i = 0; i < 4; ++i) {
        m_buttons[i] = logButtons[i];
        // i is captured by value, so each button loads its own tag, 1 to 4.
        connect(m_buttons[i], &QPushButton::clicked, this, [this, i] { LoadLogFile(i + 1); });
    }
    m_memo = new QPlainTextEdit(this);
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setMinimumSize(360, 260);
    f.Row(m_memo);
    m_state = f.Note(QString());
    const QList<QPushButton*> actions = f.Buttons({QStringLiteral("表示クリア"), QStringLiteral("ファイル削除")});
    connect(actions[0], &QPushButton::clicked, this, &TLogPage::ClearView);
    connect(actions[1], &QPushButton::clicked, this, &TLogPage::DeleteFile);
    // Shown runs on the GUI thread once the read started in LoadLogFile has finished.
    connect(&m_watcher, &QFutureWatcher<TLogText>::finished, this, &TLogPage::Shown);
}

TLogPage::~TLogPage() { m_watcher.waitForFinished(); }

void TLogPage::ClearView()
{
    m_memo->clear();
    m_state->clear();
    for (QPushButton* b : m_buttons) {
        QFont font = b->font();
        font.setBold(false);
        b->setFont(font);
        b->setStyleSheet(QString());
        b->setToolTip(QString());
    }
}

void TLogPage::LoadLogFile(int tag)
{
    const QString path = ViewedLogPath(tag);
    // An unknown tag has no path. A click while a read is running is dropped, not queued.
    if (path.isEmpty() || m_watcher.isRunning())
        return;
    ClearView();
    // The tag is remembered for Shown, which marks this button; ClearView has already reset all
    // four.
    m_loadingTag = tag;
    m_state->setText(QStringLiteral("読み込み中..."));
    m_watcher.setFuture(QtConcurrent::run([path] { return ReadLogText(path); }));
}

void TLogPage::Shown()
{
    const int tag = m_loadingTag;
    // The tag is reset first, so a tag outside 1..4 or an exception still leaves no stale tag
    // behind.
    m_loadingTag = 0;
    m_state->clear();
    if (tag < 1 || tag > 4)
        return;
    try {
        const TLogText log = m_watcher.result();
        if (!log.Exists) {
            m_state->setText(QStringLiteral("ログファイルはありません。"));
            return;
        }
        m_memo->setPlainText(log.Text);
        m_memo->moveCursor(QTextCursor::End);
        if (log.Skipped > 0)
            m_state->setText(QStringLiteral("ファイルの先頭 %1 KB は表示していません。").arg((log.Skipped + 1023) / 1024));
        QPushButton* b = m_buttons[tag - 1];
        QFont font = b->font();
        font.setBold(true);
        b->setFont(font);
        b->setStyleSheet(QStringLiteral("color: blue;"));
        // The tip holds the path, and DeleteFile later reads it back as the file to empty.
        b->setToolTip(ViewedLogPath(tag));
        emit LogShown(ViewedLogPath(tag));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSeismoraMainForm.LoadLogFile"), QString::fromLocal8Bit(e.what()));
    }
}

void TLogPage::DeleteFile()
{
    QString path;
    // Only the button on view carries a tip, because ClearView clears all four before one is set.
    // So the first non-empty tip is the shown file. When no file is shown, nothing is emptied.
    for (QPushButton* b : m_buttons)
        if (path.isEmpty())
            path = b->toolTip();
    if (path.isEmpty())
        return;
    ClearView();
    if (!EmptyLogFile(path))
        m_state->setText(QStringLiteral("ファイルを空にできませんでした: ") + path);
}

// ---------------------------------------------------------------------------------------

QString TUpdatePage::OwnVersion() { return QCoreApplication::applicationVersion(); }

TUpdatePage::TUpdatePage(QWidget* parent) : TSettingsPage(parent)
{
    auto& f = Form();
    m_button = f.Button(QStringLiteral("更新チェック"));
    m_own = new QLabel(OwnVersion(), this);
    f.Row(QStringLiteral("実行ファイルのバージョン:"), m_own);
    m_latest = new QLabel(this);
    f.Row(QStringLiteral("サイト上の最新バージョン:"), m_latest);
    m_result = f.Note(QString());
    m_link = f.Note(QString());
    m_link->setTextFormat(Qt::RichText);
    connect(m_link, &QLabel::linkActivated, this, [](const QString& link) { TAboutPage::OpenLink(QUrl(link)); });
    connect(m_button, &QPushButton::clicked, this, &TUpdatePage::Check);
    connect(&m_watcher, &QFutureWatcher<TVersionCheck>::finished, this, &TUpdatePage::Finished);

    // The addresses come from the settings; nothing here is edited.
    TBinding urls;
    // Load only records the two addresses and the link text. Store is empty, so this page never
    // changes the settings.
    urls.Load = [this](const TSeismoraSettings& s) {
        m_url = s.Update.VersionInfoURL;
        m_download = s.Update.DownloadURL;
        // The download address is HTML-escaped before it goes into the link, because the label
        // shows rich text.
        m_link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(m_download.toHtmlEscaped()));
    };
    urls.Store = [](TSeismoraSettings&) {};
    Bind({urls});
}

TUpdatePage::~TUpdatePage() { m_watcher.waitForFinished(); }

void TUpdatePage::Check()
{
    if (m_watcher.isRunning())
        return;
    m_own->setText(OwnVersion());
    m_result->setText(QStringLiteral("確認中..."));
    m_button->setEnabled(false);
    // These values are copied into locals, so the worker thread reads no member of the page while
    // the GUI thread may change it.
    const QString url = m_url, own = OwnVersion();
    const int timeout = m_timeoutMs;
    m_watcher.setFuture(QtConcurrent::run([url, own, timeout] { return CheckPublishedVersion(url, own, timeout); }));
}

void TUpdatePage::Finished()
{
    m_button->setEnabled(true);
    const TVersionCheck r = m_watcher.result();
    // Only Failed and Garbage outcomes are logged. Any other outcome shows the published version,
    // and the result message is shown in both cases.
    if (r.Outcome == TVersionCheck::Failed || r.Outcome == TVersionCheck::Garbage)
        LogError(QStringLiteral("TSeismoraMainForm.Button2Click"), r.Error);
    else
        m_latest->setText(r.Latest);
    m_result->setText(r.Message());
    emit Checked(r);
}
