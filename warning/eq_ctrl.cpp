/*
 * Routes each received report to the event with its identifier, creating the event the first time
 * that identifier is seen, and decides once per episode whether the display pops up and how far
 * the sound and program levels rise. OnReport, OnWarningLine, Tick and the freeing calls record
 * the latest time they carried in m_lastNow, so the destructor can free events with that time.
 * FPopup, SoundLevel_, ExeFileLevel_ and m_episode are shared episode state: the first report or
 * warning line sets them, within the episode they are only raised, and FreeWhere resets them
 * together when the list empties. FList owns the events in arrival order, and CurrentEQ_ is a
 * non-owning pointer to the event of the latest report.
 */
#include "warning/eq_ctrl.h"

#include "settings/settings.h"
#include "core/log.h"

#include <exception>

namespace {
// The threshold is converted rather than the value, so the comparison happens in Currency.
bool AtLeast(Currency value, double threshold) { return value >= Currency::FromDouble(threshold); }

// True when at least one sound slot is switched on; SoundProc and DoExeFile both return early when
// all are off, so programs also need some sound slot enabled.
bool AnySound(const TEqSettings& s)
{
    for (bool on : s.SoundEnabled)
        if (on)
            return true;
    return false;
}
} // namespace

// Without an environment the controller points at its own default member, so Env() never
// dereferences null.
TEQCtrl::TEQCtrl(IEqObserver& out, const IEqEnvironment* env) : m_out(out), m_env(env ? env : &m_defaultEnv) {}

TEQCtrl::~TEQCtrl()
{
    try {
        // The captureless lambda converts to the function pointer FreeWhere takes; errors are
        // swallowed because a destructor must not throw.
        FreeWhere([](const TEQ&) { return true; }, m_lastNow);
    } catch (...) {
    }
}

void TEQCtrl::SetCurrentPlace(TPosReal place)
{
    m_place = place;
    // Each event recomputes its pixels from both place and geometry, which is why either setter
    // refreshes every event.
    for (auto& eq : FList)
        eq->SetPlacePx(m_place, m_geometry);
}

void TEQCtrl::SetMapGeometry(const TEqMapGeometry& geometry)
{
    m_geometry = geometry;
    for (auto& eq : FList)
        eq->SetPlacePx(m_place, m_geometry);
}

// ---- reports ------------------------------------------------------------------------------------

TEQ* TEQCtrl::FindEQ(const QString& id)
{
    for (auto& eq : FList)
        if (eq->ID() == id)
            return eq.get();
    return nullptr;
}

const TEQView* TEQCtrl::FindEQ(const QString& id) const
{
    // Shares the search with the non-const overload; the cast only reaches it, and nothing is
    // modified.
    return const_cast<TEQCtrl*>(this)->FindEQ(id);
}

TEQ* TEQCtrl::AddEQ(const TSokuhoRec& rec, TDateTime now)
{
    // Count() taken before the append is the index the new event will have in FList.
    auto eq = std::make_unique<TEQ>(*this, rec.ID, Count(), now);
    eq->SetPlacePx(m_place, m_geometry);
    FList.push_back(std::move(eq));
    TEQ* e = FList.back().get();
    // The observer is told only once the event is in FList, so it can already reach it through
    // Count and Event.
    m_out.OnEventOpen(*e, now);
    return e;
}

void TEQCtrl::StartEpisode(TDateTime now)
{
    // Only the first accepted report of an episode sends the add-on job; later ones return here
    // until FreeWhere clears m_episode.
    if (m_episode)
        return;
    m_episode = true;
    TAddonManagerRec job;
    job.JobType = amjtPopupCon;
    job.ToolType = ttNone;
    // Thresholds are sent as rounded doubled values: a magnitude threshold of 4.3 gives 8.6 + 0.5
    // = 9.1, sent as 9.
    job.String_1 = QString::number(int(m_settings.MagnitudeValue * 2 + 0.5));
    job.String_2 = QString::number(int(m_settings.ShindoValue * 2 + 0.5));
    job.Keiho = m_settings.OnlyAlarm;
    job.MagEnabled = m_settings.Magnitude;
    job.ShindoEnabled = m_settings.Shindo;
    m_out.OnAddonJob(job, now);
    m_out.OnEventsActive(true, now);
}

bool TEQCtrl::Acceptable(const TSokuhoRec& rec)
{
    // A cancellation passes whatever its number; any other report needs a number in 1..kMaxHo, so
    // 0 or a negative number is rejected.
    return rec.State == ksCanceled || (rec.Ho >= 1 && rec.Ho <= TEQ::kMaxHo);
}

void TEQCtrl::OnReport(const TSokuhoRec& rec, TDateTime now)
{
    m_lastNow = now;
    try {
        if (!Acceptable(rec)) {
            LogError(QStringLiteral("TEQCtrl.DataReceived"),
                     QStringLiteral("報番号が範囲外の報を破棄しました (%1 第%2報)").arg(CleanHistoryField(rec.ID)).arg(rec.Ho));
            return;
        }
        // The episode starts before the lookup, so the add-on job and OnEventsActive precede the
        // event's OnEventOpen.
        StartEpisode(now);
        m_out.OnReport(rec, now);
        TEQ* e = FindEQ(rec.ID);
        if (!e)
            e = AddEQ(rec, now);
        // The report is pushed before the pop-up check, so the event already holds it when the
        // observer gets OnPopup.
        e->Push(rec, now);
        CheckPopup(rec, *e, now);
        // With the countdown on, no sound is started here; otherwise a cancellation stops whatever
        // sound is playing.
        if (!m_settings.CountDownEnabled) {
            if (rec.State == ksCanceled)
                m_out.OnSoundStop(now);
            else
                SoundProc(rec, now);
        }
        // Programs are started whatever the countdown setting.
        DoExeFile(rec, now);
        // Set only after the handling, so a warning line without identifier goes to the event of
        // this latest report.
        CurrentEQ_ = e;
        SoundManager(now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQCtrl.DataReceived"), ExceptionText(e));
    }
}

void TEQCtrl::CheckPopup(const TSokuhoRec& rec, TEQ& eq, TDateTime now)
{
    // A pop-up happens at most once per episode; with OnlyAlarm set, reports never pop up and only
    // the warning line can.
    if (FPopup || m_settings.OnlyAlarm)
        return;
    // The magnitude is truncated to a whole number first: a threshold of 4.5 acts as 5.0.
    if (m_settings.Magnitude && double(rec.Magnitude.Trunc()) >= m_settings.MagnitudeValue)
        DoPopup(eq, TPopupReason::Magnitude, now);
    else if (m_settings.Shindo && AtLeast(rec.Shindo, m_settings.ShindoValue))
        DoPopup(eq, TPopupReason::Shindo, now);
}

void TEQCtrl::DoPopup(TEQ& eq, TPopupReason reason, TDateTime now)
{
    FPopup = true;
    m_out.OnPopup(eq, reason, now);
    // Motion capture also needs the environment to say the display shows the report.
    if (m_settings.MotionCapture && m_env->DisplayShowsReport())
        m_out.OnMotionCapture(eq, now);
}

TSoundLevel TEQCtrl::GetSoundLevel(const TSokuhoRec& rec) const
{
    const TEqSettings& s = m_settings;
    // Level 2 needs its slot on and its threshold strictly above level 1's: with thresholds 5.0
    // and 4.0, shindo 5.0 gives slLevel2 and 4.5 gives slLevel1; with both at 4.0 the first check
    // is skipped.
    if (s.SoundEnabled[2] && s.Sound_3_Shindo > s.Sound_2_Shindo && AtLeast(rec.Shindo, s.Sound_3_Shindo))
        return slLevel2;
    if (s.SoundEnabled[1] && AtLeast(rec.Shindo, s.Sound_2_Shindo))
        return slLevel1;
    // Below the thresholds, slot 0 alone gives the pop-up level, whatever the shindo.
    if (s.SoundEnabled[0])
        return slPopup;
    return slNone;
}

QString TEQCtrl::LevelFile(const std::array<QString, 4>& files, TSoundLevel level) const
{
    if (level == slNone)
        return {};
    // The file slot is one below the level's numeric value, and slNone returns empty; trimming
    // makes a blank entry count as having no file.
    return ExpandPath(files[size_t(level) - 1]).trimmed();
}

bool TEQCtrl::RaiseLevel(TSoundLevel level, TSoundLevel& current, bool suppressed, const std::array<QString, 4>& files,
                         QString& file) const
{
    // Levels only rise: an equal or lower level, or a suppressed one, leaves current as it is.
    if (current >= level || suppressed)
        return false;
    file = LevelFile(files, level);
    // A level without a file leaves current below it, so the same level is tried again on the next
    // report.
    if (file.isEmpty())
        return false;
    current = level;
    return true;
}

void TEQCtrl::SoundProc(const TSokuhoRec& rec, TDateTime now)
{
    try {
        if (m_settings.CountDownEnabled || !AnySound(m_settings))
            return;
        const TSoundLevel level = GetSoundLevel(rec);
        QString file;
        // With NoPopupNoSound set, no sound plays before the episode has popped up.
        if (RaiseLevel(level, SoundLevel_, !FPopup && m_settings.NoPopupNoSound, m_settings.SoundFile, file))
            m_out.OnSound(file, level, now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQCtrl.SoundProc"), ExceptionText(e));
    }
}

void TEQCtrl::DoExeFile(const TSokuhoRec& rec, TDateTime now)
{
    try {
        if (!AnySound(m_settings))
            return;
        const TSoundLevel level = GetSoundLevel(rec);
        QString program;
        // Programs keep their own level, ExeFileLevel_, and their own suppression flag,
        // NoPopupNoExe.
        if (RaiseLevel(level, ExeFileLevel_, !FPopup && m_settings.NoPopupNoExe, m_settings.AppFile, program))
            m_out.OnProgram(program, level, now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQCtrl.DoExeFile"), ExceptionText(e));
    }
}

void TEQCtrl::OnWarningLine(TDateTime now, const QString& id)
{
    m_lastNow = now;
    try {
        // The client repeats its warning display line; only the first one of an event counts.
        TEQ* eq = id.isEmpty() ? CurrentEQ_ : FindEQ(id);
        if (!eq || eq->Alarmed())
            return;
        eq->NowAlarmed(now);
        // CheckPopup is bypassed here, so the warning line pops up even with OnlyAlarm set.
        if (!FPopup && m_settings.PopupEnabled)
            DoPopup(*eq, TPopupReason::Warning, now);
        if (!m_settings.CountDownEnabled && m_settings.SoundEnabled[3]) {
            // Each at most once per episode (the client repeats the line while the warning lasts).
            QString file;
            // The alarm sound needs a pop-up, possibly the one just made, while the alarm program
            // is never suppressed.
            if (RaiseLevel(slAlarm, SoundLevel_, !FPopup, m_settings.SoundFile, file))
                m_out.OnSound(file, slAlarm, now);
            if (RaiseLevel(slAlarm, ExeFileLevel_, false, m_settings.AppFile, file))
                m_out.OnProgram(file, slAlarm, now);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQCtrl.Alarmed"), ExceptionText(e));
    }
}

void TEQCtrl::SoundStop(TDateTime now)
{
    m_lastNow = now;
    try {
        if (m_settings.CountDownEnabled) {
            // Stops the countdowns still running, plus the current event's whether or not it was
            // cancelled.
            for (auto& eq : FList)
                if ((eq->CountDownStarted() && !eq->Canceled()) || eq.get() == CurrentEQ_)
                    eq->CountDownStop(now);
        } else {
            m_out.OnSoundStop(now);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQCtrl.SoundStop"), ExceptionText(e));
    }
}

bool TEQCtrl::AnyCountDownRunning() const
{
    for (const auto& eq : FList)
        if (eq->CountDownStarted() && !eq->Canceled())
            return true;
    return false;
}

void TEQCtrl::SoundManager(TDateTime now)
{
    try {
        // With a second event open, the oldest event's countdown is stopped once its final report
        // has come.
        if (FList.size() >= 2) {
            TEQ& oldest = *FList.front();
            if (oldest.Last() && oldest.CountDownStarted())
                oldest.CountDownStop(now);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQCtrl.SoundManager"), ExceptionText(e));
    }
}

void TEQCtrl::EpiCenterReceived(const TEpiCenterRec& rec, TDateTime now)
{
    m_lastNow = now;
    try {
        // An epicentre for an unknown identifier is dropped.
        if (TEQ* eq = FindEQ(rec.ID))
            eq->SetEpiCenter(rec, now);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQCtrl.EpiCenterReceived"), ExceptionText(e));
    }
}

// ---- time ---------------------------------------------------------------------------------------

void TEQCtrl::Tick(TDateTime now)
{
    m_lastNow = now;
    // Each event's tick is guarded on its own so one failing event does not stop the others;
    // freeing follows, so events that became freeable in this tick go at once.
    for (auto& eq : FList) {
        try {
            eq->Tick(now);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TEQCtrl.TimerEvent"), ExceptionText(e));
        }
    }
    FreeWhere([](const TEQ& eq) { return eq.CanFree(); }, now);
}

TDateTime TEQCtrl::NextDue() const
{
    TDateTime due = 0;
    for (const auto& eq : FList) {
        const TDateTime t = eq->NextDue();
        // Zero means nothing due and is skipped: due times 0, 12.5 and 10 give 10.
        if (t != 0 && (due == 0 || t < due))
            due = t;
    }
    return due;
}

// ---- freeing -------------------------------------------------------------------------------------

void TEQCtrl::FreeWhere(bool (*which)(const TEQ&), TDateTime now, bool reportKunrenEnd)
{
    bool kunrenFreed = false;
    bool freedAny = false;
    // Walks backwards so erasing index i leaves the lower, unvisited indexes in place.
    for (size_t i = FList.size(); i-- > 0;) {
        TEQ& eq = *FList[i];
        if (!which(eq))
            continue;
        kunrenFreed = kunrenFreed || eq.IsKunren();
        freedAny = true;
        // Finish and the observer call each swallow errors, so the event is still removed when
        // either fails.
        try {
            eq.Finish(now);
        } catch (...) {
        }
        try {
            m_out.OnEventFree(eq, now);
        } catch (...) {
        }
        // The non-owning current pointer is cleared before the erase destroys the event.
        if (CurrentEQ_ == &eq)
            CurrentEQ_ = nullptr;
        FList.erase(FList.begin() + std::ptrdiff_t(i));
    }
    if (!freedAny)
        return;
    // Training end is reported only when no training event is left; FreeKunren passes false to
    // suppress it.
    if (reportKunrenEnd && kunrenFreed && !HasKunren())
        m_out.OnKunrenEnd(now);
    if (FList.empty()) {
        m_out.OnAllFree(now);
        // OnEventsActive(false) only answers a true sent by StartEpisode.
        if (m_episode)
            m_out.OnEventsActive(false, now);
        // The next report starts a new episode, as the program then makes a new controller.
        m_episode = false;
        FPopup = false;
        SoundLevel_ = slNone;
        ExeFileLevel_ = slNone;
    }
}

void TEQCtrl::FreeKunrenIn10Sec()
{
    try {
        for (auto& eq : FList)
            if (eq->IsKunren())
                eq->FreeIn10Sec();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQCtrl.FreeKunrenIn10Sec"), ExceptionText(e));
    }
}

void TEQCtrl::FreeKunren(TDateTime now)
{
    m_lastNow = now;
    try {
        FreeWhere([](const TEQ& eq) { return eq.IsKunren(); }, now, false);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TEQCtrl.FreeKunren"), ExceptionText(e));
    }
}

void TEQCtrl::FreeAll(TDateTime now)
{
    m_lastNow = now;
    FreeWhere([](const TEQ&) { return true; }, now);
}

// ---- views ---------------------------------------------------------------------------------------

bool TEQCtrl::CheckLast() const
{
    // True for an empty list as well.
    for (const auto& eq : FList)
        if (!eq->Last())
            return false;
    return true;
}

bool TEQCtrl::HasKunren() const
{
    for (const auto& eq : FList)
        if (eq->IsKunren())
            return true;
    return false;
}
