// The PIN linking in the settings window: Step 1 to Step 3 clicked in order, the
// authorisation page opened through a fake desktop opener that reads the PIN the stand-in
// shows, the PIN typed; the access token lands in the settings and the token boxes, and the
// test memo is posted. A wrong PIN can be typed again.

#include "loopetta/options.h"
#include "loopetta/options_form.h"
#include "loopetta/post/shindo_test_form.h"
#include "loopetta/post/twitter_link_panel.h"
#include "core/globals.h"
#include "standins/weather-site/weather_site.h"
#include "platform/http.h"
#include "standins/post-api/post_api.h"
#include "test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(TwitterLinkPanel, PinLinkingInTheSettingsWindow)
{
    testsupport::ScopedDataFolder data;
    TPostApi api;
    ASSERT_TRUE(api.Start());
    TOptions options(data.File("Loopetta.ini"));
    auto& tw = options.Twitter();
    tw.SetConsumerKey("standin-consumer-key");
    tw.SetConsumerSecret("standin-consumer-secret");
    tw.SetApiURL(api.BaseURL());
    tw.SetUploadURL(api.BaseURL());
    tw.SetWebURL(api.BaseURL());
    TOptionsForm form(options);
    TTwitterLinkPanel* link = form.TwitterLink();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->StepButton(1)->isEnabled());
    EXPECT_FALSE(link->StepButton(2)->isEnabled());
    EXPECT_FALSE(link->StepButton(3)->isEnabled());
    EXPECT_FALSE(link->PostButton()->isEnabled());

    QString pin;
    link->OpenUrl = [&](const QUrl& url) {
        THttpClient browser;
        const THttpResult page = browser.Get(url.toString());
        const auto m = QRegularExpression("<code id=\"pin\">(\\d+)</code>").match(QString::fromUtf8(page.Body));
        pin = m.captured(1);
        return page.Ok();
    };
    QTest::mouseClick(link->StepButton(1), Qt::LeftButton);
    ASSERT_TRUE(link->StepButton(2)->isEnabled()) << link->LastReport()->text().toStdString();
    QTest::mouseClick(link->StepButton(2), Qt::LeftButton);
    ASSERT_FALSE(pin.isEmpty());
    ASSERT_TRUE(link->StepButton(3)->isEnabled());
    QTest::keyClicks(link->PinEdit(), "1");
    EXPECT_FALSE(form.ApplyButton()->isEnabled()); // the PIN is no setting
    QTest::mouseClick(link->StepButton(3), Qt::LeftButton);
    EXPECT_TRUE(link->LastReport()->text().startsWith("Error: GetAccessToken"));
    EXPECT_TRUE(link->StepButton(3)->isEnabled()); // typed again
    link->PinEdit()->clear();
    QTest::keyClicks(link->PinEdit(), pin);
    QTest::mouseClick(link->StepButton(3), Qt::LeftButton);
    EXPECT_EQ(link->LastReport()->text(), "Info: GetAccessToken OK");
    EXPECT_FALSE(tw.AccessToken().isEmpty());
    EXPECT_FALSE(tw.AccessTokenSecret().isEmpty());
    EXPECT_TRUE(link->PostButton()->isEnabled());
    EXPECT_FALSE(link->StepButton(3)->isEnabled());

    link->Memo()->setPlainText("テスト投稿"); // (typed keys are ASCII only in QTest)
    QTest::mouseClick(link->PostButton(), Qt::LeftButton);
    EXPECT_EQ(link->LastReport()->text(), "Info: PostTweet OK");
    QTest::mouseClick(link->ClearButton(), Qt::LeftButton);
    EXPECT_TRUE(link->Memo()->toPlainText().isEmpty());
    ASSERT_EQ(api.Posts().size(), 1u);
    EXPECT_EQ(api.Posts()[0].Text, "テスト投稿");

    // A window made while the settings hold the pair starts linked.
    TOptionsForm again(options);
    EXPECT_FALSE(again.TwitterLink()->StepButton(1)->isEnabled());
    EXPECT_TRUE(again.TwitterLink()->PostButton()->isEnabled());
}

TEST(ShindoTestForm, ShowsMessageLengthAndPanel)
{
    testsupport::ScopedDataFolder data;
    TWeatherSite site(*LoadScenario(ShippedDataPath("scenarios/two-quakes.json")));
    ASSERT_TRUE(site.Start());
    TOptions options(data.File("Loopetta.ini"));
    TShindoTestForm form(options);
    form.ListURL = site.ListURL();
    form.TimeEdit()->setText("2025/10/05 00:21");
    EXPECT_FALSE(form.Run());
    form.TimeEdit()->setText("2025/10/05 00:21:20");
    ASSERT_TRUE(form.Run());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.MessageView()->toPlainText().isEmpty(); }, 10000));
    EXPECT_TRUE(form.MessageView()->toPlainText().contains("福島県沖"));
    // The length counts the message as posted, with CR LF line breaks (the view shows LF).
    const QString shown = form.MessageView()->toPlainText();
    EXPECT_EQ(form.LengthLabel()->text(), QString("%1 文字").arg(shown.size() + shown.count('\n')));
    EXPECT_EQ(form.PictureLabel()->pixmap().size(), QSize(288, 400));
}
