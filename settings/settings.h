#pragma once
// Seismora's settings file: every section and key with its type, default and the rules
// applied on the way in and out. Read once at start (OpenSettingsFile, Load), written once at
// shutdown (WriteSettingsFile). Keys this object does not know stay in the file untouched.
//
// Path values (sound files, programs, add-ons, the capture tool, the map folder) are held as
// stored, with the program folder replaced by "$(EXEPATH)"; ExpandPath gives the path to use.

#include "core/ini_file.h"
#include "core/map_settings.h"
#include "core/records.h"

#include <QFileDevice>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class TSecrets;

// The settings file's name in the data folder, and its full path. It is written readable
// by its owner only.
inline constexpr char kSettingsFileName[] = "Seismora.ini";
inline constexpr QFileDevice::Permissions kSettingsFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
QString SettingsFilePath();

// The settings file as an in-memory INI object, ready to be written with its mode. A missing
// file gives an empty object; an unreadable one too, logged as "TSeismoraMainForm.ReadIni".
TMemIniFile OpenSettingsFile(const QString& path = SettingsFilePath());

// "$(EXEPATH)" to the program folder, and back (the stored form, trimmed).
QString ExpandPath(const QString& stored);
QString StorePath(const QString& path);

class TSeismoraSettings;
// Saves the settings into ini and writes the file in one go; a failure is logged as
// "TSeismoraMainForm.WriteIni".
bool WriteSettingsFile(const TSeismoraSettings& settings, TMemIniFile& ini);

// Which end of an event starts its hide countdown (the three radio buttons).
enum class THideTiming { AfterKMonitor, AfterSWave, AfterSokuho };

struct TMainFormSettings {
    bool SelfMode = false;
    bool CheckPosition = true;
    bool DebugMode = false;
    bool PopupOnStart = false;
    bool YobiCnv = false;
    bool ECCnv = false;
    bool SNMonitor = false;
    int Left = 0;
    int Top = 0;
};

struct TCountDownSettings {
    bool Enabled = false; // only when the countdown voice clips are installed
    int Type = 0; // 0 type A, 1 type B
    int MuteValue = 1500;
    double Speed = 1.1; // 1.0 .. 1.2, two decimals
};

// Alert levels 1 (pop-up), 2 (intensity level 1), 3 (intensity level 2), 4 (alarm): index 0..3.
struct TSoundSettings {
    std::array<bool, 4> Enabled{};
    // Path values; by default the shipped alert sounds of the four levels.
    std::array<QString, 4> File{QStringLiteral("$(EXEPATH)/data/Sounds/General/Alert1.ogg"),
                                QStringLiteral("$(EXEPATH)/data/Sounds/General/Alert2.ogg"),
                                QStringLiteral("$(EXEPATH)/data/Sounds/General/Alert3.ogg"),
                                QStringLiteral("$(EXEPATH)/data/Sounds/General/Alert4.ogg")};
    double Sound_2_Shindo = 0; // half steps 0..7
    double Sound_3_Shindo = 0;
    bool SoundStopBySpotShindo = true;
    int Volume = -1000; // -5000..0, multiples of 250
    QString OutputDevice; // empty: the default device (then not written)
};

struct TAssociateAppSettings {
    std::array<QString, 4> File; // App_1_File .. App_4_File, path values
};

struct TPcPopupSettings {
    bool Enabled = true;
    bool OnlyAlarm = false;
    bool Magnitude = false;
    double MagnitudeValue = 0; // half steps 0..9
    bool Shindo = true;
    double ShindoValue = 4.0; // half steps 0..7
    bool SetFocus = true; // the option "do not move the focus" is its inverse
    bool NoPopupNoSound = true;
    bool NoPopupNoExe = false;
    bool CloseOnlySidePanel = false;
};

struct TSimulationFormSettings {
    int Left = 0;
    int Top = 0;
    int dpi = 96;
    bool Scaled = true;
    bool ScreenSnap = true;
    int SnapBuffer = 30; // 10..50
    bool LargeWindow = false;
    bool KeepStayOnTop = false;
    bool BGinCapture = false;
    bool KyoshinOnShow = false;
    bool NoiseReduction = false;
    int Map = 0; // 0..2
    bool CheckFormPos = false;
    bool KyoshinInSikuho = true;
    bool ShindoKaikyu = false;
    // HideTimeAfterSWaveEnabled, HideTimeAfterSokuhoEnabled and, in section KyoshinAnalyze,
    // ShortenSokuhoProcTime: exactly one of them is written as set.
    THideTiming HideTiming = THideTiming::AfterSokuho;
    int HideTimeAfterKMonitor = 30;
    int HideTimeAfterSWave = 30; // at least 30
    int HideTimeAfterSokuho = 30; // at least 30
    int CircleBlendValue = 64; // 0..127
    bool CircleTransparent = false;
    int EpicenterMark = 1; // 0 never, 1 blinking on land, 2 always
    bool SmoothFontRendering = false;
};

// Section "Map 1" (core/map_settings.h): each key written only when missing.

struct TKyoshinSettings {
    int TypeA = 0; // 0..16 except 4
    int KyoshinVersion = 3; // 2 or 3
    int LoopWait = 100;
    int LoopCount = 8;
    int TimeOut = 3000;
    int RebootTime = 32;
    int MaxErrorCount = 4;
    int SafetyDelay = 20; // ms, at least 10 (the delay is measured to about 10 ms)
    int WaitTime = 16;
    int MaxSpotError = 700;
    int TestTimeLag = 0;
    bool DrawLargePoint = true;
    int LargePoint = 30; // 10..90
    bool HideCPInfo = false;
    int vSpotSize = 0; // 0 small, 1 medium, 2 large
    bool NotBlueSpot = false;
    bool EEWInfo = false;
    bool StartTimeMonitor = true;
    // Early warnings from the monitor's own answers: 0 off, 1 on, 2 automatic (on when no
    // early-warning client is installed). See TEewSourceMode.
    int EEWSource = 2;
    // Recording of every monitor answer downloaded (monitor/monitor_recorder.h): off by
    // default; the folder (empty: "Recording" in the data folder) and the days kept (0: all).
    bool Record = false;
    QString RecordFolder;
    int RecordDays = 7;
};

struct TKyoshinAnalyzeSettings {
    bool Enabled = false; // ShortenSokuhoProcTime: see THideTiming
};

struct TKyoshinTimeCtrlSettings {
    bool Enabled = true;
    bool PopupOnMainPopup = false;
    int Left = 0;
    int Top = 460;
    bool Triple = false;
    QString FixedTimelag = QStringLiteral("4.0");
    bool FixedTimelagEnabled = false;
    QString MinKMTimelag;
};

struct TDetailMapFormSettings {
    bool PopupOnMainPopup = false;
    bool PriorityOnSokuho = false; // the option "prefer the prefecture map" is its inverse
    bool CenterByKMM = false;
    int Left = 0;
    int Top = 570;
    int LastPosX = 285;
    int LastPosY = 223;
    int RegCount = 0;
    std::vector<TRegRec> Regs; // Reg<i>, RegX<i>, RegY<i> (written only when not empty)
};

struct TPowerManagementSettings {
    bool Enabled = false;
    bool KeepDisplayAlways = false;
    bool KeepDisplayOnKyoshin = true;
    bool KeepDisplayOnSokuho = true;
    bool KeepSystemOnSokuho = true;
    bool ProcOnHibernation = true;
    bool TurnOnMonitorPowerOnPopup = true;
    bool AwayMode = true;
    bool RepeatDisplay = false;
};

struct TCaptureSettings {
    std::array<bool, 4> Case{}; // Case_1 .. Case_4
    bool ImageCapture = false; // when missing: whether any case is on
    bool MotionCapture = false;
    QString CaptureTool; // path value, written only when not empty
    bool ActivateCaptureTool = false;
};

struct TNtpClientSettings {
    bool Enabled = false;
    QString Host;
    QString Port = QStringLiteral("123");
    int Interval = 0; // hours
    bool ForceNTP = true;
};

struct TGetEpicenterSettings {
    static const QString DefaultURL;
    static const QString DefaultUserAgent;
    QString URL = DefaultURL;
    QString UserAgent = DefaultUserAgent;
    int TwitterGetMethod = 0;
};

struct TProxySection {
    bool Enabled = false;
    QString Server;
    QString Port; // trimmed
    bool BasicAuth = false;
    QString Username;
    // The password lives in the keychain (see TProxyPasswordKeeper) and the key "Password" is
    // written empty, but only once a keychain has confirmed that it stored the password: until
    // then the file keeps it (Base64, in the owner-only settings file), so that a machine
    // without a keychain never loses it.
    QString Password;
    bool PasswordFromFile = false; // the file keeps the password: no keychain has taken it yet
};

struct TNetworkSettings {
    bool LanCheck = false;
};

// Where the version check looks for the published version and where updates are offered.
struct TUpdateSettings {
    QString VersionInfoURL = QStringLiteral("https://seismora.github.io/seismora/VersionInfo.txt");
    QString DownloadURL = QStringLiteral("https://seismora.github.io/");
};

struct TAddonToolsSettings {
    bool CourivoEnabled = false;
    QString CourivoPath; // path values
    bool ServantoEnabled = false;
    QString ServantoPath;
    bool LoopettaEnabled = false;
    QString LoopettaPath;
};

struct TPrefMapFormSettings {
    int FontColor = 0x70; // grey level 0..255, stored "$70"
    bool Antialiase = false;
    int Index = 16;
    int Left = 400;
    int Top = 200;
    QString MapFolder = QStringLiteral("$(EXEPATH)/PrefMaps"); // path value
};

struct TEstShindoFormSettings {
    int Left = -10000; // not yet placed
    int Top = -10000;
    bool AutoStart = false;
    bool CountDownEnebled = false;
};

struct TEqLogFormSettings {
    int Left = 200;
    int Top = 200;
};

struct TKMMonitorSettings {
    bool Sound = false;
    bool Popup = false;
    int PrefDetect = 50;
    int Distance = 0;
    bool ReactedByInc = true;
    int SagamiTemp = 120;
    int IncValueSpot = 10;
    int MinValueSpot = 30;
    bool BlockDetect = false;
    int MinSpotNumber = 10;
    int RebootTime = 32;
    // The neighbour rule: a prefecture reacts when stations rise together with stations
    // around them (see analysis/neighbour_rule.h).
    bool NeighbourDetect = true;
    int NeighbourInc = 20;        // steps above a station's average that make it rise
    int NeighbourPeak = 30;       // steps the strongest station of the group must have risen
    int NeighbourRadius = 40;     // km between the stations of a group
    int NeighbourSpots = 3;       // stations of a group
    int NeighbourHold = 2;        // images in a row a station must stay risen
    int NeighbourFresh = 15;      // seconds after its rise a station still counts
    int NeighbourMinReadings = 30; // readings in a station's average before it may count
};

struct TSokuhoCopySettings {
    bool Enabled = true;
    bool CopyOnLast = true;
    int Delimiter = 0;
    QString CustomDelimiter;
    bool AddTitle = true;
    bool AddSpace = false;
    bool AddComma = false;
    QString TitleLine;
    QString HoLine;
};

// Section "Place": the user's own place, chosen in the first-start window or on the page
// "現在地". Own: this place wins over the early-warning client's (settings/user_place.h).
// Longitude and latitude are degrees on the world datum as text ("139.6917"); empty when the
// user has not set a place.
struct TPlaceSettings {
    bool Own = false;
    QString Longitude;
    QString Latitude;
    QString AreaCode;
    QString AreaName;
    QString Prefecture;
    double Amplification = 1.0; // ground amplification relative to average ground, 0.1 .. 5
};

// Section "Notification": the desktop's notifications for earthquakes.
struct TNotificationSettings {
    bool Enabled = true;
};

class TSeismoraSettings {
public:
    TMainFormSettings MainForm;
    TCountDownSettings CountDown;
    TSoundSettings Sound;
    TAssociateAppSettings AssociateApp;
    TPcPopupSettings PcPopup;
    TSimulationFormSettings SimulationForm;
    TMapSettings Map1;
    TKyoshinSettings Kyoshin;
    TKyoshinAnalyzeSettings KyoshinAnalyze;
    TKyoshinTimeCtrlSettings KyoshinTimeCtrl;
    TDetailMapFormSettings DetailMapForm;
    TPowerManagementSettings PowerManagement;
    TCaptureSettings Capture;
    TNtpClientSettings NtpClient;
    TGetEpicenterSettings GetEpicenter;
    TProxySection Proxy;
    TNetworkSettings Network;
    TUpdateSettings Update;
    TAddonToolsSettings AddonTools;
    TPrefMapFormSettings PrefMapForm;
    TEstShindoFormSettings EstShindoForm;
    TEqLogFormSettings EqLogForm;
    TKMMonitorSettings KMMonitor;
    TSokuhoCopySettings SokuhoCopy;
    TPlaceSettings Place;
    TNotificationSettings Notification;

    // Whether these sections were in the file when it was read (the main window's position
    // and the first show of the display depend on it).
    bool MainFormSectionExisted = false;
    bool SoundSectionExisted = false;

    // Resets every field to its default, then reads the keys with their rules. Errors are
    // logged as "TSeismoraMainForm.ReadIni"; keys after the failing one keep their defaults.
    void Load(const TMemIniFile& ini);
    // Writes every key that is written at shutdown into ini (the Password key empty unless
    // PasswordFromFile).
    // Errors are logged as "TSeismoraMainForm.WriteIni".
    void Save(TMemIniFile& ini) const;

    // Hands the proxy settings to every HTTP request (as the "apply" button does).
    void ApplyProxy() const;

    // Where the countdown voice clips must be for the countdown to be offered.
    static QString CountDownClipFolder();
};

// Keeps the proxy password in the keychain under "Proxy/Password". At start it moves a
// password read from the settings file into the keychain, or else asks the keychain for the
// stored one and applies it to the proxy settings when the answer arrives. A password no
// keychain takes stays in the settings file (logged once). Both the settings and the secrets
// object must outlive it.
class TProxyPasswordKeeper : public QObject {
public:
    static const QString Key;
    TProxyPasswordKeeper(TSeismoraSettings& settings, TSecrets& secrets);
    void Start();
    // A new password typed by the user: kept, applied and stored.
    void SetPassword(const QString& password);

    // Called once the keychain has taken a password moved from the settings file, so the
    // owner can write the file (with the key empty) at once.
    std::function<void()> Migrated;

private:
    TSeismoraSettings& m_settings;
    TSecrets& m_secrets;
    bool m_migrating = false;
};
