// The settings file: stored values through Load and Save, with their corrections and rules.

#include "settings/settings.h"
#include "core/globals.h"
#include "platform/proxy_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Sets the program folder for one test and puts the previous one back.
class ScopedProgramFolder {
public:
    // Saves the current program folder before replacing it, so the destructor can restore it even
    // when an ASSERT ends the test early; later tests that expand $(EXEPATH) or look for the
    // count-down clip folder would otherwise see this test's folder.
    explicit ScopedProgramFolder(const QString& folder) : m_previous(ProgramFolder()) { SetProgramFolder(folder); }
    ~ScopedProgramFolder() { SetProgramFolder(m_previous); }

private:
    QString m_previous;
};

// Loads the bytes into a fresh settings object and saves it back into the same ini, so keys the
// settings never touch stay as stored while known keys are overwritten with their corrected text;
// when loaded is given, the object as it stood after Save is copied out so parsed fields can be
// checked too.
TMemIniFile RoundTrip(const QByteArray& stored, TSeismoraSettings* loaded = nullptr)
{
    TMemIniFile ini;
    ini.LoadFromBytes(stored);
    TSeismoraSettings s;
    s.Load(ini);
    // Saving into the ini that was read, not a new one, is what lets unknown sections and
    // read-only keys such as LoopCount come back unchanged.
    s.Save(ini);
    if (loaded)
        *loaded = s;
    return ini;
}

} // namespace

// Each case builds a one-section file, round-trips it and compares one key's written text, so a
// single table covers clamping, rounding and defaulting for every kind of stored value.
TEST(Settings, StoredValuesAreWrittenBackCorrected)
{
    // A null written both leaves the key out of the input file and requires it to be absent after
    // Save, so stored is ignored in that case.
    struct Case {
        const char* section;
        const char* key;
        const char* stored;
        const char* written; // nullptr: the key is not written
    };
    // Example: Volume -1130 moves toward zero to the next multiple of 250, giving -1000, and -4999
    // gives -4750; ShindoValue 3.7 drops to the half step 3.5, while 9 is out of range and falls
    // back to the default 4.
    const Case cases[] = {
        // Half steps: out of range reads as the default, else truncated to 0.5.
        {"PC Popup", "ShindoValue", "3.5", "3.5"},
        {"PC Popup", "ShindoValue", "9", "4"},
        {"PC Popup", "ShindoValue", "3.7", "3.5"},
        {"PC Popup", "ShindoValue", "-1", "4"},
        {"PC Popup", "ShindoValue", "x", "4"},
        {"PC Popup", "MagnitudeValue", "9", "9"},
        {"PC Popup", "MagnitudeValue", "9.5", "0"},
        {"PC Popup", "MagnitudeValue", "5.5", "5.5"},
        {"Sound", "Sound_2_Shindo", "7", "7"},
        {"Sound", "Sound_3_Shindo", "7.5", "0"},
        // Volume: below -5000 is -5000, else toward zero to a multiple of 250.
        {"Sound", "Volume", "-1130", "-1000"},
        {"Sound", "Volume", "-6000", "-5000"},
        {"Sound", "Volume", "-4999", "-4750"},
        {"Sound", "Volume", "-250", "-250"},
        {"Sound", "Volume", "300", "0"},
        {"Sound", "OutputDevice", "Speakers (USB)", "Speakers (USB)"},
        {"Kyoshin", "KyoshinVersion", "1", "3"},
        {"Kyoshin", "KyoshinVersion", "2", "2"},
        {"Kyoshin", "KyoshinVersion", "4", "3"},
        {"Kyoshin", "TypeA", "4", "0"},
        {"Kyoshin", "TypeA", "17", "0"},
        {"Kyoshin", "TypeA", "16", "16"},
        {"Kyoshin", "TypeA", "-1", "0"},
        {"Kyoshin", "SafetyDelay", "9", "20"},
        {"Kyoshin", "SafetyDelay", "10", "10"},
        {"Kyoshin", "LargePoint", "0", "10"},
        {"Kyoshin", "LargePoint", "95", "90"},
        {"Kyoshin", "vSpotSize", "1", "1"},
        {"Kyoshin", "vSpotSize", "7", "2"},
        {"Kyoshin", "vSpotSize", "-1", "2"},
        {"Kyoshin", "TimeOut", "$FA0", "4000"},
        {"Kyoshin", "LoopCount", "12", "12"}, // read only: left as stored
        {"Kyoshin", "LoopCount", "junk", "junk"},
        {"SimulationForm", "HideTimeAfterSWave", "10", "30"},
        {"SimulationForm", "HideTimeAfterSokuho", "45", "45"},
        {"SimulationForm", "HideTimeAfterKMonitor", "10", "10"},
        {"SimulationForm", "SnapBuffer", "5", "10"},
        {"SimulationForm", "SnapBuffer", "60", "50"},
        {"SimulationForm", "CircleBlendValue", "200", "127"},
        {"SimulationForm", "Map", "3", "0"},
        {"SimulationForm", "Map", "2", "2"},
        {"SimulationForm", "EpicenterMark", "5", "1"},
        {"SimulationForm", "Left", "abc", "0"},
        {"SimulationForm", "KyoshinInSikuho", "2", "1"},
        {"SimulationForm", "KyoshinInSikuho", "True", "1"}, // not a number: the default
        {"CountDown", "Type", "2", "0"},
        {"CountDown", "Type", "1", "1"},
        {"CountDown", "Speed", "0.9", "1"},
        {"CountDown", "Speed", "1.3", "1"},
        {"CountDown", "Speed", "1.15", "1.15"},
        {"CountDown", "Speed", "1.2", "1.2"},
        {"CountDown", "MuteValue", "-5", "-5"},
        {"PrefMapForm", "FontColor", "$FF", "$FF"},
        {"PrefMapForm", "FontColor", "255", "$FF"},
        {"PrefMapForm", "FontColor", "$7", "$07"},
        {"PrefMapForm", "FontColor", "$1234", "$70"},
        {"PrefMapForm", "FontColor", "256", "$70"},
        {"PrefMapForm", "FontColor", "zz", "$70"},
        {"GetEpicenter", "URL", "https://mobile.example/x", "https://twitter.com/eewbot"},
        {"GetEpicenter", "URL", "https://example.jp/eew", "https://example.jp/eew"},
        {"GetEpicenter", "UserAgent", "Mozilla/5.0 (Linux; Android 9)", "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"},
        {"Proxy", "Port", " 8080 ", "8080"},
        // Not numbers: "nan" would switch the pop-up rule off, "inf" pass every threshold.
        {"PC Popup", "ShindoValue", "nan", "4"},
        {"PC Popup", "ShindoValue", "inf", "4"},
        // Every floating-point key, even one written only when missing.
        {"CountDown", "Speed", "nan", "1.1"},
        {"CountDown", "Speed", "-inf", "1.1"},
        {"Map 1", "Zoom", "inf", "24.6"},
        {"Map 1", "X_Center", "nan", "135.6"},
        {"Map 1", "Start_Y1", "-inf", "32.5"},
        {"Map 1", "Start_Y1", "30", "30"},
        {"Proxy", "Password", "", ""},
        {"Proxy", "Password", "cGFzcw==", "cGFzcw=="}, // kept until a keychain takes it
        {"NTP Client", "Port", "abc", "abc"},
        {"KyoshinTimeCtrl", "MinKMTimelag", "2.5", "2.5"},
        {"MainForm", "DebugMode", "7", "7"},
        // Missing and not written: empty values written only when set, read-only keys.
        {"Capture", "CaptureTool", "", nullptr},
        {"Sound", "OutputDevice", "", nullptr},
        {"MainForm", "DebugMode", "", nullptr},
        {"Kyoshin", "MaxSpotError", "", nullptr},
    };
    for (const Case& c : cases) {
        // Many cases share a key, so each failure is labelled with section, key and stored value
        // to tell them apart.
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.stored);
        // The section header is written even for null-written cases, so those check a present but
        // empty section.
        QByteArray file = QByteArray("[") + c.section + "]\n";
        if (c.written)
            file += QByteArray(c.key) + "=" + c.stored + "\n";
        const TMemIniFile ini = RoundTrip(file);
        // ValueExists is used for null-written cases because ReadString with a default cannot tell
        // an absent key from one written empty.
        if (c.written)
            EXPECT_EQ(ini.ReadString(c.section, c.key, "<missing>").toStdString(), c.written);
        else
            EXPECT_FALSE(ini.ValueExists(c.section, c.key));
    }
}

TEST(Settings, SpecialRulesBetweenKeys)
{
    // One settings object is reused; each RoundTrip overwrites it with the result for that input.
    TSeismoraSettings s;
    // Hide timing: three radio buttons, the last one set wins, none set means the final report.
    struct Timing {
        const char* stored;
        THideTiming timing;
    };
    // Rows two and three differ only in whether HideTimeAfterSokuhoEnabled=0 is stored, and that
    // alone turns AfterKMonitor back into AfterSokuho; row five clears the only switch given and
    // still yields AfterSokuho.
    const Timing timings[] = {
        {"", THideTiming::AfterSokuho},
        {"[KyoshinAnalyze]\nShortenSokuhoProcTime=1\n[SimulationForm]\nHideTimeAfterSokuhoEnabled=0\n", THideTiming::AfterKMonitor},
        {"[KyoshinAnalyze]\nShortenSokuhoProcTime=1\n", THideTiming::AfterSokuho},
        {"[SimulationForm]\nHideTimeAfterSWaveEnabled=1\nHideTimeAfterSokuhoEnabled=0\n", THideTiming::AfterSWave},
        {"[SimulationForm]\nHideTimeAfterSokuhoEnabled=0\n", THideTiming::AfterSokuho},
    };
    for (const Timing& t : timings) {
        SCOPED_TRACE(t.stored);
        const TMemIniFile ini = RoundTrip(t.stored, &s);
        EXPECT_EQ(s.SimulationForm.HideTiming, t.timing);
        // After Save exactly the switch matching the chosen timing is true and the other two are
        // false, so the three stored buttons stay mutually exclusive whatever mix was read.
        EXPECT_EQ(ini.ReadBool("KyoshinAnalyze", "ShortenSokuhoProcTime", false), t.timing == THideTiming::AfterKMonitor);
        EXPECT_EQ(ini.ReadBool("SimulationForm", "HideTimeAfterSWaveEnabled", false), t.timing == THideTiming::AfterSWave);
        EXPECT_EQ(ini.ReadBool("SimulationForm", "HideTimeAfterSokuhoEnabled", false), t.timing == THideTiming::AfterSokuho);
    }

    // ImageCapture, when missing, follows the four cases.
    EXPECT_EQ(RoundTrip("[Capture]\nCase_3=1\n").ReadString("Capture", "ImageCapture"), "1");
    EXPECT_EQ(RoundTrip("[Capture]\nCase_3=0\n").ReadString("Capture", "ImageCapture"), "0");
    EXPECT_EQ(RoundTrip("[Capture]\nCase_3=1\nImageCapture=0\n").ReadString("Capture", "ImageCapture"), "0");

    // Copies of the add-on switches for the add-ons themselves.
    const TMemIniFile addons = RoundTrip("[AddonTools]\nServantoEnabled=1\nCourivoEnabled=0\n");
    EXPECT_EQ(addons.ReadString("MainForm", "TwitterEnabled"), "1");
    EXPECT_EQ(addons.ReadString("MainForm", "MailerEnabled"), "0");

    // The map calibration is written only when missing; a stored one stays as it is.
    const TMemIniFile map = RoundTrip("[Map 1]\nZoom=30.00\n");
    EXPECT_EQ(map.ReadString("Map 1", "Zoom"), "30.00");
    EXPECT_EQ(map.ReadString("Map 1", "X_Center"), "135.6");

    // The main window's position and the display's first show depend on whether the sections
    // existed.
    RoundTrip("[MainForm]\nLeft=12\n", &s);
    EXPECT_TRUE(s.MainFormSectionExisted);
    EXPECT_FALSE(s.SoundSectionExisted);
    EXPECT_EQ(s.MainForm.Left, 12);

    // SetFocus is kept as stored; the option shown is its inverse.
    RoundTrip("[PC Popup]\nSetFocus=0\n", &s);
    EXPECT_FALSE(s.PcPopup.SetFocus);
}

TEST(Settings, CountDownNeedsTheVoiceClips)
{
    QTemporaryDir program;
    ScopedProgramFolder folder(program.path());
    TSeismoraSettings s;
    // The temporary program folder holds no clip folder yet, so the stored Enabled=1 is written
    // back as 0.
    EXPECT_EQ(RoundTrip("[CountDown]\nEnabled=1\n", &s).ReadString("CountDown", "Enabled"), "0");
    // Creating the clip folder makes the same input keep Enabled=1, so the check reads the disk
    // during the round trip.
    ASSERT_TRUE(QDir().mkpath(TSeismoraSettings::CountDownClipFolder()));
    EXPECT_EQ(RoundTrip("[CountDown]\nEnabled=1\n", &s).ReadString("CountDown", "Enabled"), "1");
    // The clip folder is derived from the program folder, which is why ScopedProgramFolder must be
    // set before it is created.
    EXPECT_TRUE(TSeismoraSettings::CountDownClipFolder().startsWith(program.path()));
}

TEST(Settings, PathsUseTheProgramFolderToken)
{
    ScopedProgramFolder folder("/opt/seismora");
    // Sound_1_File is trimmed and its /opt/seismora prefix becomes $(EXEPATH); /OPT/seismora does
    // not match because the prefix comparison is case-sensitive; a value already holding the token
    // is left as it is.
    const TMemIniFile ini = RoundTrip("[Sound]\n"
                                      "Sound_1_File=  /opt/seismora/Sounds/popup.wav  \n"
                                      "Sound_2_File=/home/u/alarm.wav\n"
                                      "Sound_3_File=/OPT/seismora/x.wav\n"
                                      "Sound_4_File=$(EXEPATH)/Sounds/a.wav\n"
                                      "[AddonTools]\nLoopettaPath=/opt/seismora/loopetta\n"
                                      "[Capture]\nCaptureTool=/opt/seismora/tool\n");
    EXPECT_EQ(ini.ReadString("Sound", "Sound_1_File"), "$(EXEPATH)/Sounds/popup.wav");
    EXPECT_EQ(ini.ReadString("Sound", "Sound_2_File"), "/home/u/alarm.wav");
    EXPECT_EQ(ini.ReadString("Sound", "Sound_3_File"), "/OPT/seismora/x.wav"); // case-sensitive
    EXPECT_EQ(ini.ReadString("Sound", "Sound_4_File"), "$(EXEPATH)/Sounds/a.wav");
    EXPECT_EQ(ini.ReadString("AddonTools", "LoopettaPath"), "$(EXEPATH)/loopetta");
    EXPECT_EQ(ini.ReadString("Capture", "CaptureTool"), "$(EXEPATH)/tool");
    // MapFolder is absent from the input, yet its default is written, and that default is also
    // stored through the token.
    EXPECT_EQ(ini.ReadString("PrefMapForm", "MapFolder"), "$(EXEPATH)/PrefMaps");
    // A missing App_1_File is written as an empty value rather than left out, hence the <missing>
    // default is not expected back.
    EXPECT_EQ(ini.ReadString("AssociateApp", "App_1_File", "<missing>"), "");

    // ExpandPath trims the surrounding spaces before replacing the token with the program folder,
    // and StorePath is its inverse for paths under that folder.
    EXPECT_EQ(ExpandPath(" $(EXEPATH)/Sounds/a.wav "), "/opt/seismora/Sounds/a.wav");
    EXPECT_EQ(ExpandPath("/home/u/a.wav"), "/home/u/a.wav");
    EXPECT_EQ(StorePath("/opt/seismora/PrefMaps"), "$(EXEPATH)/PrefMaps");
}

TEST(Settings, UnknownSectionsAndKeysSurvive)
{
    // An unknown section, an unknown key inside a known section and a DetailMapForm entry must all
    // survive the round trip.
    const QByteArray stored = "[Custom]\nFoo=bar baz\n[MainForm]\nZzz=1\nPopupOnStart=1\n[DetailMapForm]\nReg000=139.7,35.6,Home\n";
    const TMemIniFile ini = RoundTrip(stored);
    const QStringList sections = ini.ReadSections();
    ASSERT_GE(sections.size(), 3);
    // Save appends the sections it writes by itself, so only the leading three, in their stored
    // order, are compared.
    EXPECT_EQ(sections.mid(0, 3), QStringList({"Custom", "MainForm", "DetailMapForm"}));
    EXPECT_EQ(ini.ReadString("Custom", "Foo"), "bar baz");
    EXPECT_EQ(ini.ReadSection("MainForm").mid(0, 2), QStringList({"Zzz", "PopupOnStart"}));
    EXPECT_EQ(ini.ReadString("DetailMapForm", "Reg000"), "139.7,35.6,Home");
}

TEST(Settings, EmptyFileGetsEveryDefault)
{
    // The expected file lists every section and key that is written at shutdown, with its
    // default; read-only keys (DebugMode, dpi, LoopCount...) are absent.
    ScopedProgramFolder folder("/nonexistent/program");
    // Compares byte for byte with a fixture, so adding, renaming or reordering any written key, or
    // changing a default, also means updating settings/defaults.ini; a nonexistent program folder
    // keeps the output independent of the test machine.
    EXPECT_EQ(RoundTrip("").ToBytes().toStdString(), ReadFile(FixturePath("settings/defaults.ini")).toStdString());
}

TEST(Settings, ProxyPasswordStaysInTheFileUntilAKeychainTakesIt)
{
    TSeismoraSettings s;
    // Port is stored with a leading space and must still parse to 3128.
    const TMemIniFile ini = RoundTrip("[Proxy]\nEnabled=1\nServer=proxy.local\nPort= 3128\nBasicAuth=1\nUsername=u\nPassword=cGFzcw==\n", &s);
    EXPECT_EQ(ini.ReadString("Proxy", "Password", "<missing>"), "cGFzcw==");
    // Load decodes the Base64 file text into Password, while the file copy stays encoded and
    // PasswordFromFile records where the password came from.
    EXPECT_EQ(s.Proxy.Password, "pass");
    EXPECT_TRUE(s.Proxy.PasswordFromFile);

    // ApplyProxy copies the loaded proxy fields into the process-wide proxy settings read back by
    // ProxySettings.
    s.ApplyProxy();
    const TProxySettings p = ProxySettings();
    EXPECT_TRUE(p.Enabled);
    EXPECT_EQ(p.Server, "proxy.local");
    EXPECT_EQ(p.Port, 3128);
    EXPECT_TRUE(p.BasicAuth);
    EXPECT_EQ(p.Username, "u");
    EXPECT_EQ(p.Password, "pass");
    // Resets the process-wide proxy settings so later tests do not inherit this test's proxy.
    SetProxySettings({});

    // Once the keychain has it, the key is written empty.
    s.Proxy.PasswordFromFile = false;
    TMemIniFile moved;
    s.Save(moved);
    EXPECT_EQ(moved.ReadString("Proxy", "Password", "<missing>"), "");

    // Not Base64: dropped rather than taken as a password.
    RoundTrip("[Proxy]\nPassword=p@ss!\n", &s);
    EXPECT_TRUE(s.Proxy.Password.isEmpty());
    EXPECT_FALSE(s.Proxy.PasswordFromFile);
}

TEST(Settings, SettingsFileIsOwnerOnly)
{
    ScopedDataFolder data;
    EXPECT_EQ(SettingsFilePath(), data.File("Seismora.ini"));
    // The scoped data folder starts empty, so opening the settings file yields no sections.
    TMemIniFile ini = OpenSettingsFile();
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    TSeismoraSettings s;
    s.Load(ini);
    ASSERT_TRUE(WriteSettingsFile(s, ini));
    // Masking with 0xF0FF keeps Qt's owner, group and other bits and drops the user bits, so this
    // demands owner read and write only, with no owner execute and nothing for group or others.
    EXPECT_EQ(QFile::permissions(SettingsFilePath()) & 0xF0FF, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(OpenSettingsFile().ReadString("PC Popup", "ShindoValue"), "4");

    // A file in a folder that does not exist makes WriteSettingsFile report false.
    ini.SetFileName(data.File("no/such/folder/Seismora.ini"));
    EXPECT_FALSE(WriteSettingsFile(s, ini));
}
