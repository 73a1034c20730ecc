/*
 * Builds the pieces of an OAuth 1.0a signed request. BaseString normalises the URL with BaseUrl,
 * encodes and sorts the parameters, and joins them. Sign turns that string into an HMAC-SHA1
 * signature, and AuthorizationHeader formats the oauth_ parameters. ParseAuthorization and
 * ParseForm read headers and form bodies back into decoded parameter lists.
 */
#include "loopetta/post/oauth.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace oauth {

QByteArray Encode(const QByteArray& bytes)
{
    // Qt keeps exactly the unreserved characters (letters, digits, "-._~") and writes
    // upper-case hex digits.
    return bytes.toPercentEncoding();
}

QByteArray BaseUrl(const QString& url)
{
    QUrl u(url);
    const QString scheme = u.scheme().toLower();
    QByteArray out = scheme.toUtf8() + "://" + u.host().toLower().toUtf8();
    const int port = u.port();
    // A default port is dropped, for example https on 443 or http on 80; any other positive port
    // is kept as ":port".
    if (port > 0 && !((scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443)))
        out += ':' + QByteArray::number(port);
    const QByteArray path = u.path(QUrl::FullyEncoded).toUtf8();
    out += path.isEmpty() ? QByteArray("/") : path;
    return out;
}

TParams QueryParams(const QString& url)
{
    const QUrl u(url);
    if (!u.hasQuery())
        return {};
    // The query is taken still encoded and decoded by ParseForm, so a "+" in it reads as a space.
    return ParseForm(u.query(QUrl::FullyEncoded).toUtf8());
}

QByteArray BaseString(const QByteArray& method, const QString& url, const TParams& params)
{
    QList<QPair<QByteArray, QByteArray>> encoded;
    for (const auto& [name, value] : params)
        encoded.append({Encode(name), Encode(value)});
    // Pairs sort by encoded name, then by encoded value, as the normalised string requires;
    // duplicate names are all kept.
    std::sort(encoded.begin(), encoded.end());
    QByteArray normal;
    for (const auto& [name, value] : encoded) {
        if (!normal.isEmpty())
            normal += '&';
        normal += name + '=' + value;
    }
    return method.toUpper() + '&' + Encode(BaseUrl(url)) + '&' + Encode(normal);
}

QByteArray Sign(const QByteArray& baseString, const QByteArray& consumerSecret, const QByteArray& tokenSecret)
{
    // An empty token secret still leaves the "&", giving a key of "encodedsecret&".
    const QByteArray key = Encode(consumerSecret) + '&' + Encode(tokenSecret);
    return QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64();
}

QByteArray AuthorizationHeader(const TParams& oauthParams)
{
    QByteArray out = "OAuth ";
    // Parameters are written in the order given, not sorted.
    for (qsizetype i = 0; i < oauthParams.size(); ++i) {
        if (i)
            out += ", ";
        out += Encode(oauthParams[i].first) + "=\"" + Encode(oauthParams[i].second) + '"';
    }
    return out;
}

bool ParseAuthorization(const QByteArray& header, TParams* out)
{
    const QByteArray h = header.trimmed();
    if (!h.startsWith("OAuth "))
        return false;
    out->clear();
    for (QByteArray item : h.mid(6).split(',')) {
        item = item.trimmed();
        const qsizetype eq = item.indexOf('=');
        // Each item must be name="value" with a non-empty name. For example, oauth_nonce="abc" has
        // eq 11 and size 17, and the value is mid(13, 3), which is "abc".
        if (eq <= 0 || item.size() < eq + 3 || item[eq + 1] != '"' || !item.endsWith('"'))
            return false;
        const QByteArray name = QByteArray::fromPercentEncoding(item.left(eq));
        // A realm parameter is not an oauth_ parameter, so it is skipped.
        if (name == "realm")
            continue;
        out->append({name, QByteArray::fromPercentEncoding(item.mid(eq + 2, item.size() - eq - 3))});
    }
    return true;
}

TParams ParseForm(const QByteArray& body)
{
    TParams params;
    if (body.isEmpty())
        return params;
    for (QByteArray pair : body.split('&')) {
        // "+" is replaced before percent-decoding, so an encoded "%2B" still yields a literal
        // plus.
        pair.replace('+', ' ');
        const qsizetype eq = pair.indexOf('=');
        // A pair without "=" becomes a name with an empty value; "a&b=" gives (a, "") and (b, "").
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        params.append({QByteArray::fromPercentEncoding(name), QByteArray::fromPercentEncoding(value)});
    }
    return params;
}

} // namespace oauth
