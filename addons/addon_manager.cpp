/*
 * Runs the add-on manager's worker thread. Callers queue job records through AddJob. The thread,
 * started by Start and ended by Stop, takes at most one job per pass in Execute and Step and
 * dispatches it in Handle. Handlers turn reports and shaking summaries into comma-separated
 * records appended to the shared string list, each with a 504 × 340 snapshot saved under UpImages.
 * They then post messages to the add-on windows whose captions AddAddon found. The caption table
 * FHandle is written on the worker thread and read elsewhere through Window, so it sits behind
 * m_handleMutex.
 */
#include "addons/addon_manager.h"

#include "addons/time_span.h"
#include "core/datetime.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/message_ipc.h"
#include "platform/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace {

const QString kClass = QStringLiteral("TAddonManager.");

// Log locations read "TAddonManager." plus the method name, e.g. "TAddonManager.AddRec".
QString At(const char* method) { return kClass + QLatin1String(method); }

const QStringView kCaptions[4] = {QStringView(), Captions::Courivo, Captions::Servanto, Captions::Loopetta};

// The time fields of a report record use this compact stamp, with no separators.
QString Stamp(TDateTime t) { return FormatDateTime(QStringLiteral("yyyymmddhhnnss"), t); }

std::optional<int64_t> Integer(const QString& s)
{
    // Parses trimmed decimal text. Empty, non-numeric or out-of-range text gives nullopt rather
    // than 0, so callers can tell a missing value from zero.
    bool ok = false;
    const qlonglong v = s.trimmed().toLongLong(&ok);
    return ok ? std::optional<int64_t>(v) : std::nullopt;
}

// Draws a one-pixel black outline with no fill, so the white canvas inside the box stays visible.
void Frame(QPainter& p, int left, int top, int right, int bottom)
{
    // Right and bottom exclusive.
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(left, top, right - left - 1, bottom - top - 1);
}

} // namespace

// ---- jobs ------------------------------------------------------------------------------

void IAddonJobs::AddShakingSummary(const QString& record, const QString& summaryLine)
{
    // String_1 is the record text whose "MaxShindo" placeholder AddKMMRec fills in. String_2 is
    // the line written on the picture's banner.
    TAddonManagerRec job;
    job.JobType = amjtAddKMMRec;
    job.String_1 = record;
    job.String_2 = summaryLine;
    AddJob(job);
}

void IAddonJobs::AddShakingEpisodeEnd(TDateTime start, TDateTime end, const QString& logText)
{
    TAddonManagerRec job;
    job.JobType = amjtAddGifAnimeRec;
    job.ToolType = ttGifAnime;
    // String_1 carries "6," followed by the formatted span. AddGifAnimeRec recognises the prefix
    // and takes both start and end from the span, because String_2 here holds log text, not a
    // number.
    job.String_1 = QStringLiteral("6,") + FormatTimeSpan({DateTimeToUnixWall(start), DateTimeToUnixWall(end)});
    job.String_2 = logText;
    AddJob(job);
}

// Each engine job is forwarded unchanged to the queue.
void TAddonJobFeed::OnAddonJob(const TAddonManagerRec& job, TDateTime) { m_jobs.AddJob(job); }

void TAddonJobFeed::OnAllFree(TDateTime)
{
    // The amjtInit job clears the shared list, and it runs only after any jobs already waiting
    // ahead of it.
    TAddonManagerRec job;
    job.JobType = amjtInit;
    m_jobs.AddJob(job);
}

std::vector<int> AddonStartTicks(const std::array<bool, 3>& enabled)
{
    // Once the first enabled kind is found, every later kind is added whether enabled or not.
    // Example: {false, true, false} gives {1, 2}, {true, false, false} gives {0, 1, 2}, and all
    // false gives an empty list.
    std::vector<int> ticks;
    for (int i = 0; i < 3; ++i)
        if (!ticks.empty() || enabled[i])
            ticks.push_back(i);
    return ticks;
}

// ---- manager ---------------------------------------------------------------------------

TAddonManager::TAddonManager(const QString& areaCode, int mag, int shindo, bool keiho, bool magEnabled, bool shindoEnabled,
                             TAddonManagerHost host)
    : m_host(std::move(host)), FMag(uint16_t(mag)), FShindo(uint16_t(shindo)), FKeiho(keiho), FMagEnabled(magEnabled),
      FShindoEnabled(shindoEnabled)
{
    // The area code is kept only when it parses and fits in int32. Otherwise FAreaCode stays -1
    // and AddAddon sends no area code.
    if (const auto code = Integer(areaCode); code && !areaCode.trimmed().isEmpty() && *code >= INT32_MIN && *code <= INT32_MAX)
        FAreaCode = int32_t(*code);
    // Each picture folder starts empty: an existing folder has its files deleted and a missing one
    // is created.
    for (const char* name : {"UpImages", "Animes"}) {
        const QString folder = DataFolder() + u'/' + QLatin1String(name);
        if (QFileInfo(folder).isDir())
            DeleteAllFilesInDir(folder);
        else
            QDir().mkpath(folder);
    }
}

TAddonManager::~TAddonManager() { Stop(); }

QString TAddonManager::UpImagesFolder() const { return DataFolder() + QStringLiteral("/UpImages"); }

// A Clock supplied by the host replaces CorrectedNow for list stamps and for the quiet rule.
TDateTime TAddonManager::Now() const { return m_host.Clock ? m_host.Clock() : CorrectedNow(); }

void TAddonManager::Start()
{
    // A joinable thread means Start has already run, so a second call changes nothing.
    if (m_thread.Joinable())
        return;
    // InitMMF: the writer list on the normal name, cleared.
    try {
        // If the list cannot be made, MMF_List stays null; handlers then skip list writes but
        // still post messages.
        MMF_List = std::make_unique<TMMFileStringList>(true, false, Now());
    } catch (const std::exception& e) {
        LogError(At("InitMMF"), ExceptionText(e));
    }
    m_thread.Start([this] { Execute(); });
}

void TAddonManager::Stop()
{
    if (!m_thread.Joinable())
        return;
    // The thread is stopped first, so no handler is using the list or the caption table while they
    // are torn down below.
    m_thread.Stop();
    // After the thread: the add-ons are told to close, the list is freed.
    PostAll(AddonMsg::Close);
    try {
        MMF_List.reset();
    } catch (const std::exception& e) {
        LogError(At("FreeMMF"), ExceptionText(e));
    }
    // Jobs still queued are dropped; they do not run on a later Start.
    m_jobs.Clear();
}

void TAddonManager::AddJob(const TAddonManagerRec& job)
{
    // Each field is copied by hand and the report record is cloned into a new TSokuhoRec. The
    // queued job therefore owns its data, and the caller may free or reuse its record right after
    // the call.
    auto copy = std::make_unique<TAddonManagerRec>();
    copy->JobType = job.JobType;
    copy->ToolType = job.ToolType;
    copy->String_1 = job.String_1;
    copy->String_2 = job.String_2;
    copy->Keiho = job.Keiho;
    copy->MagEnabled = job.MagEnabled;
    copy->ShindoEnabled = job.ShindoEnabled;
    if (job.Rec)
        copy->Rec = std::make_unique<TSokuhoRec>(*job.Rec);
    m_jobs.Push(std::move(copy));
}

void TAddonManager::Execute()
{
    // Each pass handles at most one job, then waits 25 × 10 ms plus one more 10 ms sleep, about
    // 260 ms. While the program is closing, no job is handled and the long wait is skipped,
    // leaving only the final 10 ms sleep.
    TStopSignal& stop = m_thread.Signal();
    while (!stop.Requested()) {
        if (!IsClosing())
            Step();
        // Wait, ending early when the program closes or the thread is asked to end; a new job
        // does not shorten the wait (one job per pass).
        for (int i = 0; i < kPassWaitMs / 10 && !IsClosing(); ++i)
            if (!stop.SleepFor(10))
                return;
        // SleepFor returning false means Stop was requested, so the thread returns at once instead
        // of finishing the wait.
        if (!stop.SleepFor(10))
            return;
    }
}

bool TAddonManager::Step()
{
    bool handled = false;
    try {
        // handled is set before Handle runs but m_handled only after it returns. A job whose
        // handling throws out of Handle is reported as taken but is not counted in Handled().
        if (auto job = m_jobs.Pop()) {
            handled = true;
            Handle(*job);
            ++m_handled;
        }
        // The quiet rule runs every pass, with or without a job. kQuietDays is 180 seconds
        // expressed in TDateTime days. With 9 records and the last change 4 minutes ago the list
        // is cleared; with 8 records it is kept however old.
        if (MMF_List && MMF_List->Count() > 8 && Now() - MMF_List->LastModifiedTime() > kQuietDays)
            InitList();
    } catch (const std::exception& e) {
        LogError(At("Execute"), ExceptionText(e));
    }
    return handled;
}

void TAddonManager::Handle(TAddonManagerRec& job)
{
    switch (job.JobType) {
    case amjtAddAddon:
        AddAddon(job);
        break;
    case amjtAddRec:
        AddRec(job);
        break;
    // amjtClose is taken off the queue with no action.
    case amjtClose:
        break;
    case amjtInit:
        InitList();
        break;
    case amjtShow:
        // Kinds outside ttMail..ttGifAnime are ignored.
        if (job.ToolType >= ttMail && job.ToolType <= ttGifAnime)
            Post(job.ToolType, AddonMsg::ShowSettings);
        break;
    case amjtPopupCon:
        // Non-numeric text becomes 0, and the cast keeps only the low 16 bits. The new condition
        // then goes to every known add-on.
        FMag = uint16_t(Integer(job.String_1).value_or(0));
        FShindo = uint16_t(Integer(job.String_2).value_or(0));
        FKeiho = job.Keiho;
        FMagEnabled = job.MagEnabled;
        FShindoEnabled = job.ShindoEnabled;
        PostAll(AddonMsg::PopupCondition, PopupWParam(), PopupLParam());
        break;
    case amjtAddKMMRec:
        AddKMMRec(job);
        break;
    case amjtAddGifAnimeRec:
        AddGifAnimeRec(job);
        break;
    }
}

QString TAddonManager::Window(TToolType kind) const
{
    // A kind outside the caption range gives an empty caption, the same result as an add-on whose
    // window was never found.
    if (kind < ttMail || kind > ttGifAnime)
        return QString();
    std::lock_guard lock(m_handleMutex);
    return FHandle[kind];
}

void TAddonManager::Post(TToolType kind, uint32_t msg, int64_t w, int64_t l)
{
    const QString caption = Window(kind);
    // An empty caption means no window is known, so the message is dropped.
    if (!caption.isEmpty())
        PostMessage(caption, msg, w, l);
}

void TAddonManager::PostAll(uint32_t msg, int64_t w, int64_t l)
{
    for (TToolType kind : {ttMail, ttTwitter, ttGifAnime})
        Post(kind, msg, w, l);
}

void TAddonManager::InitList()
{
    // The add-ons are told the list was cleared even when no list exists.
    if (MMF_List)
        MMF_List->Clear(Now());
    PostAll(AddonMsg::ListCleared);
}

void TAddonManager::AddAddon(const TAddonManagerRec& job)
{
    try {
        // Nothing is started unless String_1 names an existing file and the kind is in range.
        // String_2 is the window caption to wait for.
        if (job.String_1.isEmpty() || !QFileInfo(job.String_1).isFile() || job.ToolType < ttMail || job.ToolType > ttGifAnime)
            return;
        if (m_host.StartProgram)
            m_host.StartProgram(job.String_1);
        bool found = false;
        // Polls for the caption up to kFindTries times, kFindIntervalMs apart, about 10 s in all.
        // A stop request during a wait returns without touching the caption table.
        for (int i = 0; i < kFindTries && !found; ++i) {
            found = FindWindow(job.String_2);
            if (!found && !m_thread.Signal().SleepFor(kFindIntervalMs))
                return;
        }
        {
            std::lock_guard lock(m_handleMutex);
            // A caption that never appeared clears the entry, so later posts to this kind are
            // dropped.
            FHandle[job.ToolType] = found ? job.String_2 : QString();
        }
        if (!found) {
            LogInfo(At("AddAddon"), QStringLiteral("no window \"%1\" appeared").arg(job.String_2));
            return;
        }
        // Once the window is found, the add-on gets the area code (only when one was parsed) and
        // the current pop-up condition as PopupWParam and PopupLParam pack it.
        if (FAreaCode >= 0)
            Post(job.ToolType, AddonMsg::AreaCode, FAreaCode);
        Post(job.ToolType, AddonMsg::PopupCondition, PopupWParam(), PopupLParam());
    } catch (const std::exception& e) {
        LogError(At("AddAddon"), ExceptionText(e));
    }
}

int64_t TAddonManager::RoundDepth(Currency depth)
{
    // Works on the raw scaled value. whole becomes the floor of raw / kScale and frac the
    // non-negative remainder, then a tie at one half goes to the even whole. Examples: 12.5 gives
    // 12, 13.5 gives 14, 12.6 gives 13. For -2.5 the division truncates to -2 with a negative
    // remainder; the adjustment below makes whole -3 and frac one half, and since -3 is odd the
    // result is -2.
    const int64_t raw = depth.Raw();
    const int64_t scale = Currency::kScale;
    int64_t whole = raw / scale;
    int64_t frac = raw % scale;
    if (frac < 0) {
        frac += scale;
        --whole;
    }
    if (frac > scale / 2 || (frac == scale / 2 && (whole % 2 != 0)))
        ++whole;
    return whole;
}

QString TAddonManager::FormatSokuhoRecord(const TSokuhoRec& r, const QString& picture, int estResult)
{
    // The first field is 3 for a cancelled report, else 1 for apKunren, else 0. A ShinnoCode
    // outside 1..999 leaves its field empty.
    const QString kind = r.State == ksCanceled ? QStringLiteral("3") : r.AppType == apKunren ? QStringLiteral("1") : QStringLiteral("0");
    const QString code = r.ShinnoCode >= 1 && r.ShinnoCode <= 999 ? QString::number(r.ShinnoCode) : QString();
    // The record has 21 fields in a fixed order. Adding, removing or moving one shifts the
    // position of every later field.
    const QStringList fields{
        kind,
        r.ID,
        QString::number(r.Ho),
        r.Last ? QStringLiteral("1") : QStringLiteral("0"),
        Stamp(r.SendTime),
        Stamp(r.ReceivedTime),
        Stamp(r.OccurTime),
        r.ShinnoName,
        code,
        r.Ido.Format(1, 2) + QStringLiteral("N ") + r.Keido.Format(1, 3) + u'E',
        r.Magnitude.Format(1, 1),
        QString::number(RoundDepth(r.Depth)),
        r.Shindo.Format(1, 1),
        r.MaxShindo,
        QString::asprintf("%4.1f", r.PWave),
        QString::asprintf("%4.1f", r.SWave),
        QString::number(int(r.State)),
        r.AlarmedAreas,
        r.CalcResult,
        picture,
        QString::number(estResult),
    };
    QString line = fields.join(u',');
    // A line break inside a field would end the record: it becomes a separator too.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(","));
    line.replace(u'\r', u',');
    line.replace(u'\n', u',');
    return line;
}

QString TAddonManager::FormatKMMRecord(const QString& text, double maxShindo, const QString& picture)
{
    QString record = text;
    // NaN (the parts' default) or a negative reading is written as "0未満". Anything else gets one
    // decimal, e.g. 2.34 gives "2.3".
    const QString value = std::isnan(maxShindo) || maxShindo < 0 ? QStringLiteral("0未満") : QString::asprintf("%1.1f", maxShindo);
    // Every "MaxShindo" in the text is replaced. Example: "5,t,1,MaxShindo,3,2" with 2.34 and
    // picture "0007" gives "5,t,1,2.3,3,2,0007".
    record.replace(QStringLiteral("MaxShindo"), value);
    return record + u',' + picture;
}

QString TAddonManager::SavePicture(const QImage& picture)
{
    // The counter rises before the name is made, so the first picture is Img0001. Because the
    // number is taken modulo 10000, it wraps to 0000 after 9999 and later pictures overwrite
    // earlier files.
    ++FImageCount;
    const QString number = QStringLiteral("%1").arg(FImageCount.load() % 10000, 4, 10, QLatin1Char('0'));
    // mkpath also recreates the folder if it has been removed since the constructor ran.
    QDir().mkpath(UpImagesFolder());
    const QString file = UpImagesFolder() + QStringLiteral("/Img") + number + QStringLiteral(".png");
    if (!picture.save(file, "PNG"))
        return QString();
    // A file under kMinPictureBytes stays on disk, but the record gets no number.
    return GetFileSize(file) < kMinPictureBytes ? QString() : number;
}

void TAddonManager::AddRec(const TAddonManagerRec& job)
{
    try {
        // A job with no record, or a ksNormal2 report with Ho above 8, adds nothing and posts
        // nothing.
        if (!job.Rec || (job.Rec->State == ksNormal2 && job.Rec->Ho > 8))
            return;
        // The parts are one copy taken from the host. Without a Pictures callback all parts are
        // null and the record goes out without a picture.
        const TAddonPictureParts parts = m_host.Pictures ? m_host.Pictures() : TAddonPictureParts{};
        QString number;
        // The detail map goes top right and the estimated-intensity list bottom right, taken as
        // two slices. The main display sits at the origin and is drawn last, so it covers anything
        // beneath it.
        if (!parts.MainDisplay.isNull()) {
            try {
                QImage img(504, 340, QImage::Format_RGB888);
                img.fill(Qt::white);
                QPainter p(&img);
                Frame(p, 304, 0, 504, 200);
                Frame(p, 304, 204, 504, 340);
                if (!parts.EstShindoList.isNull()) {
                    p.drawImage(QPoint(305, 205), parts.EstShindoList, QRect(4, 0, 50, 134));
                    p.drawImage(QPoint(355, 205), parts.EstShindoList, QRect(72, 0, 148, 134));
                }
                if (!parts.DetailMap.isNull())
                    p.drawImage(QPoint(305, 1), parts.DetailMap, QRect(1, 1, 198, 198));
                p.drawImage(QPoint(0, 0), parts.MainDisplay);
                p.end();
                number = SavePicture(img);
            } catch (const std::exception& e) {
                LogError(At("AddRec.synchronize"), ExceptionText(e));
            }
        }
        // The record is added even when drawing or saving failed; number is then empty.
        if (MMF_List)
            MMF_List->Add(FormatSokuhoRecord(*job.Rec, number, parts.EstShindoResult), Now());
        PostAll(AddonMsg::NewRecords);
    } catch (const std::exception& e) {
        LogError(At("AddRec"), ExceptionText(e));
    }
}

void TAddonManager::AddKMMRec(const TAddonManagerRec& job)
{
    try {
        // Without a known ttTwitter window or record text, nothing is stored; the host's trace
        // shows the time and "AddKMMRec=" instead.
        if (Window(ttTwitter).isEmpty() || job.String_1.isEmpty()) {
            if (m_host.Trace) {
                m_host.Trace(FormatDateTime(QStringLiteral("hh:nn:ss-"), Now()));
                m_host.Trace(QStringLiteral("AddKMMRec="));
            }
            return;
        }
        const TAddonPictureParts parts = m_host.Pictures ? m_host.Pictures() : TAddonPictureParts{};
        QString number;
        if (!parts.MainDisplay.isNull()) {
            try {
                QImage img(504, 340, QImage::Format_RGB888);
                img.fill(Qt::white);
                QPainter p(&img);
                // A green banner at the top right carries String_2, word-wrapped in 11-pixel
                // Tahoma. Below it come the detail map and the time slider, each in its own frame.
                p.fillRect(304, 0, 200, 52, QColor(0, 128, 0));
                if (!job.String_2.isEmpty()) {
                    QFont f(QStringLiteral("Tahoma"));
                    f.setPixelSize(11);
                    p.setFont(f);
                    p.setPen(Qt::white);
                    p.drawText(QRect(306, 2, 196, 48), Qt::TextWordWrap, job.String_2);
                }
                Frame(p, 304, 56, 504, 256);
                Frame(p, 304, 260, 504, 340);
                // Here the main display is drawn before the map and the slider, so they sit over
                // it where they overlap.
                p.drawImage(QPoint(0, 0), parts.MainDisplay);
                if (!parts.DetailMap.isNull())
                    p.drawImage(QPoint(305, 57), parts.DetailMap, QRect(1, 1, 198, 198));
                if (!parts.TimeSlider.isNull())
                    p.drawImage(QPoint(305, 261), parts.TimeSlider, QRect(41, 1, 198, 78));
                p.end();
                number = SavePicture(img);
            } catch (const std::exception& e) {
                LogError(At("AddKMMRec.Synchronize"), ExceptionText(e));
            }
        }
        if (MMF_List)
            MMF_List->Add(FormatKMMRecord(job.String_1, parts.MaxRealtimeShindo, number), Now());
        // Only the ttTwitter and ttGifAnime add-ons are told; ttMail gets nothing for shaking
        // records.
        Post(ttTwitter, AddonMsg::NewRecords);
        Post(ttGifAnime, AddonMsg::NewRecords);
    } catch (const std::exception& e) {
        LogError(At("AddKMMRec"), ExceptionText(e));
    }
}

void TAddonManager::AddGifAnimeRec(const TAddonManagerRec& job)
{
    try {
        if (Window(ttGifAnime).isEmpty())
            return;
        // Plain jobs carry start and end as integers in String_1 and String_2.
        auto start = Integer(job.String_1);
        auto end = Integer(job.String_2);
        // A shaking episode's span ("6," + span) asks for its animation too.
        if (job.String_1.startsWith(QStringLiteral("6,"))) {
            // A parsed span overrides both values. From AddShakingEpisodeEnd, String_2 is log
            // text, so without the span end would be missing and the job would be dropped.
            if (const auto span = ParseTimeSpan(QStringView(job.String_1).mid(2))) {
                start = span->Start;
                end = span->End;
            }
        }
        if (!start || !end)
            return;
        // start and end travel as the message's two parameters.
        Post(ttGifAnime, AddonMsg::MakeAnimation, *start, *end);
    } catch (const std::exception& e) {
        LogError(At("AddGifAnimeRec"), ExceptionText(e));
    }
}
