#pragma once
// Loopetta's settings: "Loopetta.ini" in Loopetta's data folder, read once at start into
// memory and written back (whole file, owner-only) when the options are freed at program
// end. Every reader asks an accessor at the moment it needs the value. Six groups: map
// colours, intensity information, strong-motion monitor, GIF animation, Twitter, window
// positions. A value that is missing or not a number reads as its default.
//
// Secrets (the posting account's access token and secret, and the application's consumer
// secret) are not kept in the file: they live in the keychain (TSecretKeeper) and the file
// holds them only while no keychain has taken them. Files written by older versions keep
// the tokens scrambled twice with TScrambler; they are still read.

#include "core/ini_file.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

// The reversible scrambler of older settings files (not protection: it only hides a value
// from a glance). Works on the UTF-8 bytes; the result is Base64.
namespace TScrambler {
QString Scramble(const QString& text);
// A trailing incomplete Base64 group is ignored; a text that is not Base64 gives "".
QString Unscramble(const QString& text);
} // namespace TScrambler

class TOptions;

class TOptionsGroup {
public:
    explicit TOptionsGroup(TMemIniFile& ini, const char* section) : m_ini(ini), m_section(QLatin1String(section)) {}

protected:
    int Int(const char* key, int def) const { return m_ini.ReadInteger(m_section, QLatin1String(key), def); }
    bool Bool(const char* key, bool def) const { return m_ini.ReadBool(m_section, QLatin1String(key), def); }
    QString Str(const char* key, const QString& def) const { return m_ini.ReadString(m_section, QLatin1String(key), def); }
    void SetInt(const char* key, int v) { m_ini.WriteInteger(m_section, QLatin1String(key), v); }
    void SetBool(const char* key, bool v) { m_ini.WriteBool(m_section, QLatin1String(key), v); }
    void SetStr(const char* key, const QString& v) { m_ini.WriteString(m_section, QLatin1String(key), v); }

    TMemIniFile& m_ini;
    QString m_section;
};

// Colours as the file keeps them: blue * 65536 + green * 256 + red.
QColor ColorFromIni(int value);
int ColorToIni(const QColor& color);

class TMapColorOptions : public TOptionsGroup {
public:
    explicit TMapColorOptions(TMemIniFile& ini) : TOptionsGroup(ini, "MapColor") {}
    int Land() const { return Int("Land", 8721685); }
    int Sea() const { return Int("Sea", 12068880); }
    int Kenkyou() const { return Int("Kenkyou", 3159606); }
    int Frame() const { return Int("Frame", 0); }
    void SetLand(int v) { SetInt("Land", v); }
    void SetSea(int v) { SetInt("Sea", v); }
    void SetKenkyou(int v) { SetInt("Kenkyou", v); }
    void SetFrame(int v) { SetInt("Frame", v); }
    void Reset();
};

class TShindoOptions : public TOptionsGroup {
public:
    explicit TShindoOptions(TMemIniFile& ini) : TOptionsGroup(ini, "Shindo") {}
    QString IniFile() const { return Str("IniFile", QStringLiteral("tenkijp.ini")); }
    QString UserAgent() const { return Str("UserAgent", QStringLiteral("Loopetta for Seismora")); }
    int Timeout() const { return Int("Timeout", 15000); }
    int Retry() const { return Int("Retry", 20000); }
    void SetIniFile(const QString& v) { SetStr("IniFile", v); }
    void SetUserAgent(const QString& v) { SetStr("UserAgent", v); }
    void SetTimeout(int v) { SetInt("Timeout", v); }
    void SetRetry(int v) { SetInt("Retry", v); }
    void Reset();
};

class TMonitorOptions : public TOptionsGroup {
public:
    static const QString kDefaultBaseURL;
    static const QString kDefaultImageFile;
    explicit TMonitorOptions(TMemIniFile& ini) : TOptionsGroup(ini, "Monitor") {}
    int Indicator1() const; // 0..1: surface, borehole
    int Indicator2() const; // 0..7: the measure
    bool NREnabled() const { return Bool("NREnabled", true); }
    int NRLength() const { return Int("NRLength", 180); }
    int MaxLength() const { return Int("MaxLength", 480); }
    int SpotSize() const; // 0..2
    int MinLevel() const { return Int("MinLevel", 8); }
    int ThreadNum() const { return Int("ThreadNum", 4); }
    QString BaseURL() const { return Str("BaseURL", kDefaultBaseURL); }
    QString ImageFile() const { return Str("ImageFile", kDefaultImageFile); }
    int NRLevel() const { return Int("NRLevel", 8); }
    void SetIndicator1(int v) { SetInt("Indicator1", v); }
    void SetIndicator2(int v) { SetInt("Indicator2", v); }
    void SetNREnabled(bool v) { SetBool("NREnabled", v); }
    void SetNRLength(int v) { SetInt("NRLength", v); }
    void SetMaxLength(int v) { SetInt("MaxLength", v); }
    void SetSpotSize(int v) { SetInt("SpotSize", v); }
    void SetMinLevel(int v) { SetInt("MinLevel", v); }
    void SetThreadNum(int v) { SetInt("ThreadNum", v); }
    void SetBaseURL(const QString& v) { SetStr("BaseURL", v); }
    void SetImageFile(const QString& v) { SetStr("ImageFile", v); }
    void SetNRLevel(int v) { SetInt("NRLevel", v); }
    void Reset(); // every key but ThreadNum
};

class TGifAnimeOptions : public TOptionsGroup {
public:
    explicit TGifAnimeOptions(TMemIniFile& ini) : TOptionsGroup(ini, "GifAnime") {}
    int NormalFrame() const { return Int("NormalFrame", 100); }
    int LastFrame() const { return Int("LastFrame", 2000); }
    bool Loop() const { return Bool("Loop", true); }
    QString Comment() const { return Str("Comment", QStringLiteral("Created by Seismora")); }
    void SetNormalFrame(int v) { SetInt("NormalFrame", v); }
    void SetLastFrame(int v) { SetInt("LastFrame", v); }
    void SetLoop(bool v) { SetBool("Loop", v); }
    void SetComment(const QString& v) { SetStr("Comment", v); }
    void Reset();
};

// The secrets are held in memory (the options' own copy); the file keys are written by
// TOptions::Save according to where they live.
class TTwitterOptions : public TOptionsGroup {
public:
    explicit TTwitterOptions(TMemIniFile& ini, TOptions& owner) : TOptionsGroup(ini, "Twitter"), m_owner(owner) {}
    bool Enabled() const { return Bool("Enabled", false); }
    void SetEnabled(bool v) { SetBool("Enabled", v); }
    QString UserAgent() const { return Str("UserAgent", QStringLiteral("Loopetta for Seismora")); }
    void SetUserAgent(const QString& v) { SetStr("UserAgent", v); }
    // The application's registration: entered by the user who registered it (no built-in
    // key). The key is a plain setting; the secret is kept like the tokens.
    QString ConsumerKey() const { return Str("ConsumerKey", QString()); }
    void SetConsumerKey(const QString& v) { SetStr("ConsumerKey", v); }
    QString ConsumerSecret() const;
    QString AccessToken() const;
    QString AccessTokenSecret() const;
    void SetConsumerSecret(const QString& v);
    void SetAccessToken(const QString& v);
    void SetAccessTokenSecret(const QString& v);
    // The service's addresses (the API, the chunked media upload, the authorisation page)
    // and the media form: the chunked upload (default) or the older single request.
    QString ApiURL() const { return Str("ApiURL", QStringLiteral("https://api.twitter.com")); }
    QString UploadURL() const { return Str("UploadURL", QStringLiteral("https://upload.twitter.com")); }
    QString WebURL() const { return Str("WebURL", QStringLiteral("https://api.twitter.com")); }
    bool ChunkedMedia() const { return Bool("ChunkedMedia", true); }
    void SetApiURL(const QString& v) { SetStr("ApiURL", v); }
    void SetUploadURL(const QString& v) { SetStr("UploadURL", v); }
    void SetWebURL(const QString& v) { SetStr("WebURL", v); }
    void SetChunkedMedia(bool v) { SetBool("ChunkedMedia", v); }
    // The second target, a Mastodon-compatible server: posting allowed, its address, and its
    // access token (a secret, kept like the tokens).
    bool MastodonEnabled() const { return Bool("MastodonEnabled", false); }
    QString MastodonURL() const { return Str("MastodonURL", QString()); }
    QString MastodonToken() const;
    void SetMastodonEnabled(bool v) { SetBool("MastodonEnabled", v); }
    void SetMastodonURL(const QString& v) { SetStr("MastodonURL", v); }
    void SetMastodonToken(const QString& v);
    // Posting allowed: enabled and both tokens present.
    bool CanPost() const { return Enabled() && !AccessToken().isEmpty() && !AccessTokenSecret().isEmpty(); }
    // Posting to the Mastodon-compatible server allowed: enabled, with an address and a token.
    bool CanPostMastodon() const { return MastodonEnabled() && !MastodonURL().isEmpty() && !MastodonToken().isEmpty(); }
    void Reset(); // not enabled, no tokens

private:
    TOptions& m_owner;
};

class TFormPointOptions : public TOptionsGroup {
public:
    explicit TFormPointOptions(TMemIniFile& ini) : TOptionsGroup(ini, "FormPoint") {}
    QPoint OptionsForm() const { return {Int("OptionsFormX", 400), Int("OptionsFormY", 200)}; }
    QPoint ManualForm() const { return {Int("ManualFormX", 440), Int("ManualFormY", 240)}; }
    QPoint TestMapForm() const { return {Int("TestMapFormX", 480), Int("TestMapFormY", 280)}; }
    void SetOptionsForm(QPoint p) { SetInt("OptionsFormX", p.x()), SetInt("OptionsFormY", p.y()); }
    void SetManualForm(QPoint p) { SetInt("ManualFormX", p.x()), SetInt("ManualFormY", p.y()); }
    void SetTestMapForm(QPoint p) { SetInt("TestMapFormX", p.x()), SetInt("TestMapFormY", p.y()); }
    void Reset();
};

class TOptions {
public:
    // The secrets, by the name they have in the keychain and in the file.
    enum TSecretKey { skConsumerSecret, skAccessToken, skAccessTokenSecret, skMastodonToken, skCount };
    static QString SecretName(TSecretKey key); // "ConsumerSecret", "AccessToken", ...

    // fileName: the settings file (Loopetta.ini in the data folder by default).
    explicit TOptions(const QString& fileName = QString());
    ~TOptions(); // writes the file
    TOptions(const TOptions&) = delete;
    TOptions& operator=(const TOptions&) = delete;

    static QString DefaultFileName();
    QString FileName() const { return m_ini.FileName(); }

    TMapColorOptions& MapColor() { return m_mapColor; }
    TShindoOptions& Shindo() { return m_shindo; }
    TMonitorOptions& Monitor() { return m_monitor; }
    TGifAnimeOptions& GifAnime() { return m_gifAnime; }
    TTwitterOptions& Twitter() { return m_twitter; }
    TFormPointOptions& FormPoint() { return m_formPoint; }

    // Secrets in memory. A secret read from an older file (scrambled) counts as "in the file"
    // until a keychain has taken it.
    QString Secret(TSecretKey key) const { return m_secrets[key].Value; }
    void SetSecret(TSecretKey key, const QString& value, bool inKeychain = false);
    // The keychain now holds the value (the file keeps it no longer).
    void SetSecretInKeychain(TSecretKey key, bool held) { m_secrets[key].InKeychain = held; }
    bool SecretInKeychain(TSecretKey key) const { return m_secrets[key].InKeychain; }
    // True when the file held the secret when it was read.
    bool SecretFromFile(TSecretKey key) const { return m_secrets[key].FromFile; }

    // Writes the file now (owner-only); false on failure (logged).
    bool Save();
    // The file's bytes as Save would write them.
    QByteArray ToBytes();

private:
    void StoreSecretsInIni();

    struct TSecret {
        QString Value;
        bool InKeychain = false;
        bool FromFile = false;
    };
    TMemIniFile m_ini;
    TMapColorOptions m_mapColor;
    TShindoOptions m_shindo;
    TMonitorOptions m_monitor;
    TGifAnimeOptions m_gifAnime;
    TTwitterOptions m_twitter;
    TFormPointOptions m_formPoint;
    TSecret m_secrets[skCount];
};
