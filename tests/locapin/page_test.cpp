// The window with its map page under the web engine (offscreen) against the services
// stand-in: the page's first report, search, click-to-move, "詳細取得", "コピー", a quote in
// the search box, "Seismoraに設定".

#include "locapin/locapin_engine.h"
#include "locapin/main_form.h"
#include "platform/message_ipc.h"
#include "platform/messages.h"
#include "platform/place_message.h"
#include "standins/geo-services/geo_services.h"
#include "test_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Runs a script of the test in the page and waits for its result.
QVariant RunScript(TMainForm& form, const QString& script)
{
    // runJavaScript answers asynchronously through the callback. qWaitFor spins the event loop for
    // up to 10 s. If the script never answers, the test fails and an invalid QVariant is returned.
    QVariant result;
    bool done = false;
    form.WebBrowser1->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << qPrintable(script);
    return result;
}

// One window, server and data folder serve the whole suite. State left by one test carries into
// the next: the marker position, the address box and the server's request log.
class LocapinPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // These are created with new here and deleted in TearDownTestSuite in reverse order: the
        // form first, then the server, then the data folder.
        s_home = new testsupport::ScopedDataFolder;
        s_server = new TGeoServicesServer;
        QString error;
        ASSERT_TRUE(s_server->Start(&error)) << qPrintable(error);
        TLocapinSettings settings;
        ASSERT_TRUE(settings.UseServices(s_server->BaseUrl()));
        settings.TimeoutMs = 3000;
        s_form = new TMainForm(settings);
        s_form->show();
        // The page reports the marker's first position once the map is ready.
        ASSERT_TRUE(QTest::qWaitFor([] { return s_form->Engine()->Position().has_value(); }, 60000))
            << "the map page did not report its marker";
    }
    static void TearDownTestSuite()
    {
        delete s_form;
        s_form = nullptr;
        delete s_server;
        s_server = nullptr;
        delete s_home;
        s_home = nullptr;
    }
    // Column 1 holds the values. The rows follow the key order checked in the first test:
    // latitude, longitude, area name, area code, prefecture, municipality, amplification.
    QString Value(int row) const { return s_form->ValueListEditor1->item(row, 1)->text(); }
    std::pair<double, double> MarkerOnPage() const
    {
        // The Leaflet marker is read from the page. The pair (0, 0) is returned when the script
        // does not give back two values.
        const QVariantList ll = RunScript(*s_form, QStringLiteral("[marker.getLatLng().lat, marker.getLatLng().lng]")).toList();
        return ll.size() == 2 ? std::pair(ll[0].toDouble(), ll[1].toDouble()) : std::pair(0.0, 0.0);
    }
    void Search(const QString& text)
    {
        // Return is sent to the focused address box, the same path a user's Enter takes. The spy
        // is created before the key click in case the search finishes during it.
        s_form->AddressBox->setFocus();
        s_form->AddressBox->setText(text);
        QSignalSpy searched(s_form->Engine(), &TLocapinEngine::SearchFinished);
        QTest::keyClick(s_form->AddressBox, Qt::Key_Return);
        ASSERT_TRUE(searched.count() > 0 || searched.wait(10000));
    }
    void Details()
    {
        QSignalSpy done(s_form->Engine(), &TLocapinEngine::DetailsFinished);
        // Clicking the button goes through the form's own slot rather than calling the engine
        // directly.
        QTest::mouseClick(s_form->BtnGetDetails, Qt::LeftButton);
        ASSERT_TRUE(done.count() > 0 || done.wait(10000));
    }

    static testsupport::ScopedDataFolder* s_home;
    static TGeoServicesServer* s_server;
    static TMainForm* s_form;
};
testsupport::ScopedDataFolder* LocapinPageTest::s_home = nullptr;
TGeoServicesServer* LocapinPageTest::s_server = nullptr;
TMainForm* LocapinPageTest::s_form = nullptr;

TEST_F(LocapinPageTest, TheWindowAndTheFirstReport)
{
    // The window keeps a fixed size and title, and the table's first column lists the seven keys
    // in order.
    EXPECT_EQ(s_form->size(), QSize(635, 299));
    EXPECT_EQ(s_form->windowTitle(), QStringLiteral("GoogleMaps"));
    EXPECT_EQ(s_form->AddressBox->placeholderText(), QStringLiteral("住所で検索"));
    const QStringList keys{QStringLiteral("緯度"), QStringLiteral("経度"), QStringLiteral("エリア名"), QStringLiteral("エリアコード"),
                           QStringLiteral("都道府県"), QStringLiteral("市区町村"), QStringLiteral("地盤増幅率")};
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(s_form->ValueListEditor1->item(i, 0)->text(), keys[i]);
    // The page is the bundled one: Leaflet 1.9 at zoom 7 on the default place; the page can
    // read the window's caption through the channel.
    EXPECT_TRUE(RunScript(*s_form, QStringLiteral("L.version")).toString().startsWith(QStringLiteral("1.9")));
    EXPECT_EQ(RunScript(*s_form, QStringLiteral("map.getZoom()")).toInt(), 7);
    // host is the channel object the window exposes to the page. Its Caption property returns the
    // window title.
    EXPECT_EQ(RunScript(*s_form, QStringLiteral("host.Caption")).toString(), s_form->windowTitle());
    // Tiles came from the tile setting (the stand-in).
    EXPECT_TRUE(QTest::qWaitFor([] {
        for (const TGeoRequest& r : s_server->Requests())
            if (r.Path.startsWith(QStringLiteral("/xyz/std/7/")) && r.Status == 200)
                return true;
        return false;
    }, 20000));
}

TEST_F(LocapinPageTest, SearchDetailsAndCopy)
{
    Search(QStringLiteral("東京都千代田区千代田1-1"));
    EXPECT_EQ(Value(0), QStringLiteral("35.685175"));
    EXPECT_EQ(Value(1), QStringLiteral("139.7528"));
    // The page moves the marker after the table is filled, so the test waits until the marker's
    // latitude matches to 1e-9.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(MarkerOnPage().first - 35.685175) < 1e-9; }, 10000));
    EXPECT_NEAR(MarkerOnPage().second, 139.7528, 1e-9);

    Details();
    EXPECT_EQ(Value(2), QStringLiteral("東京都２３区"));
    EXPECT_EQ(Value(3), QStringLiteral("350"));
    EXPECT_EQ(Value(4), QStringLiteral("東京都"));
    EXPECT_EQ(Value(5), QStringLiteral("千代田区"));
    EXPECT_EQ(Value(6), QString::number(StandinAmplification(35.685175, 139.7528), 'f', 2));
    EXPECT_EQ(s_form->AddressBox->text(), QStringLiteral("東京都千代田区千代田"));
    EXPECT_TRUE(s_form->BtnGetDetails->isEnabled());

    // The clipboard is cleared first, so the check below can only pass through this click.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(s_form->BtnSendData, Qt::LeftButton);
    // The copied text lists key=value pairs separated by commas. Latitude and longitude have six
    // decimals, so 139.7528 appears as 139.752800, and the amplification matches the table text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("緯度=35.685175,経度=139.752800,エリア名=東京都２３区,エリアコード=350,都道府県=東京都,市区町村=千代田区,地盤増幅率=")
                  + Value(6));
}

TEST_F(LocapinPageTest, ClickOnTheMapMovesTheMarkerAndDetailsFollow)
{
    // A map click event is fired with a chosen position. The trailing "true" gives runJavaScript a
    // plain result. The table updates only when the page reports back, hence the wait.
    RunScript(*s_form, QStringLiteral("map.fire('click', {latlng: L.latLng(34.9589, 137.0803)}); true"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Value(0) == QStringLiteral("34.9589"); }, 10000)) << qPrintable(Value(0));
    EXPECT_EQ(Value(1), QStringLiteral("137.0803"));
    EXPECT_NEAR(MarkerOnPage().first, 34.9589, 1e-9);

    Details();
    // Details for the clicked point fill the area code, prefecture, municipality and address box
    // for that inland place.
    EXPECT_EQ(Value(3), QStringLiteral("451"));
    EXPECT_EQ(Value(4), QStringLiteral("愛知県"));
    EXPECT_EQ(Value(5), QStringLiteral("安城市"));
    EXPECT_EQ(s_form->AddressBox->text(), QStringLiteral("愛知県安城市桜町"));

    // scripts/screenshots takes the README's picture of the window here (on a real display).
    if (const QString shot = qEnvironmentVariable("LOCAPIN_SCREENSHOT"); !shot.isEmpty()) {
        // This runs only when LOCAPIN_SCREENSHOT names a file. The view is zoomed to 8 on the
        // marker, and 1.5 s are given for the tiles to load.
        RunScript(*s_form, QStringLiteral("map.setView(marker.getLatLng(), 8); true"));
        QTest::qWait(1500); // the tiles of the view
        EXPECT_TRUE(s_form->grab().save(shot)) << qPrintable(shot);
    }

    // Dragging reports continuously, like a click.
    RunScript(*s_form, QStringLiteral("marker.setLatLng(L.latLng(35.72, 140.95)); marker.fire('drag'); true"));
    // A drag event reports the marker's new position just as a click does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Value(0) == QStringLiteral("35.72"); }, 10000));
    Details(); // at sea: no address, the nearest area, no amplification data
    EXPECT_EQ(Value(3), QStringLiteral("340"));
    EXPECT_EQ(Value(6), QStringLiteral("データなし"));
    EXPECT_EQ(s_form->AddressBox->text(), QString());
}

TEST_F(LocapinPageTest, AQuoteInTheSearchBoxRunsNothingInThePage)
{
    // The search text closes a double quote and then a single quote, each followed by a statement.
    // If either were pasted into page script, window.hacked would become 1 or 2.
    RunScript(*s_form, QStringLiteral("window.hacked = 0; true"));
    const auto before = MarkerOnPage();
    QSignalSpy shown(s_form, &TMainForm::MessageShown);
    Search(QStringLiteral("\"); window.hacked = 1; (\"'); window.hacked = 2; ('"));
    EXPECT_EQ(RunScript(*s_form, QStringLiteral("window.hacked")).toInt(), 0);
    // The search fails with a single message saying no address was found. The marker stays where
    // it was.
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.first().first().toString(), QStringLiteral("検索できませんでした。理由: 住所なし"));
    EXPECT_EQ(MarkerOnPage(), before);
    // The box keeps what was typed.
    EXPECT_TRUE(s_form->AddressBox->text().startsWith(QStringLiteral("\"); window.hacked")));
}

TEST_F(LocapinPageTest, ThePageNeverLeavesForAnotherOne)
{
    // The page is served from the qrc resource scheme.
    const QUrl page = s_form->WebBrowser1->url();
    ASSERT_EQ(page.scheme(), QStringLiteral("qrc"));
    // The script tries to navigate to a tile URL. After 300 ms the URL must be unchanged,
    // window.stay must survive (no reload), and host must still answer.
    RunScript(*s_form, QStringLiteral("window.stay = 1; location.href = '%1/xyz/std/0/0/0.png'; true").arg(s_server->BaseUrl()));
    QTest::qWait(300);
    EXPECT_EQ(s_form->WebBrowser1->url(), page);
    EXPECT_EQ(RunScript(*s_form, QStringLiteral("window.stay")).toInt(), 1);
    EXPECT_EQ(RunScript(*s_form, QStringLiteral("typeof host.Caption")).toString(), QStringLiteral("string"));
}

TEST_F(LocapinPageTest, SetInSeismoraPostsThePlace)
{
    // XDG_RUNTIME_DIR points at an empty temporary folder for this test, so no receiver from
    // elsewhere can be found by caption.
    QTemporaryDir runtime;
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // Nobody listens: a message, nothing sent.
    QSignalSpy shown(s_form, &TMainForm::MessageShown);
    // No receiver is registered yet. The click only shows a message and sends nothing.
    s_form->Engine()->SetPosition(35.685175, 139.7528);
    QTest::mouseClick(s_form->BtnSetSeismora, Qt::LeftButton);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_TRUE(shown.first().first().toString().contains(QStringLiteral("起動していない")));

    // A Seismora window listens under its caption.
    struct TReceiver : QObject {
        std::vector<std::pair<int64_t, int64_t>> Got;
        // Every message event is consumed. Only SetUserPlace is recorded, with its wParam and
        // lParam, for decoding below.
        bool event(QEvent* e) override
        {
            if (const TMessageEvent* m = TMessageEvent::From(e)) {
                if (m->Msg() == MainFormMsg::SetUserPlace)
                    Got.emplace_back(m->WParam(), m->LParam());
                return true;
            }
            return QObject::event(e);
        }
    } receiver;
    auto* server = new TMessageServer(&receiver);
    // Parenting the server to the stack receiver deletes it when the receiver goes out of scope at
    // the end of the test.
    server->setParent(&receiver);
    // Register puts the receiver under the caption the form looks for when sending.
    ASSERT_TRUE(server->Register(Captions::Seismora));
    // Details runs first so the area code and amplification are filled before the place is sent.
    Details();
    QTest::mouseClick(s_form->BtnSetSeismora, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.Got.empty(); }, 5000));
    // The two message integers decode back into latitude, longitude, area code and amplification.
    const auto place = DecodePlaceMessage(receiver.Got[0].first, receiver.Got[0].second);
    ASSERT_TRUE(place);
    EXPECT_NEAR(place->Lat, 35.685175, 1e-6);
    EXPECT_NEAR(place->Lon, 139.7528, 1e-6);
    EXPECT_EQ(place->AreaCode, 350);
    EXPECT_NEAR(place->Amplification, StandinAmplification(35.685175, 139.7528), 0.0011);
}

} // namespace
