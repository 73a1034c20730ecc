#pragma once
// OAuth 1.0a request signing (HMAC-SHA1): the signature base string of a request (method,
// base URL, every oauth_, query and form parameter, encoded and sorted), the signature and
// the Authorization header. The crypto and the encoding come from Qt.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace oauth {

using TParams = QList<QPair<QByteArray, QByteArray>>; // unencoded names and values

// RFC 3986 percent-encoding: unreserved characters kept, every other byte "%XX".
QByteArray Encode(const QByteArray& bytes);
// The base URL: scheme and host lower case, default port dropped, no query or fragment.
QByteArray BaseUrl(const QString& url);
// The parameters of the URL's query (decoded).
TParams QueryParams(const QString& url);
// METHOD & encoded base URL & encoded normalised parameter string.
QByteArray BaseString(const QByteArray& method, const QString& url, const TParams& params);
// Base64 of HMAC-SHA1 under "encoded consumer secret & encoded token secret".
QByteArray Sign(const QByteArray& baseString, const QByteArray& consumerSecret, const QByteArray& tokenSecret);
// "OAuth name="value", ..." of the oauth_ parameters (values encoded), in the order given.
QByteArray AuthorizationHeader(const TParams& oauthParams);
// The oauth_ parameters of an Authorization header (decoded); none when it is not one.
bool ParseAuthorization(const QByteArray& header, TParams* out);
// "a=b&c=d" (form encoded) to parameters (decoded; "+" read as a space).
TParams ParseForm(const QByteArray& body);

} // namespace oauth
