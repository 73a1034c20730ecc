// Loopetta's settings: defaults without a file, a round trip through the file (owner-only),
// the scrambler, secrets of older files, and the secrets in the real keychain.

#include "loopetta/options.h"
#include "loopetta/secret_keeper.h"
#include "platform/secrets.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Constructing TOptions on a path with no file gives built-in defaults and creates nothing. After
// the scope closes, the file holds only the one changed ManualForm position and the two Twitter
// token keys, left empty.
TEST(LoopettaOptions, DefaultsWithoutAFileAndTheFileWrittenAtTheEnd)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Loopetta.ini");
    {
        // The inner scope matters: the file only appears once o has been destroyed, so the checks
        // on its contents and permissions come after the closing brace.
        TOptions o(file);
        EXPECT_EQ(o.MapColor().Land(), 8721685);
        EXPECT_EQ(o.MapColor().Sea(), 12068880);
        EXPECT_EQ(o.MapColor().Kenkyou(), 3159606);
        EXPECT_EQ(o.MapColor().Frame(), 0);
        EXPECT_EQ(o.Shindo().IniFile(), "tenkijp.ini");
        EXPECT_EQ(o.Shindo().UserAgent(), "Loopetta for Seismora");
        EXPECT_EQ(o.Shindo().Timeout(), 15000);
        EXPECT_EQ(o.Shindo().Retry(), 20000);
        EXPECT_EQ(o.Monitor().Indicator1(), 0);
        EXPECT_EQ(o.Monitor().Indicator2(), 0);
        EXPECT_TRUE(o.Monitor().NREnabled());
        EXPECT_EQ(o.Monitor().NRLength(), 180);
        EXPECT_EQ(o.Monitor().MaxLength(), 480);
        EXPECT_EQ(o.Monitor().SpotSize(), 2);
        EXPECT_EQ(o.Monitor().MinLevel(), 8);
        EXPECT_EQ(o.Monitor().ThreadNum(), 4);
        EXPECT_EQ(o.Monitor().NRLevel(), 8);
        EXPECT_EQ(o.Monitor().ImageFile(), "(BaseURL)data/map_img/RealTimeImg/[KyoshinType]/(date)/(datetime).[KyoshinType].gif");
        EXPECT_EQ(o.GifAnime().NormalFrame(), 100);
        EXPECT_EQ(o.GifAnime().LastFrame(), 2000);
        EXPECT_TRUE(o.GifAnime().Loop());
        EXPECT_EQ(o.GifAnime().Comment(), "Created by Seismora");
        EXPECT_FALSE(o.Twitter().Enabled());
        EXPECT_EQ(o.Twitter().UserAgent(), "Loopetta for Seismora");
        EXPECT_TRUE(o.Twitter().ConsumerKey().isEmpty()); // no built-in key
        EXPECT_TRUE(o.Twitter().ConsumerSecret().isEmpty());
        EXPECT_EQ(o.FormPoint().OptionsForm(), QPoint(400, 200));
        EXPECT_EQ(o.FormPoint().ManualForm(), QPoint(440, 240));
        EXPECT_EQ(o.FormPoint().TestMapForm(), QPoint(480, 280));
        // Reading every default above has not created the file yet.
        EXPECT_FALSE(QFile::exists(file));
        o.FormPoint().SetManualForm({10, 20});
    }
    // Streaming the actual contents means a failed comparison prints what was really written.
    EXPECT_EQ(testsupport::ReadFile(file), "[FormPoint]\nManualFormX=10\nManualFormY=20\n\n[Twitter]\nAccessToken=\nAccessTokenSecret=\n\n")
        << testsupport::ReadFile(file).constData();
    // After masking, the permissions must equal owner read and write alone.
    EXPECT_EQ(QFile::permissions(file) & 0xF0FF, QFile::ReadOwner | QFile::WriteOwner);
}

// Values set through one TOptions must come back through a second one on the same path. A
// hand-written file with unusable entries must fall back to the defaults instead.
TEST(LoopettaOptions, RoundTripAndBadValues)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Loopetta.ini");
    {
        TOptions o(file);
        o.Monitor().SetMaxLength(600);
        o.Monitor().SetIndicator2(7);
        o.MapColor().SetSea(ColorToIni(QColor(1, 2, 3)));
        // Non-ASCII text checks that the comment survives the file round trip unchanged.
        o.GifAnime().SetComment("作成: Seismora");
        o.Twitter().SetEnabled(true);
        o.Twitter().SetAccessToken("tok");
        o.Twitter().SetAccessTokenSecret("sec");
        // CanPost already holds with Enabled and both tokens set, even though the consumer key is
        // still the empty default.
        EXPECT_TRUE(o.Twitter().CanPost());
    }
    {
        TOptions o(file);
        EXPECT_EQ(o.Monitor().MaxLength(), 600);
        EXPECT_EQ(o.Monitor().Indicator2(), 7);
        EXPECT_EQ(ColorFromIni(o.MapColor().Sea()), QColor(1, 2, 3));
        EXPECT_EQ(o.GifAnime().Comment(), "作成: Seismora");
        // Without a keychain the tokens stay in the file, never in the clear.
        EXPECT_EQ(o.Twitter().AccessToken(), "tok");
        EXPECT_TRUE(o.Twitter().CanPost());
        // Searching the raw bytes, not the parsed value, is what shows the stored form differs
        // from the token text.
        EXPECT_FALSE(testsupport::ReadFile(file).contains("tok"));
    }
    // The file is overwritten by hand to supply values the setters would not produce.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Monitor]\nMaxLength=abc\nIndicator2=9\nSpotSize=-1\n[Twitter]\nEnabled=1\nAccessToken=\n");
    f.close();
    TOptions o(file);
    // "abc" does not parse as a number, so MaxLength returns its default of 480.
    EXPECT_EQ(o.Monitor().MaxLength(), 480);
    // 7 was kept earlier but 9 is not, so the reader checks Indicator2 against a range and falls
    // back to 0.
    EXPECT_EQ(o.Monitor().Indicator2(), 0);
    // A negative SpotSize is rejected and the default of 2 returns.
    EXPECT_EQ(o.Monitor().SpotSize(), 2);
    // Enabled alone is not enough: with an empty AccessToken, CanPost is false.
    EXPECT_FALSE(o.Twitter().CanPost());
}

// Scramble and Unscramble must undo each other for ASCII, non-ASCII and 200-character input, also
// when applied twice. A file token scrambled twice is read back as plain text.
TEST(LoopettaOptions, ScramblerRoundTripsAndOlderFilesAreRead)
{
    for (const QString& s : {QString("a"), QString("abc123XYZ"), QString("震度５強"), QString(200, u'x')}) {
        const QString once = TScrambler::Scramble(s);
        // Each sample must actually change, so a scrambler that returned its input would fail
        // here.
        EXPECT_NE(once, s);
        EXPECT_EQ(TScrambler::Unscramble(once), s);
        EXPECT_EQ(TScrambler::Unscramble(TScrambler::Unscramble(TScrambler::Scramble(TScrambler::Scramble(s)))), s);
    }
    EXPECT_EQ(TScrambler::Scramble(""), "");
    // Input that decodes to nothing gives an empty string, not an error.
    EXPECT_EQ(TScrambler::Unscramble("@@@@"), "");
    EXPECT_EQ(TScrambler::Unscramble(TScrambler::Scramble("abcdef") + "Q"), "abcdef"); // a trailing partial group

    QTemporaryDir dir;
    const QString file = dir.filePath("Loopetta.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The token gets two scrambles, as older files held it. The secret gets only one, to show that
    // a value not in that form is not read back as written.
    f.write("[Twitter]\nEnabled=1\nAccessToken=" + TScrambler::Scramble(TScrambler::Scramble("old-token")).toLatin1() +
            "\nAccessTokenSecret=" + TScrambler::Scramble("once-only").toLatin1() + "\n");
    f.close();
    TOptions o(file);
    EXPECT_EQ(o.Twitter().AccessToken(), "old-token");
    // SecretFromFile records that the access token came from the file rather than the keychain.
    EXPECT_TRUE(o.SecretFromFile(TOptions::skAccessToken));
    // Scrambled only once: not the secret.
    EXPECT_NE(o.Twitter().AccessTokenSecret(), "once-only");
}

// The process id in the service name keeps parallel test runs from reading or clearing each
// other's keychain entries.
QString TestService() { return QStringLiteral("LoopettaTest-%1").arg(QCoreApplication::applicationPid()); }

// With a secret service present, TSecretKeeper moves a file-held token into the keychain and
// stores a new secret there. Both are emptied in the file, and a second start loads both back.
TEST(LoopettaSecrets, TokensMoveIntoTheRealKeychain)
{
    // The test is skipped, not failed, when SEISMORA_KEYRING is unset.
    if (qEnvironmentVariableIsEmpty("SEISMORA_KEYRING"))
        GTEST_SKIP() << "no secret service: run the tests through scripts/with-services";
    QTemporaryDir dir;
    const QString file = dir.filePath("Loopetta.ini");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Twitter]\nEnabled=1\nAccessToken=" + TScrambler::Scramble(TScrambler::Scramble("kc-token")).toLatin1() + "\n");
    }
    // secrets outlives both TOptions objects, so the second start reads through the same service
    // name.
    TSecrets secrets(TestService());
    {
        TOptions o(file);
        TSecretKeeper keeper(o, secrets);
        bool migrated = false;
        // Migrated is a plain callback, so the test polls a flag with qWaitFor, which keeps the
        // event loop running for the asynchronous keychain calls.
        keeper.Migrated = [&] { migrated = true; };
        keeper.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return migrated; }, 20000));
        EXPECT_TRUE(o.SecretInKeychain(TOptions::skAccessToken));
        // Setting through the keeper sends the secret to the keychain; the wait polls until
        // TOptions reports it stored there.
        keeper.Set(TOptions::skAccessTokenSecret, "kc-secret");
        ASSERT_TRUE(QTest::qWaitFor([&] { return o.SecretInKeychain(TOptions::skAccessTokenSecret); }, 20000));
    }
    // The file no longer holds them; the next start reads them from the keychain.
    const QByteArray bytes = testsupport::ReadFile(file);
    // The scope's end wrote the file, and both token keys must be present with empty values.
    EXPECT_TRUE(bytes.contains("AccessToken=\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("AccessTokenSecret=\n"));
    TOptions next(file);
    TSecretKeeper keeper(next, secrets);
    int loaded = 0;
    // Loaded fires once per secret read, so a count of 2 means both the token and the secret
    // arrived.
    keeper.Loaded = [&](TOptions::TSecretKey) { ++loaded; };
    keeper.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded == 2; }, 20000));
    EXPECT_EQ(next.Twitter().AccessToken(), "kc-token");
    EXPECT_EQ(next.Twitter().AccessTokenSecret(), "kc-secret");
    EXPECT_TRUE(next.Twitter().CanPost());
    // Clean up the entries.
    for (int k = 0; k < TOptions::skCount; ++k)
        secrets.Write(TSecretKeeper::Key(TOptions::TSecretKey(k)), QString());
    // Writing empty strings for every key clears the entries. Waiting for skCount WriteFinished
    // signals lets those writes finish before secrets is destroyed.
    QSignalSpy written(&secrets, &TSecrets::WriteFinished);
    EXPECT_TRUE(QTest::qWaitFor([&] { return written.count() >= TOptions::skCount; }, 20000));
}

} // namespace
