// The settings pages' buttons, each page offscreen on its own.
#include "app/app_test_support.h"
#include "app/info_pages.h"
#include "views/widgets/diagnosis_form.h"

#include <QTreeWidget>
#include "buttons/version_server.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using apptest::ButtonByText;

// Writes the bytes to the file. A failed `ASSERT_TRUE` returns only from this helper.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(LogPage, ShowsALogMarksItsButtonAndEmptiesItsFile)
{
    testsupport::ScopedDataFolder data;
    TLogPage page;
    const QString info = data.File(QStringLiteral("EqInfo.log"));
    // The line is 37 bytes long: 19 for the date and time, 10 for the prefix, 6 for the two UTF-8
    // characters and 2 for CRLF.
    WriteFile(info, "2026/12/13 10:00:00-seismora:起動\r\n");

    // Nothing shown yet: "ファイル削除" does nothing.
    ButtonByText(&page, QStringLiteral("ファイル削除"))->click();
    // With no log shown, the delete button leaves the file at its full 37 bytes.
    EXPECT_EQ(QFileInfo(info).size(), 37);

    ButtonByText(&page, QStringLiteral("起動ログ"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Busy() && !page.Memo()->toPlainText().isEmpty(), 5000);
    // The CRLF in the file is shown as a single newline.
    EXPECT_EQ(page.Memo()->toPlainText(), QStringLiteral("2026/12/13 10:00:00-seismora:起動\n"));
    // The button for the shown log is made bold and carries the file path as its tooltip. The
    // other log buttons keep an empty tooltip.
    EXPECT_TRUE(page.LogButton(2)->font().bold());
    EXPECT_EQ(page.LogButton(2)->toolTip(), info);
    EXPECT_TRUE(page.LogButton(1)->toolTip().isEmpty());

    ButtonByText(&page, QStringLiteral("表示クリア"))->click();
    EXPECT_TRUE(page.Memo()->toPlainText().isEmpty());
    EXPECT_FALSE(page.LogButton(2)->font().bold());
    EXPECT_TRUE(page.LogButton(2)->toolTip().isEmpty());

    ButtonByText(&page, QStringLiteral("起動ログ"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Busy() && !page.LogButton(2)->toolTip().isEmpty(), 5000);
    // Deleting empties the file but keeps it, and it clears the view.
    ButtonByText(&page, QStringLiteral("ファイル削除"))->click();
    EXPECT_TRUE(QFile::exists(info));
    EXPECT_EQ(QFileInfo(info).size(), 0);
    EXPECT_TRUE(page.Memo()->toPlainText().isEmpty());

    // A missing log shows nothing and marks no button.
    ButtonByText(&page, QStringLiteral("強震ログ"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Busy(), 5000);
    EXPECT_TRUE(page.LogButton(4)->toolTip().isEmpty());
}

TEST(UpdatePage, ShowsThePublishedVersionAndWhetherItIsNewer)
{
    buttontest::TVersionServer server;
    // The versions are compared part by part as numbers. "0.10.0" is newer than "0.9.0" because 10
    // > 9, though a text comparison would rank it lower. "0.8.12" is older because 8 < 9, whatever
    // its third part.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.9.0"));
    const struct {
        const char* Path;
        const char* Latest;
        const char* Result;
    } cases[] = {
        {"/newer", "0.10.0", "新しいバージョンに更新ができます。\r\n下記サイトからダウンロードしてください。"},
        {"/equal", "0.9.0", "最新のバージョンのファイルを使用中です。"},
        {"/older", "0.8.12", "最新のバージョンのファイルを使用中です。"},
    };
    for (const auto& c : cases) {
        TSeismoraSettings s;
        s.Update.VersionInfoURL = server.Url(c.Path);
        TUpdatePage page;
        page.Load(s);
        page.CheckButton()->click();
        // The button is disabled as soon as it is clicked and enabled again only when the check
        // ends.
        EXPECT_FALSE(page.CheckButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!page.Checking() && page.CheckButton()->isEnabled(), 5000);
        EXPECT_EQ(page.OwnVersionLabel()->text(), QStringLiteral("0.9.0"));
        EXPECT_EQ(page.LatestVersionLabel()->text(), QString::fromUtf8(c.Latest)) << c.Path;
        EXPECT_EQ(page.ResultLabel()->text(), QString::fromUtf8(c.Result)) << c.Path;
    }
    // A failure leaves the version labels as they were and says so.
    TSeismoraSettings s;
    s.Update.VersionInfoURL = server.Url("/missing");
    TUpdatePage page;
    page.Load(s);
    // A 404 leaves the latest-version label empty and puts the HTTP status into the result text.
    page.Check();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Checking() && page.CheckButton()->isEnabled(), 5000);
    EXPECT_TRUE(page.LatestVersionLabel()->text().isEmpty());
    EXPECT_TRUE(page.ResultLabel()->text().contains(QStringLiteral("HTTP 404")));
}

TEST(DiagnosisWindow, ShowsTheRowsOnColouredCells)
{
    TDiagOptions options;
    options.TimeServers = {}; // no time server: the clock row is red
    TApplicationDiagnosisForm form(options);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("アプリケーション診断"));
    form.show();
    // The checks run asynchronously after `show()`, so the test waits until they have finished and
    // have added system rows.
    QTRY_VERIFY_WITH_TIMEOUT(!form.Running() && form.SystemList()->topLevelItemCount() > 0, 10000);
    EXPECT_GT(form.AppList()->topLevelItemCount(), 0);
    bool sawClock = false;
    for (int i = 0; i < form.SystemList()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = form.SystemList()->topLevelItem(i);
        // Every row's cell colour must equal `LevelColor` of the level stored in that row's user
        // data.
        EXPECT_EQ(item->background(1).color(), TApplicationDiagnosisForm::LevelColor(item->data(1, Qt::UserRole).toString()));
        if (item->text(0) == QStringLiteral("PC時計")) {
            sawClock = true;
            EXPECT_EQ(item->text(1), QStringLiteral("NG (不明)"));
            // With no time server configured, the clock row is red, the colour that `LevelColor`
            // gives for level 2.
            EXPECT_EQ(item->background(1).color(), QColor(0xFF, 0x9D, 0x9D));
        }
    }
    EXPECT_TRUE(sawClock);
    EXPECT_TRUE(form.UpdateButton()->isEnabled());
}
