/*
 * Makes one animated GIF from a span of monitor pictures. MakeAnimeJob turns the options into
 * TAnimeSettings and a picture URL template, and PlanAnime lists every second to fetch, noise
 * seconds first. TAnimeControl::DoNow runs Run on its own thread. TKyoshinAccess threads download,
 * SetNoise averages the noise seconds per station, and the intensity panel is awaited. Each frame
 * is drawn over the base bitmap and encoded, then the GIF, an optional sampled ".post.gif" and a
 * ".txt" are written. Progress text is shared under m_progressMutex, and JobFinished is posted
 * once, by either the worker or the Tick watchdog.
 */
#include "loopetta/anime/anime_control.h"

#include "core/globals.h"
#include "loopetta/anime/anime_encoder.h"
#include "loopetta/anime/gif_analyze.h"
#include "loopetta/loopetta_log.h"
#include "loopetta/options.h"
#include "platform/message.h"
#include "platform/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <utility>

namespace anime {

namespace {

// One picture kind: the names used in the picture address for surface and borehole, and the labels
// drawn on the frames. Indicator2 picks the row, and Indicator1 == 1 picks the borehole column.
struct TKindRow {
    const char* Surface;
    const char* Borehole;
    const char* ShownSurface;
    const char* ShownBorehole;
};
const TKindRow kKinds[8] = {
    {"acmap_s", "acmap_b", "地表最大加速度", "地中最大加速度"},
    {"jma_s", "jma_b", "地表リアルタイム震度", "地中リアルタイム震度"},
    {"vcmap_s", "vcmap_b", "地表最大速度", "地中最大速度"},
    {"dcmap_s", "dcmap_b", "地表最大変位", "地中最大変位"},
    {"rsp0125_s", "rsp0125_b", "地表 0.125Hz 速度応答", "地中 0.125Hz 速度応答"},
    {"rsp0250_s", "rsp0250_b", "地表 0.25Hz 速度応答", "地中 0.25Hz 速度応答"},
    {"rsp0500_s", "rsp0500_b", "地表 0.5Hz 速度応答", "地中 0.5Hz 速度応答"},
    {"rsp1000_s", "rsp1000_b", "地表 1.0Hz 速度応答", "地中 1.0Hz 速度応答"},
};

QRgb IniColor(int value)
{
    // The stored value keeps red in its lowest byte: 0x123456 gives red 0x56, green 0x34 and blue
    // 0x12.
    return qRgb(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Whole minutes between two times.
int64_t WholeMinutes(TDateTime from, TDateTime to)
{
    // Integer division truncates toward zero: 179 seconds give 2, and -61 seconds give -1.
    return (DateTimeToUnixWall(to) - DateTimeToUnixWall(from)) / 60;
}

const QString kTimeFormat = QStringLiteral("yyyy/mm/dd hh:nn:ss");

QFont ClockFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPixelSize(16);
    return f;
}

// A map mask of the shipped pictures as 8-bit coverage (null when missing or of another size).
QImage LoadMask(const QString& name)
{
    const QImage image(ShippedDataPath(QStringLiteral("maps/%1.png").arg(name)));
    // A mask of any other size is dropped, and its layer is then not drawn at all.
    if (image.isNull() || image.width() != kMapWidth || image.height() != kHeight)
        return {};
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

// Blends color into base, using each mask byte c as coverage. Each channel becomes (old * (255 -
// c) + c * color) / 255; for example old 255, color 0 and c 128 give 127. Only the overlap of both
// sizes is touched. A mask that is not 8-bit grey, or a base that is not 32-bit, leaves base
// unchanged.
void BlendMask(QImage& base, const QImage& mask, QRgb color)
{
    if (mask.isNull() || mask.format() != QImage::Format_Grayscale8 || base.depth() != 32)
        return;
    const int w = std::min(mask.width(), base.width()), h = std::min(mask.height(), base.height());
    const int cr = qRed(color), cg = qGreen(color), cb = qBlue(color);
    for (int y = 0; y < h; ++y) {
        const uchar* m = mask.constScanLine(y);
        QRgb* px = reinterpret_cast<QRgb*>(base.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int c = m[x];
            if (c == 0)
                continue;
            const QRgb o = px[x];
            px[x] = qRgb((qRed(o) * (255 - c) + c * cr) / 255, (qGreen(o) * (255 - c) + c * cg) / 255,
                         (qBlue(o) * (255 - c) + c * cb) / 255);
        }
    }
}

const char* StageName(TAnimeStage stage)
{
    switch (stage) {
    case TAnimeStage::Download: return "download";
    case TAnimeStage::Noise: return "noise";
    case TAnimeStage::Frames: return "frames";
    case TAnimeStage::Encode: return "encode";
    case TAnimeStage::Info: return "info";
    }
    return "";
}

TAnimeSettings TAnimeSettings::FromOptions(TOptions& options)
{
    TAnimeSettings s;
    TMonitorOptions& m = options.Monitor();
    s.Indicator1 = m.Indicator1();
    s.Indicator2 = m.Indicator2();
    s.NREnabled = m.NREnabled();
    s.NRLength = m.NRLength();
    s.MaxLength = m.MaxLength();
    s.SpotSize = m.SpotSize();
    s.MinLevel = m.MinLevel();
    // Between 1 and 16 download threads, whatever the option says.
    s.ThreadNum = std::clamp(m.ThreadNum(), 1, 16);
    s.NRLevel = m.NRLevel();
    s.BaseURL = m.BaseURL();
    s.ImageFile = m.ImageFile();
    TGifAnimeOptions& g = options.GifAnime();
    s.NormalFrame = g.NormalFrame();
    s.LastFrame = g.LastFrame();
    s.Loop = g.Loop();
    s.Comment = g.Comment();
    TMapColorOptions& c = options.MapColor();
    s.Sea = IniColor(c.Sea());
    s.Land = IniColor(c.Land());
    s.Kenkyou = IniColor(c.Kenkyou());
    s.Frame = IniColor(c.Frame());
    return s;
}

QString TAnimeSettings::KindName() const
{
    // An Indicator2 outside 0..7 is clamped (9 reads row 7), and any Indicator1 other than 1 means
    // surface.
    const TKindRow& r = kKinds[std::clamp(Indicator2, 0, 7)];
    return QString::fromLatin1(Indicator1 == 1 ? r.Borehole : r.Surface);
}

QString TAnimeSettings::ShownKindName() const
{
    const TKindRow& r = kKinds[std::clamp(Indicator2, 0, 7)];
    return QString::fromUtf8(Indicator1 == 1 ? r.ShownBorehole : r.ShownSurface);
}

// Matches only the address names, not the shown labels. An unknown name leaves both indicators as
// they were and returns false.
bool TAnimeSettings::SetKind(const QString& kindName)
{
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 2; ++b)
            if (kindName == QLatin1String(b ? kKinds[i].Borehole : kKinds[i].Surface)) {
                Indicator1 = b;
                Indicator2 = i;
                return true;
            }
    return false;
}

// Checks the span, then lists every second to fetch. A span longer than MaxLength fails only with
// strictLength; otherwise its end is cut. For example, start 12:00:00, end 12:10:00 and MaxLength
// 300 give EndTime 12:05:00.
TAnimePlan PlanAnime(TDateTime start, TDateTime end, TDateTime now, const TAnimeSettings& settings, bool checkAge,
                     bool strictLength)
{
    TAnimePlan plan;
    const int64_t s = DateTimeToUnixWall(start), e = DateTimeToUnixWall(end);
    if (e < s) {
        plan.Error = QStringLiteral("the span ends before it starts");
        return plan;
    }
    // With checkAge, a start 180 or more whole minutes before now is refused.
    if (checkAge && WholeMinutes(start, now) >= 180) {
        plan.Error = QStringLiteral("the span starts 180 minutes or more ago");
        return plan;
    }
    if (e - s > settings.MaxLength) {
        if (strictLength) {
            plan.Error = QStringLiteral("the span is longer than %1 seconds").arg(settings.MaxLength);
            return plan;
        }
    }
    plan.StartTime = UnixWallToDateTime(s);
    plan.EndTime = UnixWallToDateTime(std::min(e, s + settings.MaxLength));
    // The noise window starts NRLength seconds earlier. It is dropped (NRTime 0) when noise
    // reduction is off, when NRLength is not positive, or, with checkAge, when that earlier start
    // is more than 180 whole minutes old.
    plan.NRTime = UnixWallToDateTime(s - settings.NRLength);
    if (!settings.NREnabled || settings.NRLength <= 0 || (checkAge && WholeMinutes(plan.NRTime, now) > 180))
        plan.NRTime = 0;
    const int64_t first = plan.NRTime != 0 ? DateTimeToUnixWall(plan.NRTime) : s;
    const int64_t last = DateTimeToUnixWall(plan.EndTime);
    // Both ends are included: start 12:00:00, end 12:00:10 and NRLength 5 list 16 seconds from
    // 11:59:55, and the first 5 of them count in NoiseSeconds.
    for (int64_t t = first; t <= last; ++t) {
        plan.Seconds.push_back(UnixWallToDateTime(t));
        if (t < s)
            ++plan.NoiseSeconds;
    }
    plan.IsValid = true;
    return plan;
}

QImage MakeBaseBitmap(const TAnimeSettings& settings, int& rectWidth)
{
    QImage base(kWidth, kHeight, QImage::Format_RGB32);
    base.fill(Qt::white);
    QPainter p(&base);
    // Only the map part gets the sea color; the rest of the canvas stays white.
    p.fillRect(QRect(0, 0, kMapWidth, kHeight), QColor(settings.Sea));
    // Land, prefecture borders and the inset's frame, each mask blended in its colour.
    p.end();
    const std::pair<const char*, QRgb> masks[] = {
        {"MapJapan", settings.Land}, {"Kenkyou", settings.Kenkyou}, {"MapFrame", settings.Frame}};
    for (const auto& [name, color] : masks)
        BlendMask(base, LoadMask(QString::fromLatin1(name)), color);
    p.begin(&base);
    // The legend of the picture kind, 4 pixels inside the map's bottom-right corner.
    static const char* legends[] = {"ScaleTate_0", "ScaleTate_0", "ScaleTate_1", "ScaleTate_1",
                                    "ScaleTate_2", "ScaleTate_2", "ScaleTate_3", "ScaleTate_3"};
    // Two kinds share each legend; an Indicator2 out of range takes "ScaleTate_2".
    const int i2 = settings.Indicator2;
    const QString legendName = QString::fromLatin1(i2 >= 0 && i2 <= 7 ? legends[i2] : "ScaleTate_2");
    const QImage legend(ShippedDataPath(QStringLiteral("maps/%1.png").arg(legendName)));
    if (!legend.isNull())
        p.drawImage(kMapWidth - 4 - legend.width(), kHeight - 4 - legend.height(), legend);
    // The clock's black box, as wide as a clock text.
    const int w = QFontMetrics(ClockFont()).horizontalAdvance(QStringLiteral("2015/02/08 20:04:46"));
    p.fillRect(QRect(QPoint(4, 4), QPoint(w + 12 - 1, 44 - 1)), Qt::black);
    rectWidth = w + 8;
    QFont kind(QStringLiteral("Tahoma"));
    kind.setPixelSize(13);
    p.setFont(kind);
    p.setPen(Qt::yellow);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawText(QRect(8, 8, w, 16), Qt::AlignLeft | Qt::AlignTop, settings.ShownKindName());
    return base;
}

// Draws one second onto a copy of the base: the clock text, the progress bar for record i of n,
// and a spot for each station that passes the filters.
void DrawFrame(QImage& frame, const TKMRec& rec, int i, int n, int rectWidth, const TKyoshinList& stations,
               const TAnimeSettings& settings)
{
    QPainter p(&frame);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(ClockFont());
    p.setPen(Qt::white);
    p.drawText(QRect(8, 24, rectWidth, 20), Qt::AlignLeft | Qt::AlignTop, FormatDateTime(kTimeFormat, rec.DateTime));
    // For example, i 1, n 4 and rectWidth 10 give 2.5, which rounds to 2 in the default rounding
    // mode. The bar spans x 4 to r + 4, so even i 0 leaves a one-pixel bar.
    const int r = int(std::nearbyint(double(i) / double(std::max(n, 1)) * rectWidth)); // halves to even
    p.fillRect(QRect(QPoint(4, 48), QPoint(r + 5 - 1, 52 - 1)), Qt::yellow);

    std::vector<const TSpotsRec*> order;
    order.reserve(rec.List.size());
    for (const TSpotsRec& s : rec.List)
        order.push_back(&s);
    // Highest Scale first, so where spots overlap, the lower Scale is painted last and ends on
    // top. Equal Scales keep their list order.
    std::stable_sort(order.begin(), order.end(), [](const TSpotsRec* a, const TSpotsRec* b) { return a->Scale > b->Scale; });
    for (const TSpotsRec* s : order) {
        // Scales above 99 and indexes outside the station list are skipped.
        if (s->Scale > 99 || s->Index < 0 || std::size_t(s->Index) >= stations.size())
            continue;
        const TKyoshinRec& st = stations[std::size_t(s->Index)];
        // With noise reduction on, a spot needs a Scale of at least the global NRLevel plus the
        // station's NRLevel, and at least MinLevel. With levels 2 and 3, Scale 4 is skipped and 5
        // is drawn. MinLevel has no effect with noise reduction off.
        if (settings.NREnabled && (s->Scale < settings.NRLevel + st.NRLevel || s->Scale < settings.MinLevel))
            continue;
        const QColor c(s->Color);
        const int x = st.X, y = st.Y;
        // SpotSize 0 fills 2 x 2, 1 fills 4 x 4, and 2 fills a 5 x 5 square without its corners;
        // any other value draws no spot.
        switch (settings.SpotSize) {
        case 0: p.fillRect(QRect(x - 1, y - 1, 2, 2), c); break;
        case 1: p.fillRect(QRect(x - 2, y - 2, 4, 4), c); break;
        case 2: // the circle in (x - 2, y - 2)-(x + 3, y + 3): the 5 x 5 square without its corners
            p.fillRect(QRect(x - 1, y - 2, 3, 5), c);
            p.fillRect(QRect(x - 2, y - 1, 5, 3), c);
            break;
        default: break;
        }
    }
}

// Picks maxFrames frame indexes spread evenly from the first to the last, as round(j * span /
// steps) with halves rounded up. With 10 frames and 4 kept this gives 0, 3, 6, 9; with 6 and 3 it
// gives 0, 3, 5. Keeping one gives only the last frame, and a maxFrames below 1 with more frames
// gives none.
std::vector<int> SampleFrames(int frames, int maxFrames)
{
    std::vector<int> keep;
    if (frames <= maxFrames) {
        for (int i = 0; i < frames; ++i)
            keep.push_back(i);
    } else if (maxFrames == 1) {
        keep.push_back(frames - 1);
    } else if (maxFrames > 1) {
        const int64_t span = frames - 1, steps = maxFrames - 1;
        for (int64_t j = 0; j < maxFrames; ++j)
            keep.push_back(int((2 * j * span + steps) / (2 * steps))); // rounded to the nearest frame
    }
    return keep;
}

void SetNoise(std::vector<std::unique_ptr<TKMRec>>& results, TKyoshinList& stations)
{
    std::size_t taken = 0;
    // Takes only the leading records marked NoiseReduction, at most 180, so results must already
    // be sorted by time. Entry k of a record's list is counted for station k, and Scales of 100 or
    // more are left out.
    while (taken < results.size() && taken < 180 && results[taken]->NoiseReduction) {
        const auto& list = results[taken]->List;
        for (std::size_t k = 0; k < list.size() && k < stations.size(); ++k)
            if (list[k].Scale < 100) {
                stations[k].NRSum += list[k].Scale;
                stations[k].NRCount += 1;
            }
        ++taken;
    }
    results.erase(results.begin(), results.begin() + std::ptrdiff_t(taken));
    for (TKyoshinRec& s : stations)
        s.NRLevel = s.NRSum > 0 && s.NRCount > 0 ? s.NRSum / s.NRCount : 0;
}

TAnimeControl::TAnimeControl(const TAnimePlan& plan, TAnimeSettings settings, TKyoshinList stations,
                             TPictureSource source, QString gifFile, TLoopettaLog* log, QObject* receiver,
                             std::unique_ptr<IIntensityPanel> panel)
    : m_plan(plan), m_settings(std::move(settings)), m_stations(std::move(stations)), m_source(std::move(source)),
      m_gifFile(std::move(gifFile)), m_log(log), m_receiver(receiver), m_panel(std::move(panel))
{
    if (m_log) {
        m_log->Info(QStringLiteral("予定キュー作成-数"), QString::number(m_plan.Seconds.size()));
        m_log->Info(QStringLiteral("強震リスト-オリジナル"), QString::number(m_stations.size()));
    }
}

TAnimeControl::~TAnimeControl()
{
    // Set before the join so the worker's loops see it and end. The panel is stopped only after
    // the worker, which may still be waiting on it, has ended.
    m_stop = true;
    if (m_worker.joinable())
        m_worker.join();
    if (m_panel)
        m_panel->Stop(); // its thread ends before the members its Done touches
    if (m_log)
        m_log->Info(QStringLiteral("TAnimeControl"), QStringLiteral("解放"));
}

void TAnimeControl::Note(TAnimeStage stage, int done, int of)
{
    std::lock_guard lock(m_progressMutex);
    m_progressText = QStringLiteral("%1 %2/%3").arg(QLatin1String(StageName(stage))).arg(done).arg(of);
}

TAnimeProgress TAnimeControl::Progress() const
{
    TAnimeProgress p;
    p.KyoshinDone = m_kyoshinDone.load();
    // Without a panel, the intensity part counts as done.
    p.ShindoDone = !m_panel || m_panel->Ready();
    std::lock_guard lock(m_progressMutex);
    p.Text = m_progressText;
    return p;
}

QString TAnimeControl::PostFile() const
{
    std::lock_guard lock(m_progressMutex);
    // Empty until the worker stores the result's post file, and also when no post copy was made;
    // in those cases the GIF's own path is returned.
    return m_postFile.isEmpty() ? m_gifFile : m_postFile;
}

// Called from both DoNow and Run. m_panelStarted, set under m_panelMutex, makes every call after
// the first return at once.
void TAnimeControl::StartPanel()
{
    if (!m_panel)
        return;
    {
        std::lock_guard lock(m_panelMutex);
        if (m_panelStarted)
            return;
        m_panelStarted = true;
    }
    m_panel->Done = [this] {
        { std::lock_guard lock(m_panelMutex); }
        m_panelReady.notify_all();
        if (m_receiver)
            PostMessage(m_receiver, LoopettaMsg::IntensityReady);
    };
    m_panel->Start();
}

bool TAnimeControl::WaitPanel(const TProgress& progress)
{
    if (!m_panel)
        return true;
    if (progress)
        progress(TAnimeStage::Info, 0, 1);
    {
        std::unique_lock lock(m_panelMutex);
        // The 100 ms limit lets a stop from Tick or the destructor end the wait even without a
        // notify.
        while (!m_panel->Ready() && !m_stop.load())
            m_panelReady.wait_for(lock, std::chrono::milliseconds(100));
    }
    // Still not ready only when the wait ended through m_stop.
    if (!m_panel->Ready())
        return false;
    if (progress)
        progress(TAnimeStage::Info, 1, 1);
    m_panel->Stop(); // its fetching is over
    return true;
}

void TAnimeControl::DoNow()
{
    // Runs once: an invalid plan or an already started thread makes it return, and with an invalid
    // plan no JobFinished is posted.
    if (!m_plan.IsValid || m_worker.joinable())
        return;
    StartPanel(); // fetches beside the downloads
    m_worker = std::thread([this] {
        TAnimeResult r;
        try {
            r = Run([this](TAnimeStage stage, int done, int of) { Note(stage, done, of); });
        } catch (const std::exception& e) {
            r.Error = QString::fromLocal8Bit(e.what());
        }
        // When the watchdog has already finished the job, it has logged its own error, so this one
        // is left out.
        if (!r.Ok && m_log && !m_finishPosted.load())
            m_log->Error(QStringLiteral("TAnimeControl.MakeAnime"), r.Error);
        {
            std::lock_guard lock(m_progressMutex);
            m_postFile = r.PostFile;
        }
        // Called after m_postFile is stored, so a receiver calling PostFile on JobFinished sees
        // the copy's path.
        Finish(r.Ok);
    });
}

void TAnimeControl::Finish(bool made)
{
    // exchange lets only the first caller post; whichever of the worker and the watchdog comes
    // later returns here.
    if (m_finishPosted.exchange(true))
        return;
    if (m_receiver)
        PostMessage(m_receiver, LoopettaMsg::JobFinished, made ? 1 : 0);
}

void TAnimeControl::Tick(TDateTime now)
{
    // Watches only a job whose active time is set, whose thread was started and that has not
    // finished.
    if (m_activeTime == 0 || !m_worker.joinable() || m_finishPosted.load())
        return;
    if (WholeMinutes(m_activeTime, now) < kWatchdogMinutes)
        return;
    // A failed JobFinished is posted at once. The worker keeps going until it sees m_stop, and its
    // own Finish then does nothing.
    m_stop = true;
    if (m_log)
        m_log->Error(QStringLiteral("TAnimeControl.Timer"), QStringLiteral("%1分以内に終わらず中止").arg(kWatchdogMinutes));
    Finish(false);
}

// Does the whole job on the calling thread in four steps; each failure returns at once with Error
// set.
TAnimeResult TAnimeControl::Run(const TProgress& progress)
{
    TAnimeResult result;
    result.File = m_gifFile;
    auto note = [&](TAnimeStage stage, int done, int of) {
        if (progress)
            progress(stage, done, of);
    };
    if (!m_plan.IsValid) {
        result.Error = m_plan.Error;
        return result;
    }
    if (m_stations.empty()) {
        result.Error = QStringLiteral("no stations to draw (the station list is missing or empty)");
        return result;
    }

    StartPanel();

    // 1. The pictures, on ThreadNum threads.
    TKMQueue todo, results;
    for (TDateTime t : m_plan.Seconds) {
        auto rec = std::make_unique<TKMRec>();
        rec->DateTime = t;
        rec->NoiseReduction = DateTimeToUnixWall(t) < DateTimeToUnixWall(m_plan.StartTime);
        todo.Push(std::move(rec));
    }
    const int total = int(m_plan.Seconds.size());
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    int running = 0;
    {
        std::vector<std::unique_ptr<TKyoshinAccess>> threads;
        const int count = std::max(1, m_settings.ThreadNum);
        running = count;
        for (int tag = 0; tag < count; ++tag)
            threads.push_back(std::make_unique<TKyoshinAccess>(tag, m_stations, m_source, todo, results, m_stop, m_log,
                                                               [&](int, bool) {
                                                                   std::lock_guard lock(doneMutex);
                                                                   --running;
                                                                   doneSignal.notify_all();
                                                               }));
        for (auto& t : threads)
            t->Start();
        note(TAnimeStage::Download, 0, total);
        int reported = 0;
        for (;;) {
            std::unique_lock lock(doneMutex);
            // Wakes at least every 100 ms to report results.Count() when it has changed, and
            // leaves once running reaches 0.
            const bool allEnded = doneSignal.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; });
            lock.unlock();
            const int now = int(results.Count());
            if (now != reported) {
                reported = now;
                note(TAnimeStage::Download, now, total);
            }
            if (allEnded)
                break;
        }
        threads.clear(); // joined
    }
    // Set also on cancel, so Progress shows the downloads as over.
    m_kyoshinDone = true;
    if (m_stop.load()) {
        result.Error = QStringLiteral("canceled");
        return result;
    }
    std::deque<std::unique_ptr<TKMRec>> taken = results.TakeAll();
    std::vector<std::unique_ptr<TKMRec>> recs(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    // Seconds that never arrived are missing frames; a job without any picture fails.
    if (recs.empty()) {
        if (m_log)
            m_log->Info(QStringLiteral("アニメ処理異常終了"));
        result.Error = QStringLiteral("no monitor picture of the span could be fetched (%1)").arg(m_source.Address(m_plan.StartTime));
        return result;
    }
    // The threads deliver out of order; the stable sort by time restores the order, which SetNoise
    // needs.
    std::stable_sort(recs.begin(), recs.end(), [](const auto& a, const auto& b) { return a->DateTime < b->DateTime; });
    if (m_log) {
        m_log->Info(QStringLiteral("強震データ開始時間"), FormatDateTime(kTimeFormat, recs.front()->DateTime));
        m_log->Info(QStringLiteral("強震データ終了時間"), FormatDateTime(kTimeFormat, recs.back()->DateTime));
        m_log->Info(QStringLiteral("強震データ取得数"), QString::number(recs.size()));
    }

    // 2. The noise estimate.
    if (m_plan.NRTime != 0) {
        const int noise = int(std::count_if(recs.begin(), recs.end(), [](const auto& r) { return r->NoiseReduction; }));
        note(TAnimeStage::Noise, 0, noise);
        SetNoise(recs, m_stations);
        note(TAnimeStage::Noise, noise, noise);
        if (m_log)
            m_log->Info(QStringLiteral("ノイズ処理残数"), QString::number(recs.size()));
    } else {
        // Noise seconds are only fetched with noise reduction on.
        std::erase_if(recs, [](const auto& r) { return r->NoiseReduction; });
    }
    if (recs.empty()) {
        result.Error = QStringLiteral("no monitor picture of the span itself could be fetched");
        return result;
    }

    // The intensity panel: composing waits for it.
    if (!WaitPanel(progress)) {
        const QString why = m_panel->LastError();
        result.Error = QStringLiteral("canceled while waiting for the intensity information")
                       + (why.isEmpty() ? QString() : QStringLiteral(" (last attempt: %1)").arg(why));
        return result;
    }

    // 3. The frames, encoded as they are drawn.
    int rectWidth = 0;
    QImage base = MakeBaseBitmap(m_settings, rectWidth);
    // Drawn once into the base, at its top-right corner, so every frame carries it.
    const QImage panel = m_panel ? m_panel->Picture() : QImage();
    if (!panel.isNull()) {
        QPainter p(&base);
        p.drawImage(kWidth - panel.width(), 0, panel);
    }
    if (m_log)
        m_log->Info(QStringLiteral("アニメ処理開始-処理数"), QString::number(recs.size()));
    TAnimeEncoder encoder(kWidth, kHeight);
    encoder.SetLoop(m_settings.Loop);
    encoder.SetComment(m_settings.Comment);
    const int n = int(recs.size());
    // The posted copy, when the span has more frames than a post takes.
    const int frameCount = int(std::count_if(recs.begin(), recs.end(), [](const auto& r) { return !r->List.empty(); }));
    const std::vector<int> sampled = SampleFrames(frameCount, m_settings.PostMaxFrames);
    std::unique_ptr<TAnimeEncoder> post;
    // The copy exists only when there are more frames than PostMaxFrames. sampled refers to
    // frameIndex, the frames actually drawn, not to i.
    if (frameCount > m_settings.PostMaxFrames) {
        post = std::make_unique<TAnimeEncoder>(kWidth, kHeight);
        post->SetLoop(m_settings.Loop);
        post->SetComment(m_settings.Comment);
    }
    std::size_t nextSample = 0;
    int frameIndex = 0;
    QImage frame;
    note(TAnimeStage::Frames, 0, n);
    for (int i = 0; i < n; ++i) {
        if (m_stop.load()) {
            result.Error = QStringLiteral("canceled");
            return result;
        }
        const TKMRec& rec = *recs[std::size_t(i)];
        if (!rec.List.empty()) {
            frame = base;
            DrawFrame(frame, rec, i, n, rectWidth, m_stations, m_settings);
            // The settings' delay is divided by 10, so 100 gives 10. The last record gets
            // LastFrame only when it is drawn; if it is empty, no frame of the file gets it.
            const int delay = (i == n - 1 ? m_settings.LastFrame : m_settings.NormalFrame) / 10;
            if (!encoder.AddFrame(frame, delay)) {
                result.Error = encoder.Error();
                return result;
            }
            if (post && nextSample < sampled.size() && sampled[nextSample] == frameIndex) {
                ++nextSample;
                // The post copy's last sampled frame gets LastFrame.
                const int postDelay = (nextSample == sampled.size() ? m_settings.LastFrame : m_settings.NormalFrame) / 10;
                if (!post->AddFrame(frame, postDelay)) {
                    result.Error = post->Error();
                    return result;
                }
            }
            ++frameIndex;
        }
        note(TAnimeStage::Frames, i + 1, n);
    }

    // 4. The file, then once through the block codec.
    note(TAnimeStage::Encode, 0, 1);
    if (!encoder.Finish()) {
        result.Error = encoder.Error();
        return result;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile out(m_gifFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(encoder.Bytes()) != encoder.Bytes().size() || !out.commit()) {
        result.Error = QStringLiteral("cannot write %1: %2").arg(m_gifFile, out.errorString());
        return result;
    }
    TGifAnalyze codec;
    // Reads the written GIF and saves it over itself. A failure is only logged, and the job still
    // succeeds.
    if (!(codec.LoadData(m_gifFile) && codec.SaveData(m_gifFile)) && m_log)
        m_log->Error(QStringLiteral("TGifAnalyze"), codec.Error());
    if (post) {
        const QFileInfo info(m_gifFile);
        // completeBaseName keeps everything before the last dot, so "/out/a.b.gif" gives
        // "/out/a.b.post.gif".
        result.PostFile = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".post.gif");
        QSaveFile copy(result.PostFile);
        if (!post->Finish() || !copy.open(QIODevice::WriteOnly) || copy.write(post->Bytes()) != post->Bytes().size()
            || !copy.commit()) {
            result.Error = post->Error().isEmpty() ? QStringLiteral("cannot write %1: %2").arg(result.PostFile, copy.errorString())
                                                   : post->Error();
            return result;
        }
        result.PostFrames = post->FrameCount();
        result.PostBytes = post->Bytes().size();
    }
    const QString message = m_panel ? m_panel->Message() : QString();
    // Written beside the GIF with ".txt", also when the message is empty; a failure to write it is
    // ignored.
    QSaveFile text(QFileInfo(m_gifFile).path() + QLatin1Char('/') + QFileInfo(m_gifFile).completeBaseName() + QStringLiteral(".txt"));
    if (text.open(QIODevice::WriteOnly)) {
        text.write(message.toUtf8());
        text.commit();
    }
    note(TAnimeStage::Encode, 1, 1);
    if (m_log)
        m_log->Info(QStringLiteral("アニメ処理終了"));
    result.Ok = true;
    result.Frames = encoder.FrameCount();
    // Taken from the file after the codec rewrote it, so it can differ from the encoder's byte
    // count.
    result.Bytes = QFileInfo(m_gifFile).size();
    return result;
}

// Turns a request into a job: default settings when no options are given, default address parts
// for empty ones, the kind placed in the address template, and a plan. An invalid plan is logged
// but still yields a job, whose DoNow then does nothing.
std::unique_ptr<IAnimeJob> MakeAnimeJob(const TAnimeJobRequest& request, TDateTime now,
                                        std::unique_ptr<IIntensityPanel> panel)
{
    TAnimeSettings settings = request.Options ? TAnimeSettings::FromOptions(*request.Options) : TAnimeSettings{};
    if (settings.BaseURL.isEmpty())
        settings.BaseURL = TMonitorOptions::kDefaultBaseURL;
    if (settings.ImageFile.isEmpty())
        settings.ImageFile = TMonitorOptions::kDefaultImageFile;
    TPictureSource source;
    source.KindName = settings.KindName();
    source.UrlTemplate = settings.ImageFile;
    // BaseURL goes in first, so a "[KyoshinType]" within the base address is replaced as well.
    source.UrlTemplate.replace(QStringLiteral("(BaseURL)"), settings.BaseURL);
    source.UrlTemplate.replace(QStringLiteral("[KyoshinType]"), source.KindName);
    const TAnimePlan plan = PlanAnime(request.Start, request.End, now, settings);
    if (!plan.IsValid && request.Log)
        request.Log->Error(QStringLiteral("TAnimeControl.Create"), plan.Error);
    auto job = std::make_unique<TAnimeControl>(plan, std::move(settings), LoadStations(ShippedDataPath(QStringLiteral("Kansokuten.dat"))),
                                               std::move(source), request.GifFile, request.Log, request.Receiver.data(),
                                               std::move(panel));
    // The watchdog counts from the job's creation, not from DoNow.
    job->SetActiveTime(now);
    return job;
}

} // namespace anime
