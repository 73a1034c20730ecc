/*
 * Keeps one voice per event, keyed by EventKey, and routes the engine's callbacks to it: entries
 * go onto the voice's lists and flags onto its speech engine. Cancelling moves the voice into
 * m_leaving so its speech can announce the cancellation; Reap drops it once Ended is true.
 * Stopping, ending or freeing destroys the voice at once. The speech's LastHoSpoken flag is saved
 * on the way out, so LastHoSpoken still answers after the voice is gone, until OnEventFree forgets
 * it.
 */
#include "alert/eq_voices.h"

#include "core/log.h"

TLiveVoice::TLiveVoice(const std::function<std::unique_ptr<IAudioOutput>()>& outputs, int type,
                       const TVoiceSettings& settings, const IMeasuredIntensity* measured, TClock clock)
    : m_countDown(outputs(), CountDownList, settings, clock),
      m_speech(outputs(), type, SpeakList, CountDownList, settings, measured, clock)
{
}

TLiveVoice::~TLiveVoice() = default;

TVirtualVoice::TVirtualVoice(int type, const TVoiceSettings& settings, const IMeasuredIntensity* measured,
                             TCountDownEngine::TMarkStarted onMark, TSpeakInfoEngine::TAnnounced onAnnounce,
                             TDateTime now)
    : m_countDown(m_countDownPlayer, CountDownList, settings, std::move(onMark)),
      m_speech(m_speechPlayer, SpeakList, CountDownList, type, settings, measured, std::move(onAnnounce))
{
    m_countDown.Start(now);
    m_speech.Start(now);
}

void TVirtualVoice::Tick(TDateTime now)
{
    // A pass may leave work for the same moment (a volume request, a report taken in).
    for (int i = 0; i < 100; ++i) {
        m_countDown.Tick(now);
        m_speech.Tick(now);
        const TDateTime due = NextDue(now);
        if (due == 0 || DateTimeToMSecs(due) > DateTimeToMSecs(now))
            break;
    }
}

TDateTime TVirtualVoice::NextDue(TDateTime now) const
{
    const TDateTime a = m_countDown.NextDue(now);
    const TDateTime b = m_speech.NextDue(now);
    // 0 means nothing is due and must not win the minimum: a = 0 and b = T gives T.
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return std::min(a, b);
}

TEqVoices::TEqVoices(TFactory factory) : m_factory(std::move(factory)) {}

TEqVoices::~TEqVoices() = default;

IEventVoice* TEqVoices::Find(const TEQView& eq) const
{
    const auto it = m_voices.find(eq.EventKey());
    return it == m_voices.end() ? nullptr : it->second.get();
}

void TEqVoices::OnCountDownStart(const TEQView& eq, int type, TDateTime now)
{
    // Each new countdown first drops cancelled voices that have finished speaking.
    Reap();
    try {
        // A repeated start keeps the existing voice. A factory that throws is logged and the event
        // runs without a voice, so its later callbacks do nothing.
        if (!Find(eq))
            m_voices[eq.EventKey()] = m_factory(eq, type, now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQ.StartCountDown"), QString::fromUtf8(e.what()));
    }
}

void TEqVoices::OnCountDownEntry(const TEQView& eq, const TCountDownRec& entry, TDateTime)
{
    if (IEventVoice* v = Find(eq))
        v->CountDownList.Push(std::make_unique<TCountDownRec>(entry));
}

void TEqVoices::OnSpeakInfo(const TEQView& eq, const TSpeakInfoRec& info, TDateTime)
{
    if (IEventVoice* v = Find(eq))
        v->SpeakList.Push(std::make_unique<TSpeakInfoRec>(info));
}

void TEqVoices::OnSpeechEpicenterCode(const TEQView& eq, int code, TDateTime)
{
    if (IEventVoice* v = Find(eq))
        v->Speech().EpiCenterCode = code;
}

void TEqVoices::OnSpeechAlarmed(const TEQView& eq, TDateTime)
{
    if (IEventVoice* v = Find(eq))
        v->Speech().SetAlarmed();
}

void TEqVoices::OnCountDownCancel(const TEQView& eq, TDateTime)
{
    const auto it = m_voices.find(eq.EventKey());
    if (it == m_voices.end())
        return;
    // Only the countdown stops; the speech is told of the cancellation and keeps running from
    // m_leaving to speak it.
    it->second->CountDown().Stop();
    it->second->Speech().SetCanceled();
    m_lastHoSpoken[eq.EventKey()] = it->second->Speech().LastHoSpoken;
    m_leaving.push_back(std::move(it->second));
    m_voices.erase(it);
}

void TEqVoices::End(const TEQView& eq)
{
    const auto it = m_voices.find(eq.EventKey());
    if (it == m_voices.end())
        return;
    it->second->CountDown().Stop();
    it->second->Speech().Terminate();
    // Saved before erasing, because LastHoSpoken can no longer find the voice afterwards.
    m_lastHoSpoken[eq.EventKey()] = it->second->Speech().LastHoSpoken;
    m_voices.erase(it); // a live voice joins its threads here (they end within milliseconds)
}

void TEqVoices::OnCountDownStop(const TEQView& eq, TDateTime) { End(eq); }
void TEqVoices::OnCountDownEnd(const TEQView& eq, TDateTime) { End(eq); }

void TEqVoices::OnEventFree(const TEQView& eq, TDateTime)
{
    End(eq);
    // The event is gone, so its saved flag goes too. A cancelled voice still speaking is not
    // touched by End and stays until Reap.
    m_lastHoSpoken.erase(eq.EventKey());
    Reap();
}

bool TEqVoices::LastHoSpoken(const TEQView& eq) const
{
    // A running voice answers live. Otherwise the flag saved at cancel or end is used, and an
    // unknown event gives false.
    if (IEventVoice* v = Find(eq))
        return v->Speech().LastHoSpoken;
    const auto it = m_lastHoSpoken.find(eq.EventKey());
    return it != m_lastHoSpoken.end() && it->second;
}

void TEqVoices::Reap()
{
    std::erase_if(m_leaving, [](const std::unique_ptr<IEventVoice>& v) { return v->Ended(); });
}

void TEqVoices::ForEach(const std::function<void(IEventVoice&)>& f) const
{
    for (auto& [index, v] : m_voices)
        f(*v);
    for (auto& v : m_leaving)
        f(*v);
}
