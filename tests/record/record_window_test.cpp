// The record windows offscreen: epicentre names in the main display's panel.

#include "support/display_fixture.h"

#include "display/widgets/report_panel.h"

#include <QLabel>

using namespace displaytest;

TEST_F(DisplayFixture, TheConverterNamesTheEpicentreAndALaterNameWins)
{
    // Issued at the fixture's start; one virtual second of ticks lets the form fill the panel.
    Deliver(Report("20110311144640", 1, false, At(14, 46, 48)));
    RunUntil(At(14, 46, 49));
    TReportPanel* panel = form->Panel();
    // The converter's name and code show as name(code), with no maximum intensity yet.
    EXPECT_EQ(panel->AreaBox->text(), QStringLiteral("三陸沖(288)"));
    EXPECT_EQ(panel->MaxShindoBox->text(), QString());

    // A name source's record: queue + WM_USER+4; the panel follows at once.
    form->EpiCenterQueue().Push(std::make_unique<TEpiCenterRec>(
        TEpiCenterRec{ectKMEEW, QStringLiteral("20110311144640"), QStringLiteral("287"), QStringLiteral("宮城県沖"), true, QStringLiteral("5弱")}));
    // Two records for the same ID and code. The panel ends on the second one's 5強 and the queue
    // ends empty, so one message drains both records in order and the later one wins.
    form->EpiCenterQueue().Push(std::make_unique<TEpiCenterRec>(
        TEpiCenterRec{ectKMEEW, QStringLiteral("20110311144640"), QStringLiteral("287"), QStringLiteral("宮城県沖"), true, QStringLiteral("5強")}));
    // One posted message and one flush update the panel; no state tick is needed.
    PostMessage(form.get(), SimulationMsg::EpiCenterReceived);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(panel->AreaBox->text(), QStringLiteral("宮城県沖(287)"));
    EXPECT_EQ(panel->MaxShindoBox->text(), QStringLiteral("5強"));
    EXPECT_EQ(form->EpiCenterQueue().Count(), 0u);
    // A second report keeps the name.
    Deliver(Report("20110311144640", 2, false, At(14, 46, 50)));
    RunUntil(At(14, 46, 51));
    EXPECT_EQ(panel->AreaBox->text(), QStringLiteral("宮城県沖(287)"));
}

// ---- the report log window ----------------------------------------------------------------

#include "display/widgets/record/eq_data_form.h"
#include "warning/kunren_player.h"

#include <QFile>
#include <QProgressBar>
#include <QTableView>
#include <QTest>

namespace {

TSokuhoRec LogRec(const char* id, int ho, int after, bool last, const char* areas = "")
{
    // Starts from the fixture's Report, so magnitude 7.9, intensity 5.2 and wave times 30 and 55
    // carry into the log. The issue time passed in is replaced here.
    TSokuhoRec r = Report(id, ho, last, 0);
    r.OccurTime = IdTime(id);
    // Send time is origin + `after` whole seconds; 11 gives 14:46:51.
    r.SendTime = MSecsToDateTime(DateTimeToMSecs(r.OccurTime) + after * 1000);
    r.AlarmedAreas = QString::fromLatin1(areas);
    return r;
}

// A client log of two earthquakes, written at their issue times.
QString WriteLog(const testsupport::ScopedDataFolder& data, int repeat = 1)
{
    QByteArray text;
    const TPosReal place{C("139.6917"), C("35.6894")};
    // `repeat` writes the same three reports again each pass; the book still lists two
    // earthquakes, so repeated lines add nothing.
    for (int i = 0; i < repeat; ++i) {
        for (const TSokuhoRec& r : {LogRec("20110311144640", 1, 8, false), LogRec("20110311144640", 2, 11, true, "222220"),
                                    LogRec("20200101000000", 1, 5, false)}) {
            // Each report gives two CRLF-ended lines stamped at its send time, the layout the log
            // reader takes.
            const QString stamp = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), r.SendTime);
            text += (stamp + TKunrenPlayer::MakeDataLine(r, 0) + QStringLiteral("\r\n") + stamp
                     + TKunrenPlayer::MakeInfoLine(r, 0, place) + QStringLiteral("\r\n"))
                        .toUtf8();
        }
    }
    const QString path = data.File(QStringLiteral("sne.log"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

} // namespace

TEST_F(DisplayFixture, TheReportLogWindowListsTheLogsEarthquakesOffTheGuiThread)
{
    TEqDataForm log(settings);
    QStringList messages;
    log.ShowMessage = [&](const QString& m) { messages << m; };
    // Thousands of lines: read on the worker, the progress bar moves, the window answers.
    log.LoadFile(WriteLog(data, 2000), apExpress);
    // Busy is already true when LoadFile returns, so the read runs after the call rather than
    // inside it.
    EXPECT_TRUE(log.Busy());
    // qWaitFor runs the event loop for up to 20 s, so the worker's results can reach the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.Loading(); }, 20000));
    EXPECT_FALSE(log.Busy());
    // The progress bar ends at 100 once the read completes.
    EXPECT_EQ(log.Progress()->value(), 100);
    ASSERT_EQ(log.Book().Count(), 2); // repeated lines change nothing

    // Columns 0–4 are ID, origin time, magnitude, intensity and epicentre name.
    QAbstractItemModel* quakes = log.QuakeList()->model();
    ASSERT_EQ(quakes->rowCount(), 2);
    EXPECT_EQ(quakes->data(quakes->index(0, 0)).toString(), u"20110311144640");
    EXPECT_EQ(quakes->data(quakes->index(0, 1)).toString(), u"2011/03/11 14:46:40");
    EXPECT_EQ(quakes->data(quakes->index(0, 2)).toString(), u"7.9");
    EXPECT_EQ(quakes->data(quakes->index(0, 3)).toString(), u"5.2");
    EXPECT_EQ(quakes->data(quakes->index(0, 4)).toString(), u"三陸沖");
    EXPECT_EQ(quakes->headerData(4, Qt::Horizontal).toString(), u"震央");

    // Copied before selecting, so the pixel comparison sees what the selection draws.
    const QImage before = log.MapImage();
    // Selecting row 0 fills the report list with that earthquake's two reports.
    log.SelectEarthquake(0);
    QAbstractItemModel* reports = log.ReportList()->model();
    ASSERT_EQ(reports->rowCount(), 2);
    const QStringList row2 = [&] {
        QStringList l;
        for (int c = 0; c < reports->columnCount(); ++c)
            l << reports->data(reports->index(1, c)).toString();
        return l;
    }();
    // Row 2 shows the final marker after the report number, the send time origin + 11 s, depth to
    // one decimal place, and intensity and wave times to two.
    EXPECT_EQ(row2, (QStringList{QStringLiteral("2終"), QStringLiteral("2011/03/11 14:46:51"), QStringLiteral("38.1"),
                                 QStringLiteral("142.9"), QStringLiteral("7.9"), QStringLiteral("10.0"), QStringLiteral("5.20"),
                                 QStringLiteral("30.00"), QStringLiteral("55.00")}));
    // The epicentre is drawn on the small map at its projected pixel.
    const TPos px = TEqDataForm::MapPixel(C("142.9"), C("38.1"));
    // MapPixel takes longitude then latitude and gives the pixel whose colour must change.
    EXPECT_NE(log.MapImage().pixel(px.X, px.Y), before.pixel(px.X, px.Y));

    // A file of zero bytes is reported with its path; nothing is listed.
    const QString empty = data.File(QStringLiteral("empty.log"));
    QFile(empty).open(QIODevice::WriteOnly);
    // Loading a new file replaces the book, which then holds no earthquakes.
    log.LoadFile(empty, apExpress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.Loading(); }, 5000));
    // ShowMessage is called once, with the same text the cleaned reader gives for a zero-byte
    // file.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("ファイルを読み込めませんでした: \r\n") + empty);
    EXPECT_EQ(log.Book().Count(), 0);
}

TEST_F(DisplayFixture, TrainingReplaysAnEarthquakeThroughTheWholeChain)
{
    TEqDataForm log(settings);
    // The log window reads the fixture's virtual clock. The hooks below tie its training to the
    // display: one asks whether a real report is shown, one starts the display's training watcher,
    // and one stops the log's playback when the display's training stops.
    log.Clock = [this] { return now; };
    log.RealReportShown = [this] { return form->SokuhoMode().Has(smSokuho); };
    log.StartKunrenWatcher = [this] { form->StartKunren(); };
    form->KunrenStopped = [&log] { log.StopKunren(); };
    log.LoadFile(WriteLog(data), apExpress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.Loading(); }, 5000));

    // Nothing selected, then a real report shown: the button does nothing.
    log.BtnStartKunrenClick();
    EXPECT_FALSE(log.Playing());
    log.SelectEarthquake(0);
    // A live report puts the display in report mode, and the button then refuses to start.
    Deliver(Report("20110311144640", 1, false, now));
    RunUntil(now + 0.2 / 86400);
    ASSERT_TRUE(form->SokuhoMode().Has(smSokuho));
    log.BtnStartKunrenClick();
    EXPECT_FALSE(log.Playing());
    form->Shutdown();
    // A fresh form leaves report mode; its clock is bound again because Clock is a member of the
    // old form.
    form = std::make_unique<TSimulationForm>(settings);
    form->Clock = [this] { return now; };

    log.BtnStartKunrenClick();
    ASSERT_TRUE(log.Playing());
    // The reports fall due 8 and 11 s after the shifted origin (= the start, now).
    const TDateTime start = now;
    // Each pass advances the display by 100 ms and then lets the log's player write what is due,
    // for at most 20 virtual seconds. With reports due at 8 s and 11 s, playback ends well within
    // that.
    while (log.Playing() && now < start + 20.0 / 86400) {
        RunUntil(now + 0.1 / 86400);
        log.KunrenTick(now);
    }
    EXPECT_FALSE(log.Playing());
    // The training watcher (a real thread on the real file) hands the lines to the display.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The watcher reads the training file on its own thread, so each try flushes posted
            // events and ticks the display until one event with two rows exists, for up to 10 s.
            QCoreApplication::sendPostedEvents();
            form->StateTick(now);
            return form->EQCtrl() && form->EQCtrl()->Count() == 1 && form->EQCtrl()->Event(0).RowCount() == 2;
        },
        10000));
    const TEQView& eq = form->EQCtrl()->Event(0);
    EXPECT_TRUE(eq.IsKunren());
    EXPECT_TRUE(form->SokuhoMode().Has(smKunren));
    // The event's ID is the original shifted by the start minus the ID's own time, the same shift
    // the player applied.
    EXPECT_EQ(eq.ID(), TKunrenPlayer::ShiftedID(QStringLiteral("20110311144640"), DateTimeToMSecs(start) - DateTimeToMSecs(IdTime("20110311144640"))));
    EXPECT_EQ(eq.EpiCenterName(), u"三陸沖");
    EXPECT_TRUE(eq.Alarmed());
    // The training log holds the player's header, which names the original ID.
    const QString written = QString::fromUtf8(testsupport::ReadFile(TEqDataForm::KunrenLogPath()));
    EXPECT_TRUE(written.contains(QStringLiteral("original ID=20110311144640"))) << written.toStdString();
}

// ---- the history view -----------------------------------------------------------------------

#include "display/widgets/history_box.h"
#include "warning/sokuho_history.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

TEST_F(DisplayFixture, TheHistoryDropDownBringsBackAPastEarthquake)
{
    // Each line gets this stamp. Both IDs get the same three lines after their ID line, so only
    // the ID line tells the two earthquakes apart.
    const QString stamp = QStringLiteral("2011/03/11 14:50:00-");
    QByteArray text;
    for (const char* id : {"20020117093012", "20110311144640"}) {
        for (const QString& l : {QStringLiteral("ID:") + QLatin1String(id),
                                 QStringLiteral("2,20110311144616,66444,222220,三陸沖,288,5強"), QStringLiteral("1,,,,,"),
                                 QStringLiteral("2終,3,20110311144702,38.1/142.9,7.6,10,5.2")})
            text += (stamp + l + QStringLiteral("\r\n")).toUtf8();
    }
    QFile f(SokuhoHistoryPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    form = std::make_unique<TSimulationForm>(settings); // reads the list at its creation
    form->Clock = [this] { return now; };
    settings.SimulationForm.ShindoKaikyu = true;

    THistoryBox* history = form->History();
    // Two IDs in the file; the last one in file order is current.
    ASSERT_EQ(history->Combo()->count(), 2);
    EXPECT_EQ(history->Combo()->currentText(), u"20110311144640");
    // Choosing an ID turns history mode on and opens one tab captioned with that ID.
    history->Chosen(QStringLiteral("20020117093012"));
    EXPECT_TRUE(form->SokuhoMode().Has(smHistory));
    ASSERT_EQ(form->TabCount(), 1);
    EXPECT_EQ(form->TabCaption(0), u"20020117093012");
    ASSERT_TRUE(history->List());
    // Three lines follow the ID line but two rows are listed. Row 1 is the final report, its time
    // taken from 20110311144702.
    EXPECT_EQ(history->List()->rowCount(), 2);
    EXPECT_EQ(history->List()->item(1, 0)->text(), u"2終");
    EXPECT_EQ(history->List()->item(1, 1)->text(), u"14:47:02");
    TReportPanel* panel = form->Panel();
    EXPECT_EQ(panel->AreaBox->text(), u"三陸沖(288)");
    EXPECT_EQ(panel->ShindoBox->text(), u"5強");
    EXPECT_EQ(panel->DepthBox->text(), u"10 km");
    EXPECT_EQ(panel->PWaveBox->text(), u"-");
    // A nonzero x shows that an epicentre pixel was set for the chosen earthquake.
    EXPECT_NE(history->EpiCenterPx().X, 0);

    // A live report ends history mode: the tab goes, the report's own takes its place.
    Deliver(Report("20110311144640", 1, false, now));
    RunUntil(now + 0.3 / 86400);
    EXPECT_FALSE(form->SokuhoMode().Has(smHistory));
    EXPECT_FALSE(history->List());
    ASSERT_EQ(form->TabCount(), 1);
    EXPECT_EQ(form->TabCaption(0), u"20110311144640");
    // Chosen during the live event: nothing shown, history mode on all the same.
    history->Chosen(QStringLiteral("20020117093012"));
    EXPECT_TRUE(form->SokuhoMode().Has(smHistory));
    EXPECT_EQ(form->TabCount(), 1);
    EXPECT_FALSE(history->List());
    // The event's end adds its ID to the list.
    Deliver(Report("20110311144640", 2, true, now));
    // Two virtual minutes let the display end the event; the combo then has three entries, with
    // the ended event's ID current.
    RunUntil(now + 120.0 / 86400);
    EXPECT_EQ(history->Combo()->count(), 3);
    EXPECT_EQ(history->Combo()->currentText(), u"20110311144640");
}

// ---- report copy --------------------------------------------------------------------------------

#include "display/widgets/record/sokuho_copy_form.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

TEST_F(DisplayFixture, ReportCopyFillsTheClipboardAtTheFinalReport)
{
    // Report items start as 報番号 alone and the title line is empty, so one 追加 makes HoChosen two
    // rows.
    settings.SokuhoCopy.HoLine = QStringLiteral("報番号");
    settings.SokuhoCopy.TitleLine = QString();
    TSokuhoCopyForm copy(settings);
    // The copy engine watches the display's events; Detach removes it through the fixture's
    // current form.
    form->AddEqObserver(&copy.Engine());
    copy.Detach = [this, &copy] { form->RemoveEqObserver(&copy.Engine()); };
    // The user adds "マグニチュード" to the report items and moves it up.
    copy.HoAvailable->setCurrentRow(CopyHoItems().indexOf(QStringLiteral("マグニチュード")));
    // Clicks the button with this caption whose parent holds the page's chosen list: page 0 for
    // titles, 1 for report items. FAIL marks a caption that was not found.
    const auto click = [&](const QString& caption, int page) {
        for (QPushButton* b : copy.findChildren<QPushButton*>())
            if (b->text() == caption && b->parentWidget()->isAncestorOf(page == 0 ? copy.TitleChosen : copy.HoChosen)) {
                b->click();
                return;
            }
        FAIL() << caption.toStdString();
    };
    click(QStringLiteral("追加 →"), 1);
    ASSERT_EQ(copy.HoChosen->count(), 2);
    // The added item becomes current, so 上へ moves it to row 0 and keeps it current, and 下へ moves
    // it back to row 1.
    EXPECT_EQ(copy.HoChosen->currentRow(), 1);
    click(QStringLiteral("上へ ↑"), 1);
    EXPECT_EQ(copy.HoChosen->item(0)->text(), u"マグニチュード");
    EXPECT_EQ(copy.HoChosen->currentRow(), 0);
    click(QStringLiteral("下へ ↓"), 1);
    EXPECT_EQ(copy.HoChosen->item(1)->text(), u"マグニチュード");

    // Seeded so the check below shows that the copy replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Deliver(Report("20110311144640", 1, false, now));
    RunUntil(now + 0.3 / 86400);
    Deliver(Report("20110311144640", 2, true, now));
    RunUntil(now + 0.3 / 86400);
    // After the final report, the clipboard holds one line per report, with the chosen items in
    // order: number, then magnitude.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"\r\n01報,7.9\r\n02終,7.9");
    EXPECT_EQ(copy.IDs->currentText(), u"20110311144640");
    EXPECT_TRUE(copy.Text->toPlainText().contains(QStringLiteral("02終,7.9")));
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    // Button9Click copies the shown text again over whatever the clipboard holds.
    copy.Button9Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"\r\n01報,7.9\r\n02終,7.9");
    TSeismoraSettings written;
    // WriteIni saves the chosen report items in their order, joined by commas.
    copy.WriteIni(written);
    EXPECT_EQ(written.SokuhoCopy.HoLine, u"報番号,マグニチュード");
}
