/*
 * Loads and saves the settings file through one key list, VisitKeys, which a reader walks in Load
 * and a writer walks in Save; each key carries its own rule and access mode. Load first resets to
 * defaults, then visits, then handles keys that depend on each other. Save visits a copy and
 * writes into the ini object, which keeps the keys it does not manage. Paths are stored with the
 * program folder swapped for a token. The proxy password moves between the file and the keychain
 * through TProxyPasswordKeeper and TSecrets.
 */
#include "settings/settings.h"

#include "core/globals.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/proxy_settings.h"
#include "platform/secrets.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

// Fallbacks that Load puts back when the stored URL or user agent contains one of the markers it
// checks.
const QString TGetEpicenterSettings::DefaultURL = QStringLiteral("https://twitter.com/eewbot");
const QString TGetEpicenterSettings::DefaultUserAgent =
    QStringLiteral("Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
// Keychain key for the proxy password; both handlers in TProxyPasswordKeeper ignore answers for
// any other key.
const QString TProxyPasswordKeeper::Key = QStringLiteral("Proxy/Password");

namespace {

// Placeholder that StorePath puts in place of the program folder and ExpandPath turns back into
// it.
const QString kExePathToken = QStringLiteral("$(EXEPATH)");

// R: read at start only, W: written at shutdown only, RW: both, WM: read, and written only
// when the file does not have the key yet.
enum TAccess { acRW, acR, acW, acWM };

// String kinds: a path value (trimmed, program folder as "$(EXEPATH)"), trimmed, and values
// written only when not empty.
enum TStrKind { skPlain = 0, skPath = 1, skTrim = 2, skNonEmpty = 4 };

// A rule turns a stored value (or the held value, when writing) into the value to hold; def is
// the key's default. Rules are idempotent.
using TIntRule = std::function<int(int value, int def)>;
using TFloatRule = std::function<double(double value, double def)>;

// Pulls the value into lo..hi and ignores the key default: with Clamp(10, 50), 5 becomes 10 and 80
// becomes 50.
TIntRule Clamp(int lo, int hi)
{
    return [lo, hi](int v, int) { return std::clamp(v, lo, hi); };
}

// Values below lo become fallback, not lo: AtLeastOr(10, 20) turns 5 into 20 and keeps 10.
TIntRule AtLeastOr(int lo, int fallback)
{
    return [lo, fallback](int v, int) { return v < lo ? fallback : v; };
}

// Values outside lo..hi fall back to the key's default: InRangeOr(0, 2) with default 1 turns 3
// into 1.
TIntRule InRangeOr(int lo, int hi)
{
    return [lo, hi](int v, int def) { return v < lo || v > hi ? def : v; };
}

// Thresholds held as half steps: out of range gives the default, else truncated to 0.5.
TFloatRule HalfSteps(double hi)
{
    // 4.7 becomes trunc(9.4)/2 = 4.5. With hi 7, exactly 7 is kept, while 7.5 and any negative
    // value give the default.
    return [hi](double v, double def) { return v < 0 || v > hi ? def : std::trunc(v * 2) / 2; };
}

// Steps of 250 from -5000 to 0: -1300 becomes -1250, any positive value becomes 0, and -6000
// becomes -5000.
int VolumeRule(int v, int)
{
    if (v < -5000)
        return -5000;
    return std::min(0, v / 250 * 250); // C++ division rounds toward zero
}

// Valid kinds are 0..16 except 4; anything else becomes 0, whatever the key's default.
int ImageKindRule(int v, int) { return v < 0 || v == 4 || v > 16 ? 0 : v; }
// 0 and 1 stay; every other value, negatives included, becomes 2.
int SpotSizeRule(int v, int) { return v == 0 || v == 1 ? v : 2; }

// The countdown speed: 1.0 .. 1.2 (else 1.0), held as a whole percentage.
double SpeedRule(double v, double)
{
    // Out of range gives 1.0, not the key default. Within range, 1.234 becomes round(123.4)/100 =
    // 1.23.
    if (v < 1.0 || v > 1.2)
        v = 1.0;
    return std::round(v * 100) / 100;
}

// Ground amplification: 0.1 .. 5, else the default; two decimals.
double AmplificationRule(double v, double def)
{
    // NaN fails both comparisons, so the isfinite test is what rejects it. 3.456 becomes 3.46.
    return v < 0.1 || v > 5 || !std::isfinite(v) ? def : std::round(v * 100) / 100;
}

// Visitor used by Load. Each call reads one key of the current section, with the held value (the
// default, since Load resets first) as fallback. acW keys are skipped and keep their defaults.
class TReader {
public:
    explicit TReader(const TMemIniFile& ini) : m_ini(ini) {}
    void Section(const QString& name) { m_section = name; }

    void Bool(const QString& key, bool& v, TAccess a = acRW)
    {
        if (a != acW)
            v = m_ini.ReadBool(m_section, key, v);
    }
    void Int(const QString& key, int& v, const TIntRule& rule = {}, TAccess a = acRW)
    {
        if (a == acW)
            return;
        // A missing key yields v itself, which still passes through the rule.
        const int x = m_ini.ReadInteger(m_section, key, v);
        // The held value is passed as def, so InRangeOr falls back to the key's default.
        v = rule ? rule(x, v) : x;
    }
    void Float(const QString& key, double& v, const TFloatRule& rule = {}, TAccess a = acRW)
    {
        if (a == acW)
            return;
        double x = m_ini.ReadFloat(m_section, key, v);
        if (!std::isfinite(x)) // "nan", "inf": not a usable number, the default stays
            x = v;
        v = rule ? rule(x, v) : x;
    }
    void Str(const QString& key, QString& v, int kind = skPlain, TAccess a = acRW)
    {
        if (a == acW)
            return;
        const QString x = m_ini.ReadString(m_section, key, v);
        // skPath is tested before skTrim. A path read from the file is put through StorePath, so
        // the held value keeps the token form, as written to the file.
        v = kind & skPath ? StorePath(x) : kind & skTrim ? x.trimmed() : x;
    }

private:
    const TMemIniFile& m_ini;
    QString m_section;
};

// Visitor used by Save. Each call writes one key according to its access mode: acR keys are never
// written, and acWM keys only when the file lacks them. The held value passes through its rule
// with itself as default.
class TWriter {
public:
    explicit TWriter(TMemIniFile& ini) : m_ini(ini) {}
    void Section(const QString& name) { m_section = name; }

    void Bool(const QString& key, bool& v, TAccess a = acRW)
    {
        if (Writes(key, a))
            m_ini.WriteBool(m_section, key, v);
    }
    void Int(const QString& key, int& v, const TIntRule& rule = {}, TAccess a = acRW)
    {
        if (Writes(key, a))
            m_ini.WriteInteger(m_section, key, rule ? rule(v, v) : v);
    }
    void Float(const QString& key, double& v, const TFloatRule& rule = {}, TAccess a = acRW)
    {
        // A stored value that is no finite number is replaced even where existing values are
        // left alone.
        const bool unusable = a != acR && m_ini.ValueExists(m_section, key)
            && !std::isfinite(m_ini.ReadFloat(m_section, key, std::numeric_limits<double>::quiet_NaN()));
        // A non-finite held value is never written. An acWM map value stored as "nan" is replaced
        // even though the key exists.
        if (std::isfinite(v) && (Writes(key, a) || unusable))
            m_ini.WriteFloat(m_section, key, rule ? rule(v, v) : v);
    }
    void Str(const QString& key, QString& v, int kind = skPlain, TAccess a = acRW)
    {
        const QString x = kind & skPath ? StorePath(v) : kind & skTrim ? v.trimmed() : v;
        // With skNonEmpty an empty result leaves whatever the file holds; an empty OutputDevice
        // never erases a stored one.
        if (Writes(key, a) && !(kind & skNonEmpty && x.isEmpty()))
            m_ini.WriteString(m_section, key, x);
    }

private:
    bool Writes(const QString& key, TAccess a) const
    {
        // acWM looks at the file as it is at that moment, so a key visited earlier in the same
        // Save already counts as present.
        return a == acRW || a == acW || (a == acWM && !m_ini.ValueExists(m_section, key));
    }

    TMemIniFile& m_ini;
    QString m_section;
};

// Fills %1 with n: Indexed("Sound_%1_File", 2) gives Sound_2_File.
QString Indexed(const char* pattern, int n)
{
    return QString::fromLatin1(pattern).arg(n);
}

// Every plain key of the file once, in file order. Keys with rules that involve other keys
// (hide timing, image capture, font colour, proxy password) are handled by Load and Save.
template <class V> void VisitKeys(TSeismoraSettings& s, V& v)
{
    // The same calls drive reading and writing, so each key's section, default, rule and access
    // are declared once. Section only sets state, so every key must follow the Section call it
    // belongs to.
    v.Section(QStringLiteral("MainForm"));
    auto& mf = s.MainForm;
    v.Bool(QStringLiteral("SelfMode"), mf.SelfMode, acR);
    v.Bool(QStringLiteral("CheckPosition"), mf.CheckPosition, acR);
    v.Bool(QStringLiteral("DebugMode"), mf.DebugMode, acR);
    v.Bool(QStringLiteral("PopupOnStart"), mf.PopupOnStart);
    v.Bool(QStringLiteral("YobiCnv"), mf.YobiCnv, acR);
    v.Bool(QStringLiteral("ECCnv"), mf.ECCnv);
    v.Bool(QStringLiteral("SNMonitor"), mf.SNMonitor);
    v.Int(QStringLiteral("Left"), mf.Left);
    v.Int(QStringLiteral("Top"), mf.Top);
    // Written only. These MainForm keys mirror the AddonTools switches, which are read and written
    // in their own section below.
    v.Bool(QStringLiteral("TwitterEnabled"), s.AddonTools.ServantoEnabled, acW);
    v.Bool(QStringLiteral("MailerEnabled"), s.AddonTools.CourivoEnabled, acW);

    v.Section(QStringLiteral("CountDown"));
    v.Bool(QStringLiteral("Enabled"), s.CountDown.Enabled);
    v.Int(QStringLiteral("Type"), s.CountDown.Type, InRangeOr(0, 1));
    // Read only: the file's value is taken at start and never written back.
    v.Int(QStringLiteral("MuteValue"), s.CountDown.MuteValue, {}, acR);
    v.Float(QStringLiteral("Speed"), s.CountDown.Speed, SpeedRule);

    v.Section(QStringLiteral("Sound"));
    auto& snd = s.Sound;
    // Keys numbered 1..4 in the file map to array slots 0..3.
    for (int n = 1; n <= 4; ++n) {
        v.Bool(Indexed("Sound_%1_Enabled", n), snd.Enabled[n - 1]);
        v.Str(Indexed("Sound_%1_File", n), snd.File[n - 1], skPath);
    }
    // Shindo thresholds 0..7 in half steps.
    v.Float(QStringLiteral("Sound_2_Shindo"), snd.Sound_2_Shindo, HalfSteps(7));
    v.Float(QStringLiteral("Sound_3_Shindo"), snd.Sound_3_Shindo, HalfSteps(7));
    v.Bool(QStringLiteral("SoundStopBySpotShindo"), snd.SoundStopBySpotShindo);
    v.Int(QStringLiteral("Volume"), snd.Volume, VolumeRule);
    v.Str(QStringLiteral("OutputDevice"), snd.OutputDevice, skNonEmpty);

    v.Section(QStringLiteral("AssociateApp"));
    for (int n = 1; n <= 4; ++n)
        v.Str(Indexed("App_%1_File", n), s.AssociateApp.File[n - 1], skPath);

    v.Section(QStringLiteral("PC Popup"));
    auto& pp = s.PcPopup;
    v.Bool(QStringLiteral("Enabled"), pp.Enabled);
    v.Bool(QStringLiteral("OnlyAlarm"), pp.OnlyAlarm);
    v.Bool(QStringLiteral("Magnitude"), pp.Magnitude);
    v.Float(QStringLiteral("MagnitudeValue"), pp.MagnitudeValue, HalfSteps(9));
    v.Bool(QStringLiteral("Shindo"), pp.Shindo);
    v.Float(QStringLiteral("ShindoValue"), pp.ShindoValue, HalfSteps(7));
    v.Bool(QStringLiteral("SetFocus"), pp.SetFocus);
    v.Bool(QStringLiteral("NoPopupNoSound"), pp.NoPopupNoSound);
    v.Bool(QStringLiteral("NoPopupNoExe"), pp.NoPopupNoExe);
    v.Bool(QStringLiteral("CloseOnlySidePanel"), pp.CloseOnlySidePanel);

    v.Section(QStringLiteral("SimulationForm"));
    auto& sf = s.SimulationForm;
    v.Int(QStringLiteral("Left"), sf.Left);
    v.Int(QStringLiteral("Top"), sf.Top);
    v.Int(QStringLiteral("dpi"), sf.dpi, {}, acR);
    v.Bool(QStringLiteral("Scaled"), sf.Scaled, acR);
    v.Bool(QStringLiteral("ScreenSnap"), sf.ScreenSnap);
    // SnapBuffer is forced into 10..50 on read and on write.
    v.Int(QStringLiteral("SnapBuffer"), sf.SnapBuffer, Clamp(10, 50));
    v.Bool(QStringLiteral("LargeWindow"), sf.LargeWindow);
    v.Bool(QStringLiteral("KeepStayOnTop"), sf.KeepStayOnTop);
    v.Bool(QStringLiteral("BGinCapture"), sf.BGinCapture, acR);
    v.Bool(QStringLiteral("KyoshinOnShow"), sf.KyoshinOnShow);
    v.Bool(QStringLiteral("NoiseReduction"), sf.NoiseReduction);
    v.Int(QStringLiteral("Map"), sf.Map, InRangeOr(0, 2));
    v.Bool(QStringLiteral("CheckFormPos"), sf.CheckFormPos, acR);
    v.Bool(QStringLiteral("KyoshinInSikuho"), sf.KyoshinInSikuho);
    v.Bool(QStringLiteral("ShindoKaikyu"), sf.ShindoKaikyu);
    v.Int(QStringLiteral("HideTimeAfterKMonitor"), sf.HideTimeAfterKMonitor);
    // Below 30 becomes 30; the same goes for the key below.
    v.Int(QStringLiteral("HideTimeAfterSWave"), sf.HideTimeAfterSWave, AtLeastOr(30, 30));
    v.Int(QStringLiteral("HideTimeAfterSokuho"), sf.HideTimeAfterSokuho, AtLeastOr(30, 30));
    v.Int(QStringLiteral("CircleBlendValue"), sf.CircleBlendValue, Clamp(0, 127));
    v.Bool(QStringLiteral("CircleTransparent"), sf.CircleTransparent);
    v.Int(QStringLiteral("EpicenterMark"), sf.EpicenterMark, InRangeOr(0, 2));
    v.Bool(QStringLiteral("SmoothFontRendering"), sf.SmoothFontRendering);

    v.Section(QStringLiteral("Map 1"));
    auto& m = s.Map1;
    // acWM keys are read at each start, but written only when the file lacks them, so a stored map
    // view stays as it was.
    v.Float(QStringLiteral("X_Center"), m.X_Center, {}, acWM);
    v.Float(QStringLiteral("Y_Center"), m.Y_Center, {}, acWM);
    v.Float(QStringLiteral("Zoom"), m.Zoom, {}, acWM);
    v.Float(QStringLiteral("Start_X"), m.Start_X, {}, acWM);
    v.Float(QStringLiteral("Start_Y"), m.Start_Y, {}, acWM);
    v.Float(QStringLiteral("Start_X1"), m.Start_X1, {}, acWM);
    v.Float(QStringLiteral("Start_Y1"), m.Start_Y1, {}, acWM);

    v.Section(QStringLiteral("Kyoshin"));
    auto& k = s.Kyoshin;
    v.Int(QStringLiteral("TypeA"), k.TypeA, ImageKindRule);
    v.Int(QStringLiteral("KyoshinVersion"), k.KyoshinVersion, InRangeOr(2, 3));
    v.Int(QStringLiteral("LoopWait"), k.LoopWait);
    v.Int(QStringLiteral("LoopCount"), k.LoopCount, {}, acR);
    v.Int(QStringLiteral("TimeOut"), k.TimeOut);
    v.Int(QStringLiteral("RebootTime"), k.RebootTime);
    v.Int(QStringLiteral("MaxErrorCount"), k.MaxErrorCount);
    // Below 10 falls back to 20, not 10.
    v.Int(QStringLiteral("SafetyDelay"), k.SafetyDelay, AtLeastOr(10, 20));
    v.Int(QStringLiteral("WaitTime"), k.WaitTime);
    v.Int(QStringLiteral("MaxSpotError"), k.MaxSpotError, {}, acR);
    v.Int(QStringLiteral("TestTimeLag"), k.TestTimeLag, {}, acR);
    v.Bool(QStringLiteral("DrawLargePoint"), k.DrawLargePoint);
    v.Int(QStringLiteral("LargePoint"), k.LargePoint, Clamp(10, 90));
    v.Bool(QStringLiteral("HideCPInfo"), k.HideCPInfo);
    v.Int(QStringLiteral("vSpotSize"), k.vSpotSize, SpotSizeRule);
    v.Bool(QStringLiteral("NotBlueSpot"), k.NotBlueSpot);
    v.Bool(QStringLiteral("EEWInfo"), k.EEWInfo);
    v.Bool(QStringLiteral("StartTimeMonitor"), k.StartTimeMonitor);
    v.Int(QStringLiteral("EEWSource"), k.EEWSource, InRangeOr(0, 2));
    v.Bool(QStringLiteral("Record"), k.Record);
    v.Str(QStringLiteral("RecordFolder"), k.RecordFolder, skPath);
    // A negative RecordDays becomes 7; 0 is kept.
    v.Int(QStringLiteral("RecordDays"), k.RecordDays, AtLeastOr(0, 7));

    v.Section(QStringLiteral("KyoshinAnalyze"));
    v.Bool(QStringLiteral("Enabled"), s.KyoshinAnalyze.Enabled);

    v.Section(QStringLiteral("KyoshinTimeCtrl"));
    auto& tc = s.KyoshinTimeCtrl;
    v.Bool(QStringLiteral("Enabled"), tc.Enabled);
    v.Bool(QStringLiteral("PopupOnMainPopup"), tc.PopupOnMainPopup);
    v.Int(QStringLiteral("Left"), tc.Left);
    v.Int(QStringLiteral("Top"), tc.Top);
    v.Bool(QStringLiteral("Triple"), tc.Triple);
    v.Str(QStringLiteral("FixedTimelag"), tc.FixedTimelag);
    v.Bool(QStringLiteral("FixedTimelagEnabled"), tc.FixedTimelagEnabled);
    v.Str(QStringLiteral("MinKMTimelag"), tc.MinKMTimelag, skPlain, acR);

    v.Section(QStringLiteral("DetailMapForm"));
    auto& dm = s.DetailMapForm;
    v.Bool(QStringLiteral("PopupOnMainPopup"), dm.PopupOnMainPopup);
    v.Bool(QStringLiteral("PriorityOnSokuho"), dm.PriorityOnSokuho);
    v.Bool(QStringLiteral("CenterByKMM"), dm.CenterByKMM);
    v.Int(QStringLiteral("Left"), dm.Left);
    v.Int(QStringLiteral("Top"), dm.Top);
    v.Int(QStringLiteral("LastPosX"), dm.LastPosX);
    v.Int(QStringLiteral("LastPosY"), dm.LastPosY);
    // RegCount bounds the loop in Load that reads the Reg entries. Save overwrites it from the
    // list when the list is not empty.
    v.Int(QStringLiteral("RegCount"), dm.RegCount);

    v.Section(QStringLiteral("PowerManagement"));
    auto& pm = s.PowerManagement;
    v.Bool(QStringLiteral("Enabled"), pm.Enabled);
    v.Bool(QStringLiteral("KeepDisplayAlways"), pm.KeepDisplayAlways);
    v.Bool(QStringLiteral("KeepDisplayOnKyoshin"), pm.KeepDisplayOnKyoshin);
    v.Bool(QStringLiteral("KeepDisplayOnSokuho"), pm.KeepDisplayOnSokuho);
    v.Bool(QStringLiteral("KeepSystemOnSokuho"), pm.KeepSystemOnSokuho);
    v.Bool(QStringLiteral("ProcOnHibernation"), pm.ProcOnHibernation);
    v.Bool(QStringLiteral("TurnOnMonitorPowerOnPopup"), pm.TurnOnMonitorPowerOnPopup);
    v.Bool(QStringLiteral("AwayMode"), pm.AwayMode, acR);
    v.Bool(QStringLiteral("RepeatDisplay"), pm.RepeatDisplay, acR);

    v.Section(QStringLiteral("Capture"));
    auto& c = s.Capture;
    for (int n = 1; n <= 4; ++n)
        v.Bool(Indexed("Case_%1", n), c.Case[n - 1]);
    // Written only here: Load reads it later, with a default that depends on the Case keys above.
    v.Bool(QStringLiteral("ImageCapture"), c.ImageCapture, acW);
    v.Bool(QStringLiteral("MotionCapture"), c.MotionCapture);
    // The path is stored in token form, and an empty value does not erase the file's entry.
    v.Str(QStringLiteral("CaptureTool"), c.CaptureTool, skPath | skNonEmpty);
    v.Bool(QStringLiteral("ActivateCaptureTool"), c.ActivateCaptureTool);

    v.Section(QStringLiteral("NTP Client"));
    auto& ntp = s.NtpClient;
    v.Bool(QStringLiteral("Enabled"), ntp.Enabled);
    v.Str(QStringLiteral("Host"), ntp.Host);
    v.Str(QStringLiteral("Port"), ntp.Port);
    v.Int(QStringLiteral("Interval"), ntp.Interval);
    v.Bool(QStringLiteral("ForceNTP"), ntp.ForceNTP);

    v.Section(QStringLiteral("GetEpicenter"));
    v.Str(QStringLiteral("URL"), s.GetEpicenter.URL);
    v.Str(QStringLiteral("UserAgent"), s.GetEpicenter.UserAgent);
    v.Int(QStringLiteral("TwitterGetMethod"), s.GetEpicenter.TwitterGetMethod);

    v.Section(QStringLiteral("Proxy"));
    auto& px = s.Proxy;
    v.Bool(QStringLiteral("Enabled"), px.Enabled);
    v.Str(QStringLiteral("Server"), px.Server);
    // The port is kept as trimmed text; ApplyProxy turns it into a number.
    v.Str(QStringLiteral("Port"), px.Port, skTrim);
    v.Bool(QStringLiteral("BasicAuth"), px.BasicAuth);
    v.Str(QStringLiteral("Username"), px.Username);

    v.Section(QStringLiteral("Network"));
    v.Bool(QStringLiteral("LanCheck"), s.Network.LanCheck);

    v.Section(QStringLiteral("Update"));
    v.Str(QStringLiteral("VersionInfoURL"), s.Update.VersionInfoURL, skTrim);
    v.Str(QStringLiteral("DownloadURL"), s.Update.DownloadURL, skTrim);

    v.Section(QStringLiteral("AddonTools"));
    auto& at = s.AddonTools;
    v.Bool(QStringLiteral("CourivoEnabled"), at.CourivoEnabled);
    v.Str(QStringLiteral("CourivoPath"), at.CourivoPath, skPath);
    v.Bool(QStringLiteral("ServantoEnabled"), at.ServantoEnabled);
    v.Str(QStringLiteral("ServantoPath"), at.ServantoPath, skPath);
    v.Bool(QStringLiteral("LoopettaEnabled"), at.LoopettaEnabled);
    v.Str(QStringLiteral("LoopettaPath"), at.LoopettaPath, skPath);

    v.Section(QStringLiteral("PrefMapForm"));
    auto& pf = s.PrefMapForm;
    v.Bool(QStringLiteral("Antialiase"), pf.Antialiase);
    v.Int(QStringLiteral("Index"), pf.Index);
    v.Int(QStringLiteral("Left"), pf.Left);
    v.Int(QStringLiteral("Top"), pf.Top);
    v.Str(QStringLiteral("MapFolder"), pf.MapFolder, skPath);

    v.Section(QStringLiteral("EstShindoForm"));
    v.Int(QStringLiteral("Left"), s.EstShindoForm.Left);
    v.Int(QStringLiteral("Top"), s.EstShindoForm.Top);
    v.Bool(QStringLiteral("AutoStart"), s.EstShindoForm.AutoStart);
    v.Bool(QStringLiteral("CountDownEnebled"), s.EstShindoForm.CountDownEnebled);

    v.Section(QStringLiteral("EqLogForm"));
    v.Int(QStringLiteral("Left"), s.EqLogForm.Left);
    v.Int(QStringLiteral("Top"), s.EqLogForm.Top);

    v.Section(QStringLiteral("KMMonitor"));
    auto& km = s.KMMonitor;
    v.Bool(QStringLiteral("Sound"), km.Sound);
    v.Bool(QStringLiteral("Popup"), km.Popup);
    v.Int(QStringLiteral("PrefDetect"), km.PrefDetect);
    v.Int(QStringLiteral("Distance"), km.Distance);
    v.Bool(QStringLiteral("ReactedByInc"), km.ReactedByInc);
    v.Int(QStringLiteral("SagamiTemp"), km.SagamiTemp);
    v.Int(QStringLiteral("IncValueSpot"), km.IncValueSpot);
    v.Int(QStringLiteral("MinValueSpot"), km.MinValueSpot);
    v.Bool(QStringLiteral("BlockDetect"), km.BlockDetect);
    v.Int(QStringLiteral("MinSpotNumber"), km.MinSpotNumber);
    v.Int(QStringLiteral("RebootTime"), km.RebootTime);
    v.Bool(QStringLiteral("NeighbourDetect"), km.NeighbourDetect);
    v.Int(QStringLiteral("NeighbourInc"), km.NeighbourInc);
    v.Int(QStringLiteral("NeighbourPeak"), km.NeighbourPeak);
    v.Int(QStringLiteral("NeighbourRadius"), km.NeighbourRadius);
    v.Int(QStringLiteral("NeighbourSpots"), km.NeighbourSpots);
    v.Int(QStringLiteral("NeighbourHold"), km.NeighbourHold);
    v.Int(QStringLiteral("NeighbourFresh"), km.NeighbourFresh);
    v.Int(QStringLiteral("NeighbourMinReadings"), km.NeighbourMinReadings);

    v.Section(QStringLiteral("SokuhoCopy"));
    auto& sc = s.SokuhoCopy;
    v.Bool(QStringLiteral("Enabled"), sc.Enabled);
    v.Bool(QStringLiteral("CopyOnLast"), sc.CopyOnLast);
    v.Int(QStringLiteral("Delimiter"), sc.Delimiter);
    v.Str(QStringLiteral("CustomDelimiter"), sc.CustomDelimiter);
    v.Bool(QStringLiteral("AddTitle"), sc.AddTitle);
    v.Bool(QStringLiteral("AddSpace"), sc.AddSpace);
    v.Bool(QStringLiteral("AddComma"), sc.AddComma);
    v.Str(QStringLiteral("TitleLine"), sc.TitleLine);
    v.Str(QStringLiteral("HoLine"), sc.HoLine);

    v.Section(QStringLiteral("Place"));
    auto& pl = s.Place;
    v.Bool(QStringLiteral("Own"), pl.Own);
    v.Str(QStringLiteral("Longitude"), pl.Longitude, skTrim);
    v.Str(QStringLiteral("Latitude"), pl.Latitude, skTrim);
    v.Str(QStringLiteral("AreaCode"), pl.AreaCode, skTrim);
    v.Str(QStringLiteral("AreaName"), pl.AreaName);
    v.Str(QStringLiteral("Prefecture"), pl.Prefecture);
    // Outside 0.1..5 gives the default; kept to two decimals.
    v.Float(QStringLiteral("Amplification"), pl.Amplification, AmplificationRule);

    v.Section(QStringLiteral("Notification"));
    v.Bool(QStringLiteral("Enabled"), s.Notification.Enabled);
}

// Font colour as stored: "$" followed by upper-case hex of a grey level.
const QString kFontColorDefault = QStringLiteral("$70");

// The grey level of "$70"-style values: decimal or "$" hex, 0..255; anything else, or more
// than three characters, gives the default.
int ReadFontColor(const QString& stored)
{
    // StrToInt takes decimal or "$" hex. "$70" gives 112 and "$FF" gives 255. "$1FF" is too long
    // and "300" is out of range, so both give 0x70.
    const auto v = stored.size() > 3 ? std::nullopt : TMemIniFile::StrToInt(stored);
    return v && *v >= 0 && *v <= 255 ? *v : 0x70;
}

} // namespace

QString SettingsFilePath()
{
    return DataFolder() + u'/' + QLatin1String(kSettingsFileName);
}

// A missing file is not an error: the object comes back empty but keeps its path and mode for
// writing. A failed load is logged, and the object is returned anyway.
TMemIniFile OpenSettingsFile(const QString& path)
{
    TMemIniFile ini;
    ini.SetFileName(path);
    ini.SetFileMode(kSettingsFileMode);
    QString error;
    if (QFile::exists(path) && !ini.LoadFromFile(path, &error))
        LogError(QStringLiteral("TSeismoraMainForm.ReadIni"), error);
    return ini;
}

bool WriteSettingsFile(const TSeismoraSettings& settings, TMemIniFile& ini)
{
    // Save merges the settings into ini first; only then is the whole object written out.
    settings.Save(ini);
    QString error;
    if (ini.UpdateFile(&error))
        return true;
    LogError(QStringLiteral("TSeismoraMainForm.WriteIni"), ini.FileName() + QStringLiteral(": ") + error);
    return false;
}

QString ExpandPath(const QString& stored)
{
    QString s = stored.trimmed();
    // Trims, then swaps every token back to the program folder; the match is case-sensitive.
    return s.replace(kExePathToken, ProgramFolder(), Qt::CaseSensitive);
}

QString StorePath(const QString& path)
{
    QString s = path.trimmed();
    const QString folder = ProgramFolder();
    // Without this a folder of "/" would be replaced inside every absolute path.
    if (folder.size() < 2) // empty or the root folder
        return s;
    // Every occurrence is replaced: with folder /opt/app, " /opt/app/s.wav " becomes
    // "$(EXEPATH)/s.wav".
    return s.replace(folder, kExePathToken, Qt::CaseSensitive);
}

QString TSeismoraSettings::CountDownClipFolder()
{
    return ShippedDataPath(QStringLiteral("Sounds/DetailedInfos"));
}

// Starting from defaults lets every absent key keep its default. An exception stops reading part
// way and is only logged, so the settings stay partly read.
void TSeismoraSettings::Load(const TMemIniFile& ini)
{
    *this = TSeismoraSettings();
    try {
        MainFormSectionExisted = ini.SectionExists(QStringLiteral("MainForm"));
        SoundSectionExisted = ini.SectionExists(QStringLiteral("Sound"));

        TReader reader(ini);
        VisitKeys(*this, reader);

        // The countdown needs its clip folder; without it the stored Enabled is overridden to
        // false.
        if (!QDir(CountDownClipFolder()).exists())
            CountDown.Enabled = false;

        // The three hide-timing radio buttons, set in this order: the last one set wins.
        const QString sim = QStringLiteral("SimulationForm");
        if (ini.ReadBool(QStringLiteral("KyoshinAnalyze"), QStringLiteral("ShortenSokuhoProcTime"), false))
            SimulationForm.HideTiming = THideTiming::AfterKMonitor;
        if (ini.ReadBool(sim, QStringLiteral("HideTimeAfterSWaveEnabled"), false))
            SimulationForm.HideTiming = THideTiming::AfterSWave;
        // If the file has none of the three keys, this check's default of true picks AfterSokuho.
        if (ini.ReadBool(sim, QStringLiteral("HideTimeAfterSokuhoEnabled"), true))
            SimulationForm.HideTiming = THideTiming::AfterSokuho;

        const QString cap = QStringLiteral("Capture");
        const bool anyCase = std::find(Capture.Case.begin(), Capture.Case.end(), true) != Capture.Case.end();
        // The default is on when any Case key is on, so this must run after VisitKeys has read
        // them.
        Capture.ImageCapture = ini.ReadBool(cap, QStringLiteral("ImageCapture"), anyCase);

        // The detail map's registered positions, up to the first without a name or with a
        // negative coordinate.
        const QString dm = QStringLiteral("DetailMapForm");
        // RegCount comes from the file. With RegCount 5 and Reg2 empty, two entries load.
        for (int i = 0; i < DetailMapForm.RegCount; ++i) {
            TRegRec r{ini.ReadString(dm, Indexed("Reg%1", i), QString()), ini.ReadInteger(dm, Indexed("RegX%1", i), -1),
                      ini.ReadInteger(dm, Indexed("RegY%1", i), -1)};
            if (r.Name.isEmpty() || r.X < 0 || r.Y < 0)
                break;
            DetailMapForm.Regs.push_back(std::move(r));
        }

        // A URL or user agent containing one of these markers is replaced by its default.
        if (GetEpicenter.URL.contains(QLatin1String("mobile")))
            GetEpicenter.URL = TGetEpicenterSettings::DefaultURL;
        if (GetEpicenter.UserAgent.contains(QLatin1String("Android")))
            GetEpicenter.UserAgent = TGetEpicenterSettings::DefaultUserAgent;

        PrefMapForm.FontColor = ReadFontColor(ini.ReadString(QStringLiteral("PrefMapForm"), QStringLiteral("FontColor"), kFontColorDefault));

        // An old file keeps the proxy password as Base64 of its bytes: take it once, to be
        // moved into the keychain; the key is written back empty.
        const QString stored = ini.ReadString(QStringLiteral("Proxy"), QStringLiteral("Password")).trimmed();
        if (!stored.isEmpty()) {
            const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Decoding aborts on any invalid character. An empty result, or a length that is not a
            // multiple of four such as "abc", rejects the value too.
            if (decoded && !decoded.decoded.isEmpty() && stored.size() % 4 == 0) {
                Proxy.Password = DecodeTextFile(decoded.decoded);
                // Marks the password for TProxyPasswordKeeper::Start to move into the keychain.
                Proxy.PasswordFromFile = true;
            } else {
                LogError(QStringLiteral("TSeismoraMainForm.ReadIni"), QStringLiteral("The stored proxy password is not valid Base64 and is dropped"));
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSeismoraMainForm.ReadIni"), QString::fromLocal8Bit(e.what()));
    }
}

void TSeismoraSettings::Save(TMemIniFile& ini) const
{
    try {
        // VisitKeys takes a non-const reference while Save is const, so the writer visits a copy.
        TSeismoraSettings copy = *this;
        TWriter writer(ini);
        VisitKeys(copy, writer);

        const QString sim = QStringLiteral("SimulationForm");
        const THideTiming ht = SimulationForm.HideTiming;
        // At most one flag is written true, so Load's last-wins order reads back the same choice.
        ini.WriteBool(sim, QStringLiteral("HideTimeAfterSWaveEnabled"), ht == THideTiming::AfterSWave);
        ini.WriteBool(sim, QStringLiteral("HideTimeAfterSokuhoEnabled"), ht == THideTiming::AfterSokuho);
        ini.WriteBool(QStringLiteral("KyoshinAnalyze"), QStringLiteral("ShortenSokuhoProcTime"), ht == THideTiming::AfterKMonitor);

        // Without registered positions the file keeps the ones it held.
        if (!DetailMapForm.Regs.empty()) {
            const QString dm = QStringLiteral("DetailMapForm");
            // Replaces the RegCount VisitKeys wrote so it matches the list. Entries beyond the new
            // count stay in the file, but Load stops at RegCount.
            ini.WriteInteger(dm, QStringLiteral("RegCount"), int(DetailMapForm.Regs.size()));
            for (std::size_t i = 0; i < DetailMapForm.Regs.size(); ++i) {
                const TRegRec& r = DetailMapForm.Regs[i];
                ini.WriteString(dm, Indexed("Reg%1", int(i)), r.Name);
                ini.WriteInteger(dm, Indexed("RegX%1", int(i)), r.X);
                ini.WriteInteger(dm, Indexed("RegY%1", int(i)), r.Y);
            }
        }

        const int grey = std::clamp(PrefMapForm.FontColor, 0, 255);
        // The value is clamped to 0..255 and written as "$" plus at least two upper-case hex
        // digits: 112 gives "$70" and 5 gives "$05".
        ini.WriteString(QStringLiteral("PrefMapForm"), QStringLiteral("FontColor"),
                        u'$' + QStringLiteral("%1").arg(grey, 2, 16, QLatin1Char('0')).toUpper());

        // The password lives in the keychain; the file keeps it only while no keychain took it.
        const QString stored = Proxy.PasswordFromFile && !Proxy.Password.isEmpty()
                                   ? QString::fromLatin1(Proxy.Password.toUtf8().toBase64())
                                   : QString();
        // Written even when empty, which clears any copy the file still holds once the keychain
        // has the password.
        ini.WriteString(QStringLiteral("Proxy"), QStringLiteral("Password"), stored);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSeismoraMainForm.WriteIni"), QString::fromLocal8Bit(e.what()));
    }
}

void TSeismoraSettings::ApplyProxy() const
{
    TProxySettings p;
    p.Enabled = Proxy.Enabled;
    p.Server = Proxy.Server.trimmed();
    // A port that is not a strict integer in 1..65535 leaves p.Port unset here.
    const auto port = StrToIntStrict(Proxy.Port);
    if (port && *port > 0 && *port <= 65535)
        p.Port = *port;
    p.BasicAuth = Proxy.BasicAuth;
    p.Username = Proxy.Username;
    p.Password = Proxy.Password;
    SetProxySettings(p);
}

TProxyPasswordKeeper::TProxyPasswordKeeper(TSeismoraSettings& settings, TSecrets& secrets)
    : m_settings(settings), m_secrets(secrets)
{
    // Connected in the constructor so the handlers are in place before Start sends its request.
    QObject::connect(&m_secrets, &TSecrets::ReadFinished, this,
                     [this](const QString& key, const QString& value, bool found, bool) {
                         // A password typed meanwhile is newer than the stored one.
                         if (key != Key || !found || !m_settings.Proxy.Password.isEmpty())
                             return;
                         m_settings.Proxy.Password = value;
                         m_settings.ApplyProxy();
                     });
    QObject::connect(&m_secrets, &TSecrets::WriteFinished, this, [this](const QString& key, bool remembered) {
        if (key != Key)
            return;
        // Each answer for Key clears the flag, so only the answer to the write Start made while
        // migrating can call Migrated.
        const bool migrating = std::exchange(m_migrating, false);
        if (!remembered) {
            // The settings file keeps it: nothing is lost, it is only less well hidden.
            static std::atomic<bool> logged{false};
            if (!m_settings.Proxy.Password.isEmpty() && !logged.exchange(true))
                LogInfo(QStringLiteral("TProxyPasswordKeeper"),
                        QStringLiteral("No keychain took the proxy password; it stays in the settings file (readable by its owner only)"));
            return;
        }
        // The keychain has it now, so the next Save writes the file's Password key empty.
        m_settings.Proxy.PasswordFromFile = false;
        if (migrating && Migrated)
            Migrated();
    });
}

void TProxyPasswordKeeper::Start()
{
    // Either moves a password taken from the file into the keychain or asks the keychain for it;
    // the answer arrives through the handlers above.
    if (m_settings.Proxy.PasswordFromFile) {
        m_migrating = true;
        m_secrets.Write(Key, m_settings.Proxy.Password);
    } else {
        m_secrets.Read(Key);
    }
}

void TProxyPasswordKeeper::SetPassword(const QString& password)
{
    m_settings.Proxy.Password = password;
    // Kept in the file until the keychain confirms it has it.
    m_settings.Proxy.PasswordFromFile = true;
    // The proxy gets the new password at once, before the keychain answers.
    m_settings.ApplyProxy();
    // An empty password removes the keychain entry, as TSecrets::Write does for empty values.
    m_secrets.Write(Key, password);
}
