/*
 * Handles the messages Loopetta's main window receives and owns the one running animation job.
 * Seismora's messages are logged and either mapped to an action for the window or acted on here.
 * New records are read from the shared list, starting at the cursor MMF_Count, and a MakeAnimation
 * span starts a job through the chosen engine. The worker threads' messages are forwarded to
 * m_job. JobFinished frees the job and passes the companion text and the file to post to
 * PostTweet. m_job is non-null only from a started job until its JobFinished.
 */
#include "loopetta/intake.h"

#include "core/log.h"
#include "loopetta/loopetta_log.h"
#include "loopetta/options.h"
#include "platform/messages.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kFromSeismora = QStringLiteral("From Seismora");

} // namespace

TLoopettaIntake::TLoopettaIntake(TDeps deps, std::unique_ptr<TMMFileStringList> list)
    : m_deps(std::move(deps)), MMF_List(std::move(list))
{
}

TLoopettaIntake::~TLoopettaIntake()
{
    // Cancel comes before the reset, so the job's work is asked to stop before the job is
    // destroyed.
    if (m_job)
        m_job->Cancel();
    m_job.reset();
}

void TLoopettaIntake::Info(const QString& a, const QString& b)
{
    if (m_deps.Log)
        m_deps.Log->Info(a, b);
}

void TLoopettaIntake::Error(const QString& a, const QString& b)
{
    if (m_deps.Log)
        m_deps.Log->Error(a, b);
}

TLoopettaIntake::TAction TLoopettaIntake::HandleMessage(uint32_t msg, int64_t wParam, int64_t lParam, TDateTime now)
{
    switch (msg) {
    case AddonMsg::ShowSettings:
        Info(kFromSeismora, QStringLiteral("Show OptionsForm"));
        return TAction::ShowSettings;
    case AddonMsg::NewRecords:
        PopFromMMF();
        Info(kFromSeismora, m_lastRecord);
        return TAction::None;
    case AddonMsg::Close:
        Info(kFromSeismora, QStringLiteral("Close Now"));
        return TAction::Close;
    case AddonMsg::AreaCode:
        Info(kFromSeismora, QStringLiteral("Receive AreaCode(%1)").arg(wParam));
        return TAction::None;
    case AddonMsg::ListCleared:
        InitMMF();
        Info(kFromSeismora, QStringLiteral("Init MMF"));
        return TAction::None;
    case AddonMsg::PopupCondition:
        Info(kFromSeismora, QStringLiteral("Receive Popup Condition"));
        return TAction::None;
    case AddonMsg::MakeAnimation:
        ReceiveTime(wParam, lParam, now);
        return TAction::None;
    case LoopettaMsg::IntensityReady:
        // Exceptions from the job are logged here so that a failing job call does not escape the
        // message handler.
        try {
            if (m_job)
                m_job->ShindoDone();
        } catch (const std::exception& e) {
            Error(QStringLiteral("TMainForm.ShindoDone"), ExceptionText(e));
        }
        return TAction::None;
    case LoopettaMsg::ImageThreadDone:
        try {
            if (m_job) {
                // lParam 1 marks a thread that gave up and any other value a thread that finished;
                // wParam carries the thread's tag.
                if (lParam == 1)
                    m_job->KyoshinAborted(int(wParam));
                else
                    m_job->KyoshinDone(int(wParam));
            }
        } catch (const std::exception& e) {
            Error(QStringLiteral("TMainForm.KyoshinDone"), ExceptionText(e));
        }
        return TAction::None;
    case LoopettaMsg::JobFinished:
        AnimeDone(wParam);
        return TAction::None;
    default:
        return TAction::None;
    }
}

void TLoopettaIntake::PopFromMMF()
{
    if (!MMF_List || !MMF_List->Enabled())
        return;
    try {
        // MMF_Count is the index of the next unread string. Each record from there up to Count
        // goes to RecordTaken in order, and only the last one is kept in m_lastRecord for the log.
        // If a read throws, the records already taken are not read again.
        while (MMF_Count < MMF_List->Count()) {
            m_lastRecord = MMF_List->GetString(MMF_Count);
            ++MMF_Count;
            if (RecordTaken)
                RecordTaken(m_lastRecord);
        }
    } catch (const std::exception& e) {
        Error(QStringLiteral("TMainForm.PopFromMMF"), ExceptionText(e));
    }
}

void TLoopettaIntake::InitMMF()
{
    if (MMF_List)
        MMF_List->Init();
    // The cursor returns to 0 so the refilled list is read from its start.
    MMF_Count = 0;
}

bool TLoopettaIntake::ReceiveTime(int64_t start, int64_t end, TDateTime now)
{
    TDateTime dt1 = 0, dt2 = 0;
    bool created = false;
    try {
        // The checks run inside a lambda so that every early return still reaches the OK/NG log
        // below.
        [&] {
            // A request is ignored while a job exists. wParam and lParam are Unix wall-clock
            // seconds: the start must be positive and the end must come after it.
            if (m_job || start <= 0 || end <= start)
                return;
            dt1 = UnixWallToDateTime(start);
            dt2 = UnixWallToDateTime(end);
            const int64_t nowSeconds = DateTimeToUnixWall(now);
            // The span must end no later than now and start no earlier than kMaxAgeSeconds before
            // now.
            if (start < nowSeconds - kMaxAgeSeconds || end > nowSeconds)
                return;
            const int64_t length = end - start;
            const int maxLength = m_deps.Options ? m_deps.Options->Monitor().MaxLength() : 480;
            // The length is end minus start. With no options the limit is 480, so a 300-second
            // span passes and a 500-second one is refused. Spans shorter than kMinLengthSeconds
            // are refused as well.
            if (length < kMinLengthSeconds || length > maxLength)
                return;
            if (!m_deps.Engine) {
                Error(QStringLiteral("TMainForm.ReceiveTime"), QStringLiteral("no animation engine"));
                return;
            }
            m_jobStart = dt1;
            // The result is named after the start second, as yyyymmddhhnnss.gif in the animation
            // folder.
            m_gifFile = m_deps.AnimeFolder + u'/' + FormatDateTime(QStringLiteral("yyyymmddhhnnss"), dt1) + QStringLiteral(".gif");
            TAnimeJobRequest request;
            request.Start = dt1;
            request.End = dt2;
            request.GifFile = m_gifFile;
            request.AnimeFolder = m_deps.AnimeFolder;
            request.Options = m_deps.Options;
            request.Log = m_deps.Log;
            request.Receiver = m_deps.Receiver;
            // The callback captures this, so it relies on the intake outliving the job, which the
            // destructor keeps by freeing the job first.
            request.Progressed = [this](const TAnimeProgress& p) {
                if (ProgressChanged)
                    ProgressChanged(p);
            };
            auto job = m_deps.Engine->Make(request);
            if (!job)
                return;
            // created is true as soon as the factory returns a job, valid or not. An invalid job
            // is not kept: it is freed unstarted when the lambda ends, so no JobFinished follows
            // it.
            created = true;
            m_lastProgress = TAnimeProgress{};
            if (job->IsValid()) {
                m_job = std::move(job);
                m_job->DoNow();
            }
        }();
    } catch (const std::exception& e) {
        Error(QStringLiteral("TMainForm.ReceiveTime"), ExceptionText(e));
        // An exception anywhere in the setup reports NG, even if a job object was made.
        created = false;
    }
    const QString f = QStringLiteral("yyyymmdd hhnnss");
    Info(created ? QStringLiteral("ReceiveTime-OK") : QStringLiteral("ReceiveTime-NG"),
         QStringLiteral("DT1:") + FormatDateTime(f, dt1) + QStringLiteral("  DT2:") + FormatDateTime(f, dt2));
    return created;
}

void TLoopettaIntake::Tick(TDateTime now)
{
    try {
        if (m_job)
            m_job->Tick(now);
    } catch (const std::exception& e) {
        Error(QStringLiteral("TMainForm.Tick"), ExceptionText(e));
    }
}

// While a job runs, its own progress is asked for. Afterwards the snapshot taken in AnimeDone, or
// the cleared one from the last accepted ReceiveTime, is returned.
TAnimeProgress TLoopettaIntake::LastProgress() const { return m_job ? m_job->Progress() : m_lastProgress; }

void TLoopettaIntake::AnimeDone(int64_t made)
{
    QString gif, postFile;
    try {
        if (m_job) {
            // Progress and file names are read before the reset, because after it the job is gone.
            m_lastProgress = m_job->Progress();
            gif = m_job->ResultFile();
            postFile = m_job->PostFile();
        }
        m_job.reset();
        // Posting needs wParam 1 and options that allow at least one of the two posting methods.
        if (made != 1 || !m_deps.Options
            || !(m_deps.Options->Twitter().CanPost() || m_deps.Options->Twitter().CanPostMastodon()))
            return;
        // The message lies beside the animation; the copy made for the services (fewer
        // frames) is posted when there is one.
        const QFileInfo info(gif);
        // The text file is the GIF's path with its last extension replaced: ".../x.gif" gives
        // ".../x.txt".
        const QString textFile = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".txt");
        if (gif.isEmpty() || !QFileInfo::exists(gif) || !QFileInfo::exists(textFile))
            return;
        QFile f(textFile);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        QStringList trimmed;
        // Each line loses one trailing carriage return and trailing empty lines are dropped.
        // "a\r\nb\r\n" becomes ["a", "b"] and is joined as "a\r\nb".
        for (const QString& l : lines)
            trimmed << (l.endsWith(u'\r') ? l.chopped(1) : l);
        while (!trimmed.isEmpty() && trimmed.back().isEmpty())
            trimmed.removeLast();
        // Without a usable post copy, the GIF itself is posted.
        if (postFile.isEmpty() || !QFileInfo::exists(postFile))
            postFile = gif;
        if (PostTweet)
            PostTweet(trimmed.join(QStringLiteral("\r\n")), postFile);
        else
            Info(QStringLiteral("TMainForm.AnimeDone"), QStringLiteral("no posting client: ") + gif);
    } catch (const std::exception& e) {
        Error(QStringLiteral("TMainForm.AnimeDone"), ExceptionText(e));
    }
}
