#include "loopetta/anime_job.h"

#include "addons/time_span.h"
#include "core/log.h"
#include "platform/messages.h"

namespace {

std::vector<TAnimeEngine>& Engines()
{
    static std::vector<TAnimeEngine> engines{{QStringLiteral("record"), [](const TAnimeJobRequest& request) {
                                                   return std::make_unique<TRecordingJob>(request);
                                               }}};
    return engines;
}

} // namespace

bool RegisterAnimeEngine(TAnimeEngine engine)
{
    Engines().push_back(std::move(engine));
    return true;
}

const std::vector<TAnimeEngine>& AnimeEngines() { return Engines(); }

const TAnimeEngine* ChooseAnimeEngine(const QString& wanted)
{
    const auto& all = Engines();
    // An exact name match wins. With no wanted name or no match, the first engine not named
    // "record" is taken: {record, alpha} gives alpha both for "" and for "beta".
    for (const TAnimeEngine& e : all)
        if (!wanted.isEmpty() && e.Name == wanted)
            return &e;
    for (const TAnimeEngine& e : all)
        if (e.Name != u"record")
            return &e;
    return all.empty() ? nullptr : &all.front();
}

QString TRecordingJob::RecordFile(const QString& animeFolder) { return animeFolder + QStringLiteral("/RecordedJobs.txt"); }

void TRecordingJob::DoNow()
{
    const TTimeSpan span{DateTimeToUnixWall(m_request.Start), DateTimeToUnixWall(m_request.End)};
    // A cancelled job writes no line, but it still reports both halves done and posts JobFinished
    // with wParam 0.
    if (!m_canceled)
        AppendToFile(RecordFile(m_request.AnimeFolder), (FormatTimeSpan(span) + u'\n').toUtf8());
    m_progress.KyoshinDone = m_progress.ShindoDone = true;
    m_progress.Text = QStringLiteral("recorded");
    if (m_request.Progressed)
        m_request.Progressed(m_progress);
    PostMessage(m_request.Receiver.data(), LoopettaMsg::JobFinished, 0, 0);
}
