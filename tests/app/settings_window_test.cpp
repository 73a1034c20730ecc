// The settings window: its page tree, values shown from the settings file, one table of
// control -> key cases written through "適用" and the closing sequence, the rules of the
// pages, the start-up timer, the closing sequence itself and the notification-area icon.

#include "app/page_builder.h"
#include "alert/audio.h"
#include "app/settings_pages.h"
#include "app/tray_icon.h"
#include "app_test_support.h"
#include "core/ini_file.h"
#include "platform/message_ipc.h"
#include "platform/messages.h"
#include "platform/place_message.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

// Drives TSeismoraMainForm in-process through TMainFormFixture, which gives each test its own data
// folder and settings file. Most tests create the form, look up a page by group and caption, and
// operate its widgets through FieldByLabel and ButtonByText. They then either inspect the working
// copy (EditedSettings) and the applied settings (Settings), or click "適用", call CloseProgram and
// read Seismora.ini back with WrittenFile. Separate tests cover the start-up timer, the tray menu,
// test playback on the shared player (only with SEISMORA_PULSE) and a place message posted to the
// window's caption. WrittenFile flags a failed load, but still returns the object it loaded into.
TMemIniFile WrittenFile(const TMainFormFixture& f)
{
    TMemIniFile ini;
    EXPECT_TRUE(ini.LoadFromFile(f.Data.File(QStringLiteral("Seismora.ini"))));
    return ini;
}

} // namespace

TEST(SettingsWindow, PageTreeHoldsEveryPageUnderItsGroup)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Seismoraの設定"));
    // The window opens at a fixed size.
    EXPECT_EQ(form.size(), QSize(556, 429));

    const QList<QPair<QString, QStringList>> expected = {
        {"基本設定", {"一括設定", "ポップアップ条件", "メインウィンドウ", "強震モニタ", "強震モニタ監視", "タイム管理", "ネットワーク", "現在地", "通知"}},
        {"サウンド", {"基本設定", "連動アプリ"}},
        {"ユーティリティ", {"自動起動", "NTPクライアント", "電源管理", "画面キャプチャ", "アドオン", "速報コピー", "ログ"}},
        {"アプリ情報", {"About", "更新チェック", "アプリ診断"}},
    };
    QTreeWidget* tree = form.Tree();
    // ASSERT so that a wrong group count stops the test before topLevelItem(g) is used past the
    // end.
    ASSERT_EQ(tree->topLevelItemCount(), expected.size());
    for (int g = 0; g < expected.size(); ++g) {
        QTreeWidgetItem* top = tree->topLevelItem(g);
        EXPECT_EQ(top->text(0), expected[g].first);
        // Group headings cannot be selected; only their child pages can.
        EXPECT_FALSE(top->flags() & Qt::ItemIsSelectable) << "only pages can be chosen";
        EXPECT_TRUE(top->isExpanded());
        QStringList children;
        for (int c = 0; c < top->childCount(); ++c)
            children << top->child(c)->text(0);
        EXPECT_EQ(children, expected[g].second);
        // Each caption must also resolve through Page(group, caption), the lookup the other tests
        // rely on.
        for (const QString& caption : expected[g].second)
            EXPECT_NE(form.Page(expected[g].first, caption), nullptr) << caption.toStdString();
    }
}

TEST(SettingsWindow, StoredValuesAreShownWithTheirRules)
{
    TMainFormFixture f;
    // Each value exercises a rule. MagnitudeValue=9.5 is outside the spin box range. SetFocus=0
    // must check a box whose caption says focus is not moved, so the key and the box are inverse.
    // Volume=-1130 reads back on the slider as -1000.
    f.WriteSettings("[PC Popup]\nShindoValue=3.5\nMagnitudeValue=9.5\nSetFocus=0\n"
                    "[Sound]\nVolume=-1130\n"
                    "[Kyoshin]\nKyoshinVersion=1\n"
                    "[NTP Client]\nInterval=6\n");
    TSeismoraMainForm& form = f.Create();
    QWidget* popup = form.Page("基本設定", "ポップアップ条件");
    // The spin boxes hold twice the shown number: a value of 7 is shown and written as "3.5".
    EXPECT_EQ(static_cast<QSpinBox*>(FieldByLabel(popup, "震度 以上"))->text(), "3.5");
    EXPECT_EQ(static_cast<QSpinBox*>(FieldByLabel(popup, "M 以上"))->text(), "0.0") << "out of range reads as 0";
    EXPECT_TRUE(ButtonByText(popup, "ポップアップ時にフォーカスを移動させない")->isChecked());
    EXPECT_EQ(static_cast<QSlider*>(FieldByLabel(form.Page("サウンド", "基本設定"), "音量"))->value(), -1000);
    EXPECT_EQ(static_cast<QComboBox*>(FieldByLabel(form.Page("基本設定", "強震モニタ"), "強震モニタのバージョン"))->currentText(), "バージョン3");
    QWidget* ntp = form.Page("ユーティリティ", "NTPクライアント");
    EXPECT_TRUE(ButtonByText(ntp, "以後")->isChecked());
    EXPECT_EQ(static_cast<QSpinBox*>(FieldByLabel(ntp, "間隔"))->value(), 6);
}

// One control changed on its page; after "適用" and closing, the key holds the value.
struct TControlCase {
    const char* Group;
    const char* Page;
    std::function<void(TSettingsPage*)> Change;
    const char* Section;
    const char* Key;
    QString Written;
};

// ASSERT_NE returns only from Click, so the caller's test continues after a missing button.
void Click(TSettingsPage* page, const char* caption)
{
    QAbstractButton* b = ButtonByText(page, QString::fromUtf8(caption));
    ASSERT_NE(b, nullptr) << caption;
    b->click();
}

// W is given explicitly. qobject_cast yields null when the labelled widget is another type, and
// the ASSERT catches that. if constexpr instantiates only the setter that matches W, so V can be a
// QString for QLineEdit and a number otherwise.
template <class W, class V>
void Set(TSettingsPage* page, const char* label, V value)
{
    W* w = qobject_cast<W*>(FieldByLabel(page, QString::fromUtf8(label)));
    ASSERT_NE(w, nullptr) << label;
    if constexpr (std::is_same_v<W, QLineEdit>)
        w->setText(value);
    else if constexpr (std::is_same_v<W, QComboBox>)
        w->setCurrentIndex(value);
    else
        w->setValue(value);
}

TEST(SettingsWindow, ChangedControlsAreWrittenUnderTheirKeys)
{
    // Builds a Change function for a radio button. The caption is a string literal, so the
    // captured pointer stays valid for the table's lifetime.
    const auto radio = [](const char* caption) {
        return [caption](TSettingsPage* p) {
            QRadioButton* r = ButtonByText<QRadioButton>(p, QString::fromUtf8(caption));
            ASSERT_NE(r, nullptr) << caption;
            r->click();
        };
    };
    const auto click = [](const char* caption) { return [caption](TSettingsPage* p) { Click(p, caption); }; };
    // A sound path under this folder must be written with "$(EXEPATH)" in place of the folder, as
    // the Sound_1_File case expects.
    const QString folder = testsupport::BinDir();
    // Spin values are written converted: "震度 以上" 7 gives "3.5", "M 以上" 13 gives "6.5", 0xA0 gives
    // "$A0", "再生速度" 120 gives "1.2". A server given as " proxy.test " is written trimmed.
    // KyoshinVersion combo index 1 writes "2". Page index n of the associate-app page is key
    // Sound_{n+1}.
    const TControlCase cases[] = {
        {"基本設定", "ポップアップ条件", click("PC ポップアップ"), "PC Popup", "Enabled", "0"},
        {"基本設定", "ポップアップ条件", click("ポップアップ時にフォーカスを移動させない"), "PC Popup", "SetFocus", "0"},
        {"基本設定", "ポップアップ条件", [](TSettingsPage* p) { Set<QSpinBox>(p, "震度 以上", 7); }, "PC Popup", "ShindoValue", "3.5"},
        {"基本設定", "ポップアップ条件", [](TSettingsPage* p) { Set<QSpinBox>(p, "M 以上", 13); }, "PC Popup", "MagnitudeValue", "6.5"},
        {"基本設定", "ポップアップ条件", click("都道府県マップを優先する"), "DetailMapForm", "PriorityOnSokuho", "1"},
        {"基本設定", "ポップアップ条件", click("起動時にポップアップ"), "MainForm", "PopupOnStart", "1"},
        {"基本設定", "ポップアップ条件", [](TSettingsPage* p) { Set<QSpinBox>(p, "都道府県マップの文字色", 0xA0); }, "PrefMapForm", "FontColor", "$A0"},
        {"基本設定", "メインウィンドウ", radio("S波到達から"), "SimulationForm", "HideTimeAfterSWaveEnabled", "1"},
        {"基本設定", "メインウィンドウ", radio("強震モニタ地震検知終了から"), "KyoshinAnalyze", "ShortenSokuhoProcTime", "1"},
        {"基本設定", "メインウィンドウ", [](TSettingsPage* p) { Set<QSpinBox>(p, "P/S波の到達円の透明度", 96); }, "SimulationForm", "CircleBlendValue", "96"},
        {"基本設定", "メインウィンドウ", radio("つねに表示"), "SimulationForm", "EpicenterMark", "2"},
        {"基本設定", "強震モニタ", [](TSettingsPage* p) { Set<QComboBox>(p, "強震モニタのバージョン", 1); }, "Kyoshin", "KyoshinVersion", "2"},
        {"基本設定", "強震モニタ",
         [](TSettingsPage* p) {
             // Choosing index 1 and then index 0 before "適用" must leave "3" written, so only the
             // final choice counts.
             Set<QComboBox>(p, "強震モニタのバージョン", 1);
             Set<QComboBox>(p, "強震モニタのバージョン", 0); // withdrawn: version 3 instead
         },
         "Kyoshin", "KyoshinVersion", "3"},
        {"基本設定", "強震モニタ", radio("大"), "Kyoshin", "vSpotSize", "2"},
        {"基本設定", "強震モニタ", click("強震モニタ巻き戻し機能を有効にする (再起動後に有効)"), "KyoshinTimeCtrl", "Enabled", "0"},
        {"基本設定", "強震モニタ監視", click("起動時に強震モニタ監視を開始する (再起動後に有効)"), "KyoshinAnalyze", "Enabled", "1"},
        {"基本設定", "タイム管理", click("起動時に強震モニタのタイム監視を開始する (再起動後に有効)"), "Kyoshin", "StartTimeMonitor", "0"},
        {"基本設定", "ネットワーク", [](TSettingsPage* p) { Set<QLineEdit>(p, "サーバー", QStringLiteral(" proxy.test ")); }, "Proxy", "Server", "proxy.test"},
        {"基本設定", "ネットワーク", click("起動時に自動スタートする (再起動後に有効)"), "Network", "LanCheck", "1"},
        {"サウンド", "基本設定", [](TSettingsPage* p) { Set<QSlider>(p, "音量", -2500); }, "Sound", "Volume", "-2500"},
        {"サウンド", "基本設定", [](TSettingsPage* p) { Set<QSpinBox>(p, "再生速度", 120); }, "CountDown", "Speed", "1.2"},
        {"サウンド", "基本設定", click("最終報の受信後、現在地震度が0未満でサウンドを停止"), "Sound", "SoundStopBySpotShindo", "0"},
        {"サウンド", "連動アプリ",
         [folder](TSettingsPage* p) { static_cast<TAssociateAppPage*>(p)->SoundFile(0)->setText(folder + "/data/a.wav"); },
         "Sound", "Sound_1_File", "$(EXEPATH)/data/a.wav"},
        {"サウンド", "連動アプリ",
         [](TSettingsPage* p) {
             auto* page = static_cast<TAssociateAppPage*>(p);
             // The program file is set before the level is enabled, because a level without a
             // sound or a program cannot be switched on.
             page->AppFile(3)->setText("/usr/bin/true");
             page->Enabled(3)->click();
         },
         "Sound", "Sound_4_Enabled", "1"},
        {"サウンド", "連動アプリ", [](TSettingsPage* p) { Set<QSpinBox>(p, "震度レベル 2: 現在地の予想震度", 11); }, "Sound", "Sound_3_Shindo", "5.5"},
        {"ユーティリティ", "NTPクライアント", click("以後"), "NTP Client", "Interval", "1"},
        {"ユーティリティ", "NTPクライアント", [](TSettingsPage* p) { Set<QLineEdit>(p, "サーバー", QStringLiteral("ntp.test")); }, "NTP Client", "Host", "ntp.test"},
        {"ユーティリティ", "電源管理", click("PC休止の前後で処理する"), "PowerManagement", "ProcOnHibernation", "0"},
        {"ユーティリティ", "電源管理", click("独自の電源管理を行う"), "PowerManagement", "Enabled", "1"},
        {"ユーティリティ", "画面キャプチャ", click("ケース 1 (震央名取得時)"), "Capture", "Case_1", "1"},
        {"ユーティリティ", "画面キャプチャ", click("動画キャプチャ"), "Capture", "MotionCapture", "1"},
        {"ユーティリティ", "アドオン", click("アプリを起動する"), "AddonTools", "LoopettaEnabled", "1"},
    };
    // A fresh fixture per case keeps one case's written file from being seen by the next.
    for (const TControlCase& c : cases) {
        SCOPED_TRACE(std::string(c.Page) + " -> " + c.Section + "/" + c.Key);
        TMainFormFixture f;
        TSeismoraMainForm& form = f.Create();
        TSettingsPage* page = form.Page(QString::fromUtf8(c.Group), QString::fromUtf8(c.Page));
        ASSERT_NE(page, nullptr);
        c.Change(page);
        // Any change on a page must enable the "適用" button.
        EXPECT_TRUE(form.ApplyButton()->isEnabled());
        form.ApplyButton()->click();
        // Closing writes the settings file, which is then read back.
        form.CloseProgram();
        EXPECT_EQ(WrittenFile(f).ReadString(c.Section, c.Key), c.Written);
    }
}

// Page edits go to EditedSettings only; Settings changes on Apply, after which the button is
// disabled again.
TEST(SettingsWindow, EditsStayInTheCopyUntilApplied)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    TSettingsPage* page = form.Page("ユーティリティ", "電源管理");
    Click(page, "PC休止の前後で処理する");
    EXPECT_FALSE(form.EditedSettings().PowerManagement.ProcOnHibernation);
    EXPECT_TRUE(form.Settings().PowerManagement.ProcOnHibernation) << "not yet applied";
    form.Apply();
    EXPECT_FALSE(form.Settings().PowerManagement.ProcOnHibernation);
    EXPECT_FALSE(form.ApplyButton()->isEnabled());
}

TEST(SettingsWindow, AlertLevelWithoutSoundOrProgramCannotBeSwitchedOn)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    auto* page = static_cast<TAssociateAppPage*>(form.Page("サウンド", "連動アプリ"));
    // Index 1 is level 2 (Sound_2), cleared of both its sound and its program.
    page->SoundFile(1)->clear();
    page->AppFile(1)->clear();
    ASSERT_FALSE(page->Enabled(1)->isChecked());
    page->Enabled(1)->click();
    // The click is undone, so the box stays unchecked.
    EXPECT_FALSE(page->Enabled(1)->isChecked());
    page->SoundFile(1)->setText("$(EXEPATH)/data/b.wav");
    page->Enabled(1)->click();
    EXPECT_TRUE(page->Enabled(1)->isChecked());
}

TEST(SettingsWindow, LevelTwoThresholdIsGreyUnlessAboveLevelOne)
{
    TMainFormFixture f;
    // Levels 2 and 3 share the threshold 4, so level 3 is not above level 2.
    f.WriteSettings("[Sound]\nSound_2_Shindo=4\nSound_3_Shindo=4\n");
    TSeismoraMainForm& form = f.Create();
    auto* page = static_cast<TAssociateAppPage*>(form.Page("サウンド", "連動アプリ"));
    QSpinBox* level3 = page->Level3Threshold();
    // A non-empty style sheet marks the threshold as greyed.
    EXPECT_FALSE(level3->styleSheet().isEmpty());
    // Spin value 9 is 4.5, above level 2's 4, so the grey is removed.
    level3->setValue(9);
    EXPECT_TRUE(level3->styleSheet().isEmpty());
}

TEST(SettingsWindow, AutoStartEntryIsMadeAndRemoved)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    auto* page = static_cast<TAutoStartPage*>(form.Page("ユーティリティ", "自動起動"));
    // The entry goes in the autostart folder under the fixture's config folder; it must hold an
    // "Exec=" line and vanish on removal.
    const QString entry = f.ConfigFolder() + "/autostart/" + TAutoStartPage::EntryName();
    page->AutoStartButton()->click();
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(testsupport::ReadFile(entry).contains("Exec="));
    page->RemoveButton()->click();
    EXPECT_FALSE(QFile::exists(entry));
}

TEST(SettingsWindow, OnlyWebLinksAreOpened)
{
    // OpenLink returns false for file, javascript and mailto links and for a bare path.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "/usr/bin/xterm"})
        EXPECT_FALSE(TAboutPage::OpenLink(QUrl(QString::fromUtf8(link)))) << link;
}

TEST(SettingsWindow, NoButtonIsOffAsNotBuiltOutsideTheAddonPage)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    for (TSettingsPage* page : form.Pages()) {
        // The add-on page and the estimated-intensity window ("強震モニタ") come with their
        // own features.
        static const QStringList kLater = {"アドオン", "強震モニタ"};
        // Pages are matched by objectName.
        if (kLater.contains(page->objectName()))
            continue;
        for (QPushButton* b : page->findChildren<QPushButton*>())
            EXPECT_NE(b->toolTip(), NotYetBuiltTip()) << page->objectName().toStdString() << ": " << b->text().toStdString();
    }
}

TEST(StartUp, WindowHidesAtTheFirstTickUnlessAPageWasChosen)
{
    TMainFormOptions options = TMainFormFixture::Quiet();
    // A 50 ms start-up timer keeps the wait short.
    options.StartupTimerMs = 50;
    {
        TMainFormFixture f(options);
        TSeismoraMainForm& form = f.Create();
        // Start shows both the settings window and the main display; the first tick hides the
        // settings window and stops the timer.
        form.Start();
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.MainShown());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));
        EXPECT_FALSE(form.StartupTimerActive());
    }
    {
        TMainFormFixture f(options);
        TSeismoraMainForm& form = f.Create();
        form.Start();
        // Choosing a page stops the timer, so the window stays shown.
        form.SelectPage("サウンド", "連動アプリ");
        EXPECT_FALSE(form.StartupTimerActive()) << "a chosen page keeps the window open";
        EXPECT_TRUE(form.isVisible());
    }
}

TEST(Closing, WritesTheSettingsFileOnceReadableByItsOwnerOnly)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    QSignalSpy closed(&form, &TSeismoraMainForm::Closed);
    // A second CloseProgram must not write again or emit Closed again, and the global IsClosing
    // flag stays set.
    form.CloseProgram();
    form.CloseProgram();
    EXPECT_EQ(form.SettingsWrites(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(IsClosing());
    const QFileInfo info(f.Data.File("Seismora.ini"));
    ASSERT_TRUE(info.exists());
    // Same nine-bit mask as the program test: only owner read and write may remain.
    EXPECT_EQ(info.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(WrittenFile(f).ReadString("Proxy", "Password"), "") << "the password is never written";
}

TEST(Tray, HintMenuAndBalloon)
{
    TTrayIcon tray;
    tray.SetBaseHint("Seismora");
    tray.ChangeHint("最終報");
    // The tip is the base hint and the latest text joined by CR LF.
    EXPECT_EQ(tray.Hint(), "Seismora\r\n最終報");
    tray.ChangeHint(QString());
    EXPECT_EQ(tray.Hint(), "Seismora\r\n最終報") << "an empty text leaves the tip";
    QStringList items;
    // Separators are skipped, so only captions are compared.
    for (QAction* a : tray.Menu()->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, (QStringList{"メイン画面", "強震モニタ タイムスライダ", "設定", "速報ログ", "更新チェック", "終了"}));
    QSignalSpy quit(&tray, &TTrayIcon::Quit);
    // The last action ("終了") emits Quit once.
    tray.Menu()->actions().last()->trigger();
    EXPECT_EQ(quit.count(), 1);
}

TEST(SettingsWindow, TestPlayRunsOnTheSharedPlayerAndCanBeStopped)
{
    // Skips unless a PulseAudio null sink is set up.
    if (qEnvironmentVariableIsEmpty("SEISMORA_PULSE"))
        GTEST_SKIP() << "needs the PulseAudio null sink (run under scripts/with-services)";
    TMainFormOptions options = TMainFormFixture::Quiet();
    options.UseSound = true;
    TMainFormFixture f(options);
    TSeismoraMainForm& form = f.Create();
    auto* page = static_cast<TAssociateAppPage*>(form.Page("サウンド", "連動アプリ"));
    QPushButton* play = ButtonByText<QPushButton>(page, "再生");
    QPushButton* stop = ButtonByText<QPushButton>(page, "停止");
    ASSERT_TRUE(play && stop);
    ASSERT_TRUE(play->isEnabled());
    // Stop is enabled only while the player reports it is playing.
    EXPECT_FALSE(stop->isEnabled());
    play->click(); // the level's shipped alert sound
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop->isEnabled(); }, 10000)) << "the player did not report playing";
    stop->click();
    EXPECT_FALSE(stop->isEnabled());
    // The form's shared player must go idle after stop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Audio()->IsPlaying(); }, 10000)) << "the sound goes on";
}

// The location helper's "Seismoraに設定": the place arrives as one message to the window's
// caption, is checked, and becomes the user's own place; a point outside Japan or a message
// out of range changes nothing.
TEST(SettingsWindow, ThePlaceFromTheLocationHelperIsCheckedAndAdopted)
{
    QTemporaryDir runtime;
    // The runtime folder is replaced before the form is created and restored when the test ends.
    testsupport::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    ASSERT_TRUE(FindWindow(Captions::Seismora));

    // EncodePlaceMessage returns an optional pair of message parameters. ASSERTs inside the lambda
    // return only from the lambda.
    const auto send = [](const TPlaceMessage& place) {
        const auto params = EncodePlaceMessage(place);
        ASSERT_TRUE(params);
        ASSERT_TRUE(PostMessage(Captions::Seismora, MainFormMsg::SetUserPlace, params->first, params->second));
    };
    // Three messages in order, and only the third is valid. The wait ends once Place.Own is set,
    // and the values checked must all be the third's.
    send({35.0, 170.0, 350, 1.6}); // the Pacific, far from every area
    PostMessage(Captions::Seismora, MainFormMsg::SetUserPlace, int64_t(500) * 1000000, 0); // longitude 500
    send({35.6940, 139.7536, 350, 1.6}); // Chiyoda, Tokyo
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Settings().Place.Own; }, 5000));
    const TPlaceSettings& p = form.Settings().Place;
    // Coordinates are stored as text with six decimals: 35.6940 becomes "35.694000".
    EXPECT_EQ(p.Latitude, "35.694000");
    EXPECT_EQ(p.Longitude, "139.753600");
    EXPECT_EQ(p.AreaCode, "350");
    EXPECT_EQ(p.Prefecture, QString::fromUtf8("東京都"));
    EXPECT_DOUBLE_EQ(p.Amplification, 0.8);
}
