// "一括設定": each preset's effect on the controls of the other pages.
#include "app/app_test_support.h"
#include "app/settings_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

// A check box on a page: its state after each preset (1 on, 0 off, -1 as before).
struct TRow {
    // Group and Page are the two names that form.Page takes to find a settings page, and Caption
    // is the check box text that ButtonByText matches on that page.
    const char* Group;
    const char* Page;
    const char* Caption;
    // Indexed by the preset column the test computes, not by the preset number, so the fourth
    // entry is also what is expected when no box is ticked.
    int After[4];
};

// Example row: "ポップアップ時に拡大表示画面を表示する" has {0, 0, -1, 1}, so presets 0 and 1 untick it, preset 2
// keeps the state loaded from kBefore, and preset 3 ticks it.
const TRow kRows[] = {
    {"基本設定", "ポップアップ条件", "マグニチュード", {0, 0, -1, -1}},
    {"基本設定", "ポップアップ条件", "現在地の予想震度", {1, 1, -1, -1}},
    {"基本設定", "ポップアップ条件", "サウンドを再生しない", {0, 0, -1, -1}},
    {"基本設定", "ポップアップ条件", "ポップアップ時に拡大表示画面を表示する", {0, 0, -1, 1}},
    {"基本設定", "ポップアップ条件", "ポップアップ時にタイムスライダを表示する", {0, 1, -1, 1}},
    {"基本設定", "ポップアップ条件", "微小地震検出で拡大表示画面の中心座標を調整する", {0, 1, 1, 1}},
    {"基本設定", "メインウィンドウ", "気象庁震度階級を使用する", {0, 0, -1, -1}},
    {"基本設定", "メインウィンドウ", "独自の震央名変換機能を使用にする(再起動後に有効)", {1, 1, 1, 1}},
    {"基本設定", "強震モニタ", "強震観測点拡大表示", {0, 1, -1, -1}},
    {"基本設定", "強震モニタ", "新強震モニタからEEW情報を取得する", {0, 1, 1, 1}},
    {"基本設定", "強震モニタ監視", "起動時に強震モニタ監視を開始する (再起動後に有効)", {0, 1, 1, 1}},
    {"基本設定", "ネットワーク", "Proxy を使用する", {0, 0, -1, -1}},
    {"基本設定", "ネットワーク", "起動時に自動スタートする (再起動後に有効)", {0, 1, -1, -1}},
    {"ユーティリティ", "NTPクライアント", "簡易NTPを利用しないときは内部NTPを使用する", {0, 1, -1, -1}},
    {"ユーティリティ", "電源管理", "独自の電源管理を行う", {0, 0, -1, -1}},
    {"ユーティリティ", "画面キャプチャ", "動画キャプチャ", {0, 0, -1, -1}},
    {"ユーティリティ", "アドオン", "速報受信時にメール送信する", {0, 0, 1, -1}},
    {"ユーティリティ", "アドオン", "速報受信時にTwitter自動投稿する", {0, 0, -1, 1}},
};

// Before: every row the other way round from the presets that set it.
const QByteArray kBefore = "[PC Popup]\nMagnitude=1\nShindo=0\nNoPopupNoSound=1\n"
                           "[DetailMapForm]\nPopupOnMainPopup=1\nCenterByKMM=0\n"
                           "[KyoshinTimeCtrl]\nPopupOnMainPopup=0\n"
                           "[SimulationForm]\nShindoKaikyu=1\n[MainForm]\nECCnv=0\n"
                           "[Kyoshin]\nDrawLargePoint=1\nEEWInfo=0\n[KyoshinAnalyze]\nShortenSokuhoProcTime=0\n"
                           "[Proxy]\nEnabled=1\n[Network]\nLanCheck=1\n[NTP Client]\nForceNTP=0\n"
                           "[PowerManagement]\nEnabled=1\n[Capture]\nMotionCapture=1\n"
                           "[AddonTools]\nCourivoEnabled=0\nServantoEnabled=1\n";

// A missing page or box is recorded as a non-fatal failure and read as unchecked, so the loop
// still checks every other row.
bool Checked(TSeismoraMainForm& form, const TRow& r)
{
    TSettingsPage* page = form.Page(QString::fromUtf8(r.Group), QString::fromUtf8(r.Page));
    auto* box = page ? ButtonByText<QCheckBox>(page, QString::fromUtf8(r.Caption)) : nullptr;
    if (!box)
        ADD_FAILURE() << "no box " << r.Caption;
    return box && box->isChecked();
}

} // namespace

TEST(EasySetup, EachPresetSetsItsControlsAndLeavesTheOthers)
{
    // Each pass builds a fresh fixture from kBefore, so one preset's effect cannot leak into the
    // next.
    for (int preset = 0; preset < 5; ++preset) { // 4: no box ticked
        SCOPED_TRACE(preset);
        TMainFormFixture f;
        f.WriteSettings(kBefore);
        TSeismoraMainForm& form = f.Create();
        // Read after Create and before Apply, so a -1 entry is compared with the state loaded from
        // kBefore.
        std::vector<bool> before;
        for (const TRow& r : kRows)
            before.push_back(Checked(form, r));
        auto* page = static_cast<TEasySetupPage*>(form.Page("基本設定", "一括設定"));
        if (preset < 4)
            page->PresetBox(preset)->click();
        ButtonByText<QPushButton>(page, "適用")->click();

        // Example: with preset 4 nothing is clicked, so the "速報受信時にTwitter自動投稿する" row is expected
        // ticked, as for preset 3.
        const int column = preset < 4 ? preset : 3; // nothing ticked: the Twitter preset
        for (size_t i = 0; i < std::size(kRows); ++i) {
            const int want = kRows[i].After[column];
            // A -1 entry must equal the state read before; a 0 or 1 entry must equal that fixed
            // state.
            EXPECT_EQ(Checked(form, kRows[i]), want < 0 ? bool(before[i]) : want == 1) << kRows[i].Caption;
        }
        auto* notice = form.findChild<QMessageBox*>("RestartNotice");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(), QStringLiteral("Seismoraを再起動してください"));
        // Applying a preset writes no settings yet; the file is written only when the program
        // closes, which is checked below.
        EXPECT_EQ(form.SettingsWrites(), 0);
        // Only the column 2 preset fills the add-on's file field.
        if (column == 2)
            EXPECT_EQ(static_cast<QLineEdit*>(FieldByLabel(form.Page("ユーティリティ", "アドオン"), "ファイル"))->text(), "$(EXEPATH)/courivo");
        // Presets 0 and 1 also set the intensity threshold spin box to 6.
        if (column <= 1)
            EXPECT_EQ(static_cast<QSpinBox*>(FieldByLabel(form.Page("基本設定", "ポップアップ条件"), "震度 以上"))->value(), 6);
        // Stored at shutdown.
        form.CloseProgram();
        // If the file cannot be opened, readAll returns an empty array and the check below fails.
        const QByteArray written = [&] {
            QFile file(f.Data.File("Seismora.ini"));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        // ECCnv is 1 in every column and 0 in kBefore, so finding ECCnv=1 shows that the applied
        // state reached the file at shutdown.
        EXPECT_TRUE(written.contains("ECCnv=1"));
    }
}

// The preset boxes act as a group that allows no box at all: ticking box 2 unticks box 1, and
// clicking box 2 again leaves all four unticked.
TEST(EasySetup, TickingOneBoxUnticksTheOthers)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    auto* page = static_cast<TEasySetupPage*>(form.Page("基本設定", "一括設定"));
    page->PresetBox(1)->click();
    page->PresetBox(2)->click();
    EXPECT_FALSE(page->PresetBox(1)->isChecked());
    EXPECT_TRUE(page->PresetBox(2)->isChecked());
    page->PresetBox(2)->click();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(page->PresetBox(i)->isChecked());
}

// Ticking the box alone creates no power manager; only 今すぐ適用 creates it, and applying again with
// the box unticked drops it.
TEST(PowerPage, ApplyNowStartsAndDropsThePowerManager)
{
    TMainFormFixture f;
    TSeismoraMainForm& form = f.Create();
    TSettingsPage* page = form.Page("ユーティリティ", "電源管理");
    ButtonByText<QCheckBox>(page, "独自の電源管理を行う")->setChecked(true);
    EXPECT_EQ(form.PowerManager(), nullptr);
    ButtonByText<QPushButton>(page, "今すぐ適用")->click();
    EXPECT_NE(form.PowerManager(), nullptr);
    EXPECT_TRUE(form.Settings().PowerManagement.Enabled);
    ButtonByText<QCheckBox>(page, "独自の電源管理を行う")->setChecked(false);
    ButtonByText<QPushButton>(page, "今すぐ適用")->click();
    EXPECT_EQ(form.PowerManager(), nullptr);
}

// With a [Sound] section in the settings, the notice shows and Dummy.txt is removed; without one,
// the notice stays hidden and the file stays.
TEST(SoundNotice, ShownOnceWhenTheSoundsChangedAndTheFileGoes)
{
    const QString dummy = testsupport::BinDir() + "/data/Sounds/Dummy.txt";
    QDir().mkpath(QFileInfo(dummy).path());
    // Removes the dummy file when the test ends, whatever the loop left behind.
    struct TRemove {
        QString Path;
        ~TRemove() { QFile::remove(Path); }
    } cleanup{dummy};
    for (bool soundSection : {false, true}) {
        // The temporary QFile creates an empty file and closes it at the end of the statement.
        QFile(dummy).open(QIODevice::WriteOnly);
        TMainFormFixture f;
        f.WriteSettings(soundSection ? "[Sound]\nVolume=-1000\n" : "[MainForm]\nSelfMode=0\n");
        TSeismoraMainForm& form = f.Create();
        auto* page = static_cast<TSoundPage*>(form.Page("サウンド", "基本設定"));
        form.ShowSoundNotice();
        EXPECT_EQ(page->Notice()->isVisibleTo(page), soundSection);
        EXPECT_EQ(QFile::exists(dummy), !soundSection);
        if (soundSection) {
            page->ShowNotice(false);
            QFile(dummy).open(QIODevice::WriteOnly);
            // The file is recreated first, so a second notice could only come from the call
            // itself.
            form.ShowSoundNotice(); // once only
            EXPECT_FALSE(page->Notice()->isVisibleTo(page));
        }
    }
}
