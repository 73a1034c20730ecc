// The analysis window and the banner offscreen: rows, colours and the status panels over the
// real detector, and the banner's ticks.

#include "detect_fixture.h"

#include "analysis/marquee.h"
#include "analysis/widgets/kyoshin_analyze_form.h"
#include "monitor/pref_tables.h"
#include "platform/messages.h"
#include "settings/settings.h"

#include <QSpinBox>

#include <gtest/gtest.h>

using namespace detecttest;

namespace {

// Home point handed to MakePrefList below, written as raw Currency values rather than decimals;
// the prefecture list the form ranks is built around it.
const TPosReal kTokyo{Currency::FromRaw(1396917), Currency::FromRaw(356894)};

// Owns one form over the shipped stations and records everything it emits (display messages,
// banner open/close flags, sound plays) in order, so tests compare whole sequences rather than
// single flags.
struct TFormFixture {
    // The form's controls write back into this object, as the PrefDetect test checks. Being
    // declared before form, it is destroyed after the form.
    TKMMonitorSettings km;
    TKyoshinSettings fetch;
    std::vector<uint32_t> messages;
    std::vector<bool> banner;
    int sounds = 0;
    std::unique_ptr<TKyoshinAnalyzeForm> form;

    TFormFixture()
    {
        km.Sound = true;
        km.Popup = true;
        km.NeighbourDetect = false; // the prefecture rule alone: one image opens
        form = std::make_unique<TKyoshinAnalyzeForm>(km, fetch, ShippedStations(), MakePrefList(PrefPosText(), kTokyo), 35);
        // The callbacks only append or count, so a missing, doubled or reordered notification
        // shows up as a sequence mismatch.
        form->NotifyDisplay = [this](uint32_t m) { messages.push_back(m); };
        form->BannerChanged = [this](bool open) { banner.push_back(open); };
        form->PlaySound = [this] { ++sounds; };
    }
    // Nagano's first 13 stations read, all at `value` in the second given.
    void Image(int s, uint8_t value)
    {
        // Every station starts at 255, without a reading, so only the 13 Nagano stations set below
        // count toward the detector. All rows carry the same second.
        TKyoshinList list = ShippedStations();
        const std::vector<int> nagano = StationsOf(42);
        for (auto& r : list) {
            r.Scale = 255;
            r.Time = At(s);
        }
        // Needs at least 13 Nagano stations; the CLI tests assert this count for the same station
        // table.
        for (std::size_t i = 0; i < 13; ++i)
            list[std::size_t(nagano[i])].Scale = value;
        // Moves the form's clock to this second before feeding the list stamped with it.
        form->Tick(At(s));
        form->Feed(list, At(s));
    }
};

TEST(AnalyzeForm, RowsColoursAndStatusFollowTheDetector)
{
    TFormFixture f;
    EXPECT_EQ(f.form->StatusText(0), "Status: Off");
    // Forty images at 0 form the baseline: the count panel reads 40 and nothing is buffered yet.
    for (int s = 0; s < 40; ++s)
        f.Image(s, 0);
    EXPECT_EQ(f.form->StatusText(2), "Count: 40");
    EXPECT_EQ(f.form->StatusText(1), "ActBuf: 0");
    // At second 40 all 13 stations jump from 0 to 45, so 13 of 13 react (100 %). That opens an
    // episode, and Nagano's row shows 13, 13, 100 and peak 45.
    f.Image(40, 45);
    EXPECT_EQ(f.form->StatusText(0), "Status: On");
    EXPECT_EQ(f.form->TimeLabelText(), "2026/01/01\n00:00:40");
    // The reacting prefecture comes first, coloured, with its counts.
    TAnalyzePrefModel& prefs = f.form->PrefModel();
    // Every prefecture in the list has a row whether or not it reacts; only the reacting row at
    // the top gets a background colour.
    ASSERT_EQ(prefs.rowCount(), 51);
    EXPECT_EQ(prefs.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "都道府県");
    EXPECT_EQ(prefs.data(prefs.index(0, 0), Qt::DisplayRole).toString(), "県 長野県");
    EXPECT_EQ(prefs.data(prefs.index(0, 1), Qt::DisplayRole).toInt(), 13);
    EXPECT_EQ(prefs.data(prefs.index(0, 2), Qt::DisplayRole).toInt(), 13);
    EXPECT_EQ(prefs.data(prefs.index(0, 3), Qt::DisplayRole).toInt(), 100);
    EXPECT_EQ(prefs.data(prefs.index(0, 4), Qt::DisplayRole).toInt(), 45);
    EXPECT_EQ(prefs.data(prefs.index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0x86, 0x86));
    EXPECT_FALSE(prefs.data(prefs.index(1, 0), Qt::BackgroundRole).isValid());
    // Stations by increase; stations without a reading show no value.
    TAnalyzeSpotModel& spots = f.form->SpotModel();
    // The top station row is one of the 45 readings with a "+" increase; stations left at 255 sort
    // last with an empty value.
    EXPECT_EQ(spots.data(spots.index(0, 1), Qt::DisplayRole).toString(), "45");
    EXPECT_TRUE(spots.data(spots.index(0, 2), Qt::DisplayRole).toString().startsWith("+"));
    EXPECT_EQ(spots.data(spots.index(spots.rowCount() - 1, 1), Qt::DisplayRole).toString(), "");
    // Outputs: the display's smAnalyze (Popup), the banner, the sound.
    EXPECT_EQ(f.messages, std::vector<uint32_t>{SimulationMsg::AnalyzeOn});
    EXPECT_EQ(f.banner, std::vector<bool>{true});
    EXPECT_EQ(f.sounds, 1);
    ASSERT_TRUE(f.form->State().ResultList());
    EXPECT_EQ(f.form->State().ResultList()->size(), 1u);
    // Seconds 41 to 74 at 0 let the episode close, adding exactly one AnalyzeOff and one banner
    // close.
    for (int s = 41; s < 75; ++s)
        f.Image(s, 0);
    EXPECT_EQ(f.form->StatusText(0), "Status: Off");
    EXPECT_EQ(f.messages, (std::vector<uint32_t>{SimulationMsg::AnalyzeOn, SimulationMsg::AnalyzeOff}));
    EXPECT_EQ(f.banner, (std::vector<bool>{true, false}));
    EXPECT_FALSE(f.form->State().EventOpen.load());
}

TEST(AnalyzeForm, ProcessingTimeTexts)
{
    // Negative means waiting, zero shows dashes, and a positive time is printed to three decimals:
    // 0.0421 becomes "T:0.042".
    EXPECT_EQ(TKyoshinAnalyzeForm::ShowTimeText(-1), "待機中");
    EXPECT_EQ(TKyoshinAnalyzeForm::ShowTimeText(0), "---");
    EXPECT_EQ(TKyoshinAnalyzeForm::ShowTimeText(0.0421), "T:0.042");
    EXPECT_EQ(TKyoshinAnalyzeForm::ShowTimeText(1.5), "T:1.500");
}

TEST(AnalyzeForm, ControlsChangeTheRulesAtOnceAndSuspendRestarts)
{
    TFormFixture f;
    // front() takes the first spin box the form owns as the rate control. Its change reaches both
    // the settings and the engine's rules with no confirm step.
    auto* rate = f.form->findChildren<QSpinBox*>().front();
    rate->setValue(70);
    EXPECT_EQ(f.km.PrefDetect, 70);
    EXPECT_EQ(f.form->Engine().Rules().PrefDetect, 70);
    // A suspend while not monitoring leaves nothing to restart.
    f.form->KMMonitorTerminate();
    EXPECT_FALSE(f.form->Rebooting());
}

TEST(Marquee, OneItemStaysScrollsOutAndComesBack)
{
    TMarquee m(QRect(0, 0, 210, 16), QStringLiteral("地震検出"));
    QImage target(300, 100, QImage::Format_ARGB32);
    target.fill(Qt::black);
    // An empty list leaves the picture untouched.
    m.Repaint({}, target);
    EXPECT_EQ(target.pixel(5, 5), QColor(Qt::black).rgb());
    TKMPrefRec r;
    r.Name = QStringLiteral("石川県");
    r.ScaleStr = QStringLiteral("12.3 gal");
    r.Active = true;
    const TKMPrefList one{r};
    std::vector<int> offsets;
    // offsets[k] holds the offset after tick k+1. The single item stays still through tick 17,
    // scrolls from tick 18 and is back at 0 by tick 21.
    for (int tick = 1; tick <= 22; ++tick) {
        m.Repaint(one, target);
        offsets.push_back(m.CurrentOffset());
    }
    EXPECT_EQ(target.pixel(2, 2), QColor(255, 128, 0).rgb()) << "the orange tab";
    EXPECT_EQ(offsets[16], 0);                  // tick 17: still
    EXPECT_EQ(offsets[17], 1);                  // tick 18: scrolling
    EXPECT_EQ(offsets[20], 0);                  // tick 21: from the start again
    EXPECT_EQ(m.CurrentItem(), 0);

    // Three items cycle in order.
    TMarquee three(QRect(0, 0, 210, 16), QStringLiteral("地震検出"));
    TKMPrefList items{r, r, r};
    std::vector<int> seen;
    // Recording only changes of CurrentItem over 63 ticks shows each of the three items in turn,
    // then the wrap to item 0.
    for (int tick = 1; tick <= 63; ++tick) {
        three.Repaint(items, target);
        if (seen.empty() || seen.back() != three.CurrentItem())
            seen.push_back(three.CurrentItem());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
}

} // namespace
