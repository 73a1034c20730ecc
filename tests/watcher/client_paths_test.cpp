/*
 * Tests that client settings are found under a settable application-data root. A scoped override
 * points the root at a temporary folder. Setting.xml files are then written into the edition
 * folders. The tests check installation detection, the parsed place and area code, and how the
 * default root is picked from the environment.
 */
#include "test_support.h"
#include "warning/client_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Sets the root for one test and clears it on destruction, so a failing test does not leave later
// tests reading a temporary folder.
struct ScopedRoot {
    explicit ScopedRoot(const QString& root) { SetClientAppDataRoot(root); }
    ~ScopedRoot() { SetClientAppDataRoot(QString()); }
};

// ASSERT_TRUE here returns only from this helper, not from the calling test, as gtest's fatal
// assertions do in void helpers.
void WriteSetting(const QString& folder, const QByteArray& body)
{
    QDir().mkpath(folder);
    QFile f(folder + "/Setting.xml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body);
}
} // namespace

TEST(ClientPaths, SettingXmlForBothEditions)
{
    QTemporaryDir root;
    ScopedRoot scoped(root.path());
    EXPECT_FALSE(IsClientInstalled(apExpress));
    const QByteArray xml = "<?xml version=\"1.0\"?>\r\n<setting>\r\n  <lon>139.6917</lon>\r\n  <lat>35.6894</lat>\r\n"
                           "  <areaCode>350</areaCode>\r\n</setting>\r\n";
    WriteSetting(root.path() + "/SignalNowExpress", xml);
    WriteSetting(root.path() + "/SignalNowProfessional", xml);
    EXPECT_TRUE(IsClientInstalled(apExpress));
    EXPECT_TRUE(IsClientInstalled(apProfessional));
    EXPECT_FALSE(IsClientInstalled(apKunren));

    QString area;
    const TPosReal express = GetCurrentPlace(false, area);
    EXPECT_EQ(express.Lng.ToString(), "139.6917");
    EXPECT_EQ(express.Lat.ToString(), "35.6894");
    EXPECT_EQ(area, "350");

    QString areaPro;
    const TPosReal pro = GetCurrentPlace(true, areaPro);
    // The Professional edition is expected to report a place shifted from the written one, by
    // about +0.0032 in latitude and -0.0032 in longitude, within 0.0003.
    EXPECT_NEAR(pro.Lat.ToDouble() - 35.6894, 0.0032, 0.0003);
    EXPECT_NEAR(pro.Lng.ToDouble() - 139.6917, -0.0032, 0.0003);
    EXPECT_EQ(areaPro, "350");
    EXPECT_EQ(getAppPath(true), root.path() + "/SignalNowProfessional/Setting.xml");
}

TEST(ClientPaths, UnreadableOrOddSettings)
{
    QTemporaryDir root;
    ScopedRoot scoped(root.path());
    // Preset to a non-empty value to show that the call overwrites it; with no areaCode in the
    // file it ends up empty.
    QString area = "x";
    const TPosReal none = GetCurrentPlace(false, area);
    // With no Setting.xml at all, both coordinates come back as raw zero.
    EXPECT_EQ(none.Lng.Raw(), 0);
    EXPECT_EQ(none.Lat.Raw(), 0);
    WriteSetting(root.path() + "/SignalNowExpress", "<lon>abc</lon>\n<lat>35.5</lat>\n");
    const TPosReal odd = GetCurrentPlace(false, area);
    // A longitude that does not parse leaves that coordinate zero, while the readable latitude is
    // still taken.
    EXPECT_EQ(odd.Lng.Raw(), 0);
    EXPECT_EQ(odd.Lat.ToString(), "35.5");
    EXPECT_EQ(area, "");
}

TEST(ClientPaths, TheDefaultRootIsTheUsersApplicationDataFolder)
{
    // One finder of the application-data folder: the client's root follows it.
    QTemporaryDir dir;
    const testsupport::ScopedEnv data("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    const testsupport::ScopedEnv wine("WINEPREFIX", dir.filePath("wine").toUtf8());
    const testsupport::ScopedEnv user("USER", "tester");
    const testsupport::ScopedEnv none("SEISMORA_CLIENT_APPDATA", QByteArray());
    ScopedRoot defaults{QString()};
    EXPECT_EQ(ClientAppDataRoot(), dir.filePath("data"));
    const QString roaming = dir.filePath("wine/drive_c/users/tester/AppData/Roaming");
    ASSERT_TRUE(QDir().mkpath(roaming));
    // Cleared again so the root is looked up anew now that the Wine Roaming folder exists; that
    // folder then wins over XDG_DATA_HOME.
    SetClientAppDataRoot(QString());
    EXPECT_EQ(ClientAppDataRoot(), roaming);
    EXPECT_EQ(ClientFolder(apExpress), roaming + "/SignalNowExpress");
}
