// Choosing a place: typed, by prefecture and municipality, and by clicking on the map.

#include "app/place_editor.h"
#include "core/globals.h"
#include "test_support.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class PlaceEditorTest : public ::testing::Test {
protected:
    // Every test first points the program folder at the test binaries' folder, before any editor
    // or map dialog is built there.
    void SetUp() override { SetProgramFolder(testsupport::BinDir()); }
};
} // namespace

TEST_F(PlaceEditorTest, TypedCoordinatesFindTheAreaAndAPointAbroadIsRefused)
{
    TPlaceEditor editor;
    QSignalSpy changed(&editor, &TPlaceEditor::Changed);
    editor.LonEdit()->setText(QStringLiteral("141.35"));
    editor.LatEdit()->setText(QStringLiteral("43.06"));
    // The typed point goes in through the Set button here; the refused points below call
    // TakeTypedPoint directly, which returns false when it refuses.
    QTest::mouseClick(editor.SetButton(), Qt::LeftButton);
    ASSERT_TRUE(editor.Place());
    EXPECT_EQ(editor.Place()->AreaCode, QStringLiteral("101"));
    EXPECT_TRUE(editor.Result()->text().contains(QStringLiteral("石狩地方中部")));
    EXPECT_TRUE(editor.Own()->isChecked());
    // Exactly one Changed signal comes from the one accepted point.
    EXPECT_EQ(changed.count(), 1);

    // Abroad, and not numbers: a message, the place kept, no change.
    for (auto [lon, lat] : {std::pair{"-74.0", "40.7"}, {"東", "35"}}) {
        editor.LonEdit()->setText(QString::fromUtf8(lon));
        editor.LatEdit()->setText(QString::fromUtf8(lat));
        // A point outside Japan and a longitude that is not a number are both refused. The place
        // keeps area 101, and the result label drops the old area name and shows a message
        // instead.
        EXPECT_FALSE(editor.TakeTypedPoint());
        EXPECT_EQ(editor.Place()->AreaCode, QStringLiteral("101"));
        EXPECT_FALSE(editor.Result()->text().contains(QStringLiteral("石狩")));
    }
    // Refused input emits no Changed, so the count is still the one from the Set click.
    EXPECT_EQ(changed.count(), 1);

    TPlaceSettings s;
    editor.Amplification()->setValue(1.8);
    // Store copies the editor into the settings: the own-place flag, the longitude as the typed
    // text "141.35", the area code, the prefecture name and the spin-box amplification.
    editor.Store(s);
    EXPECT_TRUE(s.Own);
    EXPECT_EQ(s.Longitude, QStringLiteral("141.35"));
    EXPECT_EQ(s.AreaCode, QStringLiteral("101"));
    EXPECT_EQ(s.Prefecture, QStringLiteral("北海道"));
    EXPECT_DOUBLE_EQ(s.Amplification, 1.8);
}

TEST_F(PlaceEditorTest, PrefectureAndMunicipality)
{
    TPlaceEditor editor;
    editor.Prefectures()->setCurrentText(QStringLiteral("愛知県"));
    // Setting the prefecture text fills the municipality box with that prefecture's entries.
    // findText returns -1 when the name is absent, so the index is asserted before it is used.
    const int i = editor.Municipalities()->findText(QStringLiteral("安城市"));
    ASSERT_GE(i, 0);
    ASSERT_TRUE(editor.ChooseMunicipality(i));
    EXPECT_EQ(editor.Place()->AreaCode, QStringLiteral("451"));
    EXPECT_EQ(editor.Place()->Prefecture, QStringLiteral("愛知県"));
    EXPECT_TRUE(editor.Place()->Inside);
}

TEST_F(PlaceEditorTest, ClickingOnTheMapAndOnTheZoomedMap)
{
    auto finder = ShippedPlaceFinder();
    ASSERT_TRUE(finder);
    // The dialog gets the shipped finder and no starting place, so nothing is chosen until a
    // click.
    TPlaceMapDialog dialog(finder, std::nullopt);
    TPlaceMap* map = dialog.Map();
    // The pixel of Tokyo's 23 wards on the whole map, then on the map zoomed around it.
    const TGeoPoint tokyo{139.7, 35.68};
    // PointOf turns a longitude and latitude into a widget pixel, and the click is turned back
    // into a coordinate. On the whole map a pixel spans enough ground that the result is only
    // expected within 0.06 degrees.
    QTest::mouseClick(map, Qt::LeftButton, {}, map->PointOf(tokyo));
    ASSERT_TRUE(dialog.Chosen());
    EXPECT_EQ(dialog.Chosen()->AreaCode, QStringLiteral("350"));
    EXPECT_NEAR(dialog.Chosen()->Lon, 139.7, 0.06);
    EXPECT_NEAR(dialog.Chosen()->Lat, 35.68, 0.06);

    QTest::mouseClick(dialog.ZoomButton(), Qt::LeftButton);
    ASSERT_TRUE(map->Zoomed());
    const TGeoPoint yokohama{139.62, 35.45};
    QTest::mouseClick(map, Qt::LeftButton, {}, map->PointOf(yokohama));
    EXPECT_EQ(dialog.Chosen()->AreaCode, QStringLiteral("360"));
    // With the map zoomed each pixel covers less ground, so the tolerance tightens to 0.015
    // degrees.
    EXPECT_NEAR(dialog.Chosen()->Lon, 139.62, 0.015);
    EXPECT_NEAR(dialog.Chosen()->Lat, 35.45, 0.015);

    // The map window's choice reaches the editor.
    TPlaceEditor editor;
    // The hook replaces running the dialog: it picks a point near Osaka and hands back the
    // dialog's choice, which the editor takes as its place (area 520), so no modal window runs.
    editor.RunMapDialog = [](TPlaceMapDialog& d) {
        d.Pick(135.5, 34.69);
        return d.Chosen();
    };
    QTest::mouseClick(editor.MapButton(), Qt::LeftButton);
    ASSERT_TRUE(editor.Place());
    EXPECT_EQ(editor.Place()->AreaCode, QStringLiteral("520"));
}

TEST_F(PlaceEditorTest, ASeaClickOutsideJapanIsRefusedOnTheMap)
{
    TPlaceMapDialog dialog(ShippedPlaceFinder(), std::nullopt);
    // 150E 25N is open sea, so Chosen stays empty and the result label says the point is outside
    // Japan.
    dialog.Pick(150.0, 25.0);
    EXPECT_FALSE(dialog.Chosen());
    EXPECT_TRUE(dialog.Result()->text().contains(QStringLiteral("日本の外")));
}
