/*
 * Implements the settings store: the byte scrambler for secrets kept in the file, range checks and
 * Reset values for each group, and TOptions, which opens the in-memory ini and reads any scrambled
 * secrets from it. Each group reads and writes the shared ini directly, so a setter only changes
 * memory until Save or the destructor writes the whole file. Secrets are held apart in m_secrets,
 * and StoreSecretsInIni copies them into the Twitter section just before every Save or ToBytes.
 */
#include "loopetta/options.h"

#include "core/globals.h"
#include "core/log.h"

#include <QByteArray>
#include <algorithm>

// ---- scrambler -------------------------------------------------------------------------

namespace {

constexpr uint16_t kInitialKey = 0x5A3C;
constexpr uint16_t kFirstConstant = 0x6D2B;
constexpr uint16_t kSecondConstant = 0x4E91;

// The sum and product wrap within 16 bits. Both directions feed in the scrambled byte, so
// Unscramble rebuilds the same state sequence from its input.
uint16_t NextState(uint16_t state, uint8_t scrambled)
{
    return uint16_t(kFirstConstant - uint16_t((state + scrambled) * kSecondConstant));
}

} // namespace

QString TScrambler::Scramble(const QString& text)
{
    try {
        // An empty text yields an empty result rather than an encoding of nothing.
        if (text.isEmpty())
            return QString();
        QByteArray bytes = text.toUtf8();
        uint16_t state = kInitialKey;
        for (char& c : bytes) {
            // Only the high byte of the state keys each byte, and the next state depends on the
            // byte just written.
            const uint8_t out = uint8_t(c) ^ uint8_t(state >> 8);
            c = char(out);
            state = NextState(state, out);
        }
        // Base64 output is plain ASCII, so the Latin-1 conversion loses nothing.
        return QString::fromLatin1(bytes.toBase64());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Encrypt"), QString::fromLocal8Bit(e.what()));
        return QString();
    }
}

QString TScrambler::Unscramble(const QString& text)
{
    try {
        QByteArray b64 = text.toLatin1();
        // For example, 10 characters are cut to 8, dropping the last two.
        b64.truncate(b64.size() / 4 * 4); // a trailing incomplete group is ignored
        const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        // A decoding error gives an empty string, the same result as for an empty input.
        if (!decoded)
            return QString();
        QByteArray bytes = *decoded;
        uint16_t state = kInitialKey;
        for (char& c : bytes) {
            const uint8_t in = uint8_t(c);
            c = char(in ^ uint8_t(state >> 8));
            state = NextState(state, in);
        }
        return QString::fromUtf8(bytes);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Decrypt"), QString::fromLocal8Bit(e.what()));
        return QString();
    }
}

// ---- groups ----------------------------------------------------------------------------

QColor ColorFromIni(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// Red goes in the low byte, as ColorFromIni expects: pure red gives 255 and pure blue gives
// 16711680.
int ColorToIni(const QColor& color) { return color.blue() * 65536 + color.green() * 256 + color.red(); }

void TMapColorOptions::Reset()
{
    // These values match the defaults the getters return for a missing key.
    SetLand(8721685);
    SetSea(12068880);
    SetKenkyou(3159606);
    SetFrame(0);
}

void TShindoOptions::Reset()
{
    SetIniFile(QStringLiteral("tenkijp.ini"));
    SetUserAgent(QStringLiteral("Loopetta for Seismora"));
    SetTimeout(15000);
    SetRetry(20000);
}

const QString TMonitorOptions::kDefaultBaseURL = QStringLiteral("http://www.kmoni.bosai.go.jp/");
const QString TMonitorOptions::kDefaultImageFile =
    QStringLiteral("(BaseURL)data/map_img/RealTimeImg/[KyoshinType]/(date)/(datetime).[KyoshinType].gif");

int TMonitorOptions::Indicator1() const
{
    const int v = Int("Indicator1", 0);
    // A stored value outside 0..1, e.g. 5, reads as 0, so the value can always serve as a combo
    // index.
    return v >= 0 && v <= 1 ? v : 0;
}

int TMonitorOptions::Indicator2() const
{
    const int v = Int("Indicator2", 0);
    return v >= 0 && v <= 7 ? v : 0;
}

int TMonitorOptions::SpotSize() const
{
    const int v = Int("SpotSize", 2);
    // Unlike the indicators, an out-of-range spot size falls back to 2, not 0.
    return v >= 0 && v <= 2 ? v : 2;
}

void TMonitorOptions::Reset()
{
    SetIndicator1(0);
    SetIndicator2(0);
    SetNREnabled(true);
    SetNRLength(180);
    SetMaxLength(480);
    SetSpotSize(2);
    SetMinLevel(8);
    SetBaseURL(kDefaultBaseURL);
    SetImageFile(kDefaultImageFile);
    SetNRLevel(8);
}

void TGifAnimeOptions::Reset()
{
    SetNormalFrame(100);
    SetLastFrame(2000);
    SetLoop(true);
    SetComment(QStringLiteral("Created by Seismora"));
}

// The secret accessors go to the owner's memory copy, never to the ini, so they see values that
// Save has not written yet.
QString TTwitterOptions::ConsumerSecret() const { return m_owner.Secret(TOptions::skConsumerSecret); }
QString TTwitterOptions::AccessToken() const { return m_owner.Secret(TOptions::skAccessToken); }
QString TTwitterOptions::AccessTokenSecret() const { return m_owner.Secret(TOptions::skAccessTokenSecret); }
void TTwitterOptions::SetConsumerSecret(const QString& v) { m_owner.SetSecret(TOptions::skConsumerSecret, v); }
void TTwitterOptions::SetAccessToken(const QString& v) { m_owner.SetSecret(TOptions::skAccessToken, v); }
void TTwitterOptions::SetAccessTokenSecret(const QString& v) { m_owner.SetSecret(TOptions::skAccessTokenSecret, v); }
QString TTwitterOptions::MastodonToken() const { return m_owner.Secret(TOptions::skMastodonToken); }
void TTwitterOptions::SetMastodonToken(const QString& v) { m_owner.SetSecret(TOptions::skMastodonToken, v); }

void TTwitterOptions::Reset()
{
    // Only the switch and the two access tokens are cleared; the consumer secret, the Mastodon
    // settings and the service addresses keep their values.
    SetEnabled(false);
    SetAccessToken(QString());
    SetAccessTokenSecret(QString());
}

void TFormPointOptions::Reset()
{
    SetOptionsForm({400, 200});
    SetManualForm({440, 240});
    SetTestMapForm({480, 280});
}

// ---- options ---------------------------------------------------------------------------

QString TOptions::SecretName(TSecretKey key)
{
    static const char* const names[skCount] = {"ConsumerSecret", "AccessToken", "AccessTokenSecret", "MastodonToken"};
    // key must be below skCount, because the array is indexed without a check.
    return QLatin1String(names[key]);
}

QString TOptions::DefaultFileName() { return DataFolder() + QStringLiteral("/Loopetta.ini"); }

// The groups keep references to m_ini, which works because m_ini is declared, and so built, before
// them.
TOptions::TOptions(const QString& fileName)
    : m_ini(fileName.isEmpty() ? DefaultFileName() : fileName), m_mapColor(m_ini), m_shindo(m_ini), m_monitor(m_ini),
      m_gifAnime(m_ini), m_twitter(m_ini, *this), m_formPoint(m_ini)
{
    // The written file is readable and writable by its owner alone.
    m_ini.SetFileMode(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Secrets the file still holds: scrambled twice, as older versions wrote them.
    for (int k = 0; k < skCount; ++k) {
        const QString stored = m_ini.ReadString(QStringLiteral("Twitter"), SecretName(TSecretKey(k))).trimmed();
        if (stored.isEmpty())
            continue;
        // A stored value that fails to decode leaves Value empty, so FromFile stays false.
        m_secrets[k].Value = TScrambler::Unscramble(TScrambler::Unscramble(stored));
        m_secrets[k].FromFile = !m_secrets[k].Value.isEmpty();
    }
}

// A failed save at destruction is only logged.
TOptions::~TOptions() { Save(); }

void TOptions::SetSecret(TSecretKey key, const QString& value, bool inKeychain)
{
    m_secrets[key].Value = value;
    // A plain SetSecret passes false, marking the value as one the file should keep.
    m_secrets[key].InKeychain = inKeychain;
}

void TOptions::StoreSecretsInIni()
{
    // A secret lives in the file only while no keychain holds it.
    for (int k = 0; k < skCount; ++k) {
        const TSecret& s = m_secrets[k];
        const QString name = SecretName(TSecretKey(k));
        if (s.InKeychain || s.Value.isEmpty()) {
            // Keys already present are blanked; the two access-token keys are written empty even
            // when the file never had them.
            if (m_ini.ValueExists(QStringLiteral("Twitter"), name) || k == skAccessToken || k == skAccessTokenSecret)
                m_ini.WriteString(QStringLiteral("Twitter"), name, QString());
        } else {
            // Scrambled twice so that the constructor's double Unscramble reads it back.
            m_ini.WriteString(QStringLiteral("Twitter"), name, TScrambler::Scramble(TScrambler::Scramble(s.Value)));
        }
    }
}

QByteArray TOptions::ToBytes()
{
    // Copying the secrets in first makes the bytes match what Save would write.
    StoreSecretsInIni();
    return m_ini.ToBytes();
}

bool TOptions::Save()
{
    try {
        StoreSecretsInIni();
        QString error;
        // The error text UpdateFile reports is logged and Save returns false; the in-memory values
        // are kept.
        if (!m_ini.UpdateFile(&error)) {
            LogError(QStringLiteral("TOptions.Save"), error);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TOptions.Save"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}
