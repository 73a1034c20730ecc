/*
 * Sends blocking HTTP GET and POST requests through libcurl and returns every outcome, failures
 * included, as a THttpResult. The public request methods build a body and call Perform. Perform
 * configures the client's one long-lived easy handle, applies the proxy through ProxyCheck, and
 * runs the transfer on the multi handle in a loop that wakes at least every 50 ms to check the
 * abort flag and the read and total deadlines. WriteBody, WriteHeader and Progress fill a
 * TRequestState on Perform's stack and stamp LastActivity, which the loop measures silence
 * against. Cookies and handle-wide options live on the easy handle across requests, while the
 * connection cache lives on the multi handle.
 */
#include "platform/http.h"

#include "core/globals.h"
#include "platform/proxy_settings.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's process-wide set-up, done once and before the first handle, from any thread.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one request collects while it runs.
struct TRequestState {
    // Grows chunk by chunk in WriteBody; never longer than MaxBody when a limit is set.
    QByteArray Body;
    THttpHeaders Headers;
    // Last time any header, body byte or upload progress was seen; Perform's read time-out
    // measures silence from here.
    Clock::time_point LastActivity;
    // Last upload byte count Progress saw, so only a change counts as activity.
    curl_off_t UploadedNow = 0;
    qint64 MaxBody = 0; // 0: no limit
    // Set only by WriteBody's refusal, which lets Perform tell its own limit apart from other
    // write errors.
    bool TooLarge = false;
};

// Called by curl for each chunk of the decoded body. The limit is checked before appending, so
// with MaxBody 100, Body at 90 and a 20-byte chunk, 110 > 100 refuses the chunk and Body stays at
// 90. Any return other than size * count makes curl end the transfer with CURLE_WRITE_ERROR, which
// Perform turns into CURLE_FILESIZE_EXCEEDED.
size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* st = static_cast<TRequestState*>(user);
    if (st->MaxBody > 0 && st->Body.size() + qint64(size * count) > st->MaxBody) {
        st->TooLarge = true;
        return 0; // curl ends the transfer with a write error
    }
    st->Body.append(data, qsizetype(size * count));
    st->LastActivity = Clock::now();
    return size * count;
}

// Called by curl for each header line, status lines and the blank closing line included. trimmed()
// strips the CRLF. The blank line and any line starting with ':' fail the colon > 0 test and are
// skipped. Because each status line clears the list, only the final response's headers remain.
size_t WriteHeader(char* data, size_t size, size_t count, void* user)
{
    auto* st = static_cast<TRequestState*>(user);
    st->LastActivity = Clock::now();
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        st->Headers.clear(); // a new response begins (after a redirect, 100 or a proxy reply)
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        st->Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

// Only the upload counter is watched, because received bytes are already stamped by WriteBody.
// Without this, a long upload with no reply yet would look like silence and trip the read
// time-out. Returning 0 lets the transfer go on.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    auto* st = static_cast<TRequestState*>(user);
    if (ulnow != st->UploadedNow) {
        st->UploadedNow = ulnow;
        st->LastActivity = Clock::now();
    }
    return 0;
}

// curl_slist_append returns the list's head, so the list is taken by reference. An empty value is
// written as "Name;" as explained below.
void AppendHeaders(curl_slist*& list, const THttpHeaders& headers)
{
    for (const auto& [name, value] : headers) {
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        list = curl_slist_append(list, line.constData());
    }
}

bool IsResetCode(CURLcode code)
{
    // The peer reset or aborted the connection, or dropped it before the reply was whole.
    return code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING
        || code == CURLE_PARTIAL_FILE;
}

} // namespace

// Searches from the end, so the last of several headers with the same name wins. For example, with
// ("A","1") and ("a","2"), Header("A") gives "2".
QByteArray THttpResult::Header(const QByteArray& name) const
{
    for (auto it = Headers.crbegin(); it != Headers.crend(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            return it->second;
    return {};
}

// The curl error text comes first because Status may then be 0 or a proxy's CONNECT code.
// Otherwise the result reads, for example, "HTTP 404".
QString THttpResult::Describe() const
{
    if (CurlError != 0)
        return ErrorText;
    return QStringLiteral("HTTP %1").arg(Status);
}

THttpClient::THttpClient()
{
    // Must run before any handle is created.
    GlobalInit();
    m_multi = curl_multi_init();
    InitEasy();
}

// Sets the options that last for the handle's life; Perform sets the per-request ones each time.
// NOSIGNAL keeps curl from using signals, which matters when several threads use curl. Both
// protocol lists keep the first URL and every redirect target to http and https. COOKIEFILE ""
// starts the cookie engine without reading a file. NOPROGRESS 0 is needed, or Progress is never
// called.
void THttpClient::InitEasy()
{
    m_easy = curl_easy_init();
    CURL* e = m_easy;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_cookies)
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, ""); // cookie engine on, in memory
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
}

THttpClient::~THttpClient()
{
    // The easy handle is not attached here, because Perform always removes it from the multi
    // handle before returning.
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    curl_easy_cleanup(static_cast<CURL*>(m_easy));
}

// Examples: total 5000 gives 5000. Total 0 with connect 10000 and read 10000 gives 20000. Total 0
// with read 0 gives 0 (none). Total -1 always gives 0.
int THttpClient::EffectiveTotalTimeout() const
{
    if (m_totalTimeoutMs > 0)
        return m_totalTimeoutMs;
    if (m_totalTimeoutMs < 0 || m_connectTimeoutMs <= 0 || m_readTimeoutMs <= 0)
        return 0;
    return m_connectTimeoutMs + m_readTimeoutMs;
}

void THttpClient::SetFollowRedirects(bool on, int maxRedirects)
{
    m_followRedirects = on;
    // Handed to CURLOPT_MAXREDIRS unchanged on each request.
    m_maxRedirects = maxRedirects;
}

void THttpClient::SetRequestHeader(const QByteArray& name, const QByteArray& value)
{
    // Removing first drops every case-insensitive match, so "accept" followed by "Accept" leaves
    // only the new line, placed last.
    RemoveRequestHeader(name);
    m_headers.append({name, value});
}

void THttpClient::RemoveRequestHeader(const QByteArray& name)
{
    m_headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

void THttpClient::SetCookiesEnabled(bool on)
{
    // Returning early keeps the cookies when nothing changes.
    if (on == m_cookies)
        return;
    // Must be set before InitEasy, which reads it. The new handle has no cookies and only
    // InitEasy's options; Perform reapplies the rest on each request.
    m_cookies = on;
    // Once on, curl's cookie engine cannot be switched off: start from a fresh handle.
    curl_easy_cleanup(static_cast<CURL*>(m_easy));
    InitEasy();
}

void THttpClient::ClearCookies()
{
    // Erases every cookie held in memory; the engine stays on.
    curl_easy_setopt(static_cast<CURL*>(m_easy), CURLOPT_COOKIELIST, "ALL");
}

void THttpClient::Disconnect()
{
    ResetMulti();
}

void THttpClient::ResetMulti()
{
    // The connection cache belongs to the multi handle: a new one starts with none.
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    // Safe between requests only, since Perform has detached the easy handle by then.
    m_multi = curl_multi_init();
}

QByteArray THttpClient::PercentEncode(const QByteArray& bytes)
{
    // Space becomes "%20", not "+"; for example, "a b&c" gives "a%20b%26c".
    return bytes.toPercentEncoding(); // keeps A-Z a-z 0-9 - . _ ~, upper-case hex
}

// The user name, password, auth scheme and port are reset first, so values from an earlier request
// do not linger when the proxy or basic auth is now off. A port of 0 leaves the port to the
// address or curl's default.
void THttpClient::ProxyCheck()
{
    CURL* e = m_easy;
    const TProxySettings proxy = ProxySettings();
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(e, CURLOPT_PROXYPORT, 0L);
    const QString server = proxy.Server.trimmed();
    if (!proxy.Enabled || server.isEmpty()) {
        // An empty string makes curl use no proxy at all.
        curl_easy_setopt(e, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
        return;
    }
    QByteArray address = server.toUtf8();
    if (!address.contains("://")) {
        if (address.count(':') > 1 && !address.startsWith('[')) // bare IPv6 literal
            address = '[' + address + ']';
        address.prepend("http://");
    }
    curl_easy_setopt(e, CURLOPT_PROXY, address.constData());
    curl_easy_setopt(e, CURLOPT_NOPROXY, ""); // every host through the proxy
    if (proxy.Port > 0)
        curl_easy_setopt(e, CURLOPT_PROXYPORT, long(proxy.Port));
    if (proxy.BasicAuth) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy.Username.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy.Password.toUtf8().constData());
    }
}

THttpResult THttpClient::Get(const QString& url, const THttpHeaders& extraHeaders)
{
    return Perform(url, TMethod::Get, {}, {}, nullptr, extraHeaders);
}

THttpResult THttpClient::PostForm(const QString& url, const QList<QPair<QString, QString>>& fields,
                                  const THttpHeaders& extraHeaders)
{
    // Example: fields ("q","a b") and ("n","1") give "q=a%20b&n=1".
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += PercentEncode(name.toUtf8()) + '=' + PercentEncode(value.toUtf8());
    }
    return Perform(url, TMethod::Post, body, "application/x-www-form-urlencoded", nullptr, extraHeaders);
}

THttpResult THttpClient::Post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                              const THttpHeaders& extraHeaders)
{
    return Perform(url, TMethod::Post, body, contentType, nullptr, extraHeaders);
}

THttpResult THttpClient::PostMultipart(const QString& url, const QList<THttpPart>& parts,
                                       const THttpHeaders& extraHeaders)
{
    // Only Multipart makes Perform read parts.
    return Perform(url, TMethod::Multipart, {}, {}, &parts, extraHeaders);
}

// Runs one request on the shared handle and returns once it is finished, failed, timed out or
// aborted. Every option that points into this stack frame or into the arguments is detached before
// returning.
THttpResult THttpClient::Perform(const QString& url, TMethod method, const QByteArray& body,
                                 const QByteArray& contentType, const QList<THttpPart>* parts,
                                 const THttpHeaders& extraHeaders)
{
    CURL* e = m_easy;
    CURLM* multi = m_multi;
    THttpResult result;
    TRequestState st;
    // curl writes its message here during the transfer; the pointer is cleared before returning
    // because the handle outlives this frame.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(e, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    // All three callbacks share the one state object.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &st);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &st);
    // A negative time-out is clamped to 0, which curl reads as its default.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(0, m_connectTimeoutMs)));
    // 0 means no limit, both for WriteBody and for curl's MAXFILESIZE check.
    st.MaxBody = std::max<qint64>(0, m_maxBodySize);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(st.MaxBody)); // an announced length is refused early
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(m_maxRedirects));
    // An empty agent removes the option, so no client-set User-Agent is used.
    curl_easy_setopt(e, CURLOPT_USERAGENT, m_userAgent.isEmpty() ? nullptr : m_userAgent.constData());
    // Null and empty differ: empty asks for every encoding curl can decode, while null turns
    // compression off.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, m_acceptEncoding.isNull() ? nullptr : m_acceptEncoding.constData());
    const QByteArray caFile = m_caFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile.constData());

    curl_slist* headerList = nullptr;
    AppendHeaders(headerList, m_headers);
    AppendHeaders(headerList, extraHeaders);
    // Only a plain POST gets a Content-Type from here; multipart gets its own from curl, boundary
    // included.
    if (method == TMethod::Post && !contentType.isEmpty())
        headerList = curl_slist_append(headerList, ("Content-Type: " + contentType).constData());
    headerList = curl_slist_append(headerList, "Expect:"); // no 100-continue round trip
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList);

    curl_mime* mime = nullptr;
    switch (method) {
    case TMethod::Get:
        // The handle is reused, so a GET has to undo a previous POST's method.
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        break;
    case TMethod::Post:
        // The size is set, so curl never measures the body with strlen, and bytes after a NUL are
        // still sent. POSTFIELDS does not copy the data, and body stays alive until Perform
        // returns.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.constData());
        break;
    case TMethod::Multipart:
        // The mime tree is freed at the end of Perform, after it is detached from the handle.
        mime = curl_mime_init(e);
        for (const THttpPart& p : *parts) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, p.Name.constData());
            if (!p.FilePath.isEmpty()) {
                curl_mime_filedata(part, p.FilePath.toLocal8Bit().constData());
                // Defaults to the base name, so "/tmp/a/report.pdf" is sent as "report.pdf".
                const QByteArray fileName = p.FileName.isEmpty() ? QFileInfo(p.FilePath).fileName().toUtf8() : p.FileName;
                curl_mime_filename(part, fileName.constData());
            } else {
                curl_mime_data(part, p.Data.constData(), size_t(p.Data.size()));
                if (!p.FileName.isEmpty())
                    curl_mime_filename(part, p.FileName.constData());
            }
            if (!p.ContentType.isEmpty())
                curl_mime_type(part, p.ContentType.constData());
            if (!p.TransferEncoding.isEmpty())
                curl_mime_encoder(part, p.TransferEncoding.constData());
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, mime);
        break;
    }

    // Applied last, so the proxy settings in force at send time are the ones used.
    ProxyCheck();

    // The transfer runs on our own multi handle so that the read time-out (silence on an
    // established connection) and the abort flag are checked at a fine grain.
    const auto start = Clock::now();
    // Silence is measured from the start until a callback or the connection moves the stamp.
    st.LastActivity = start;
    bool connected = false, readTimedOut = false, totalTimedOut = false, aborted = false, done = false;
    const int totalMs = EffectiveTotalTimeout();
    const auto totalLimit = std::chrono::milliseconds(totalMs);
    CURLcode code = CURLE_OK;
    const bool readLimited = m_readTimeoutMs > 0;
    const auto readLimit = std::chrono::milliseconds(m_readTimeoutMs);
    // curl's own connect time-out strikes first; this only bounds a stall before the
    // connection is seen to stand.
    const auto connectLimit = std::chrono::milliseconds(m_connectTimeoutMs > 0 ? m_connectTimeoutMs : 300000);
    curl_multi_add_handle(multi, e);
    while (!done) {
        int running = 0;
        // Drives the transfer without blocking; the loop ends on CURLMSG_DONE, not on running.
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            qstrncpy(errorBuffer, curl_multi_strerror(mc), sizeof errorBuffer);
            break;
        }
        int queued = 0;
        // Drains every queued message; only this handle's completion matters.
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                code = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        const auto now = Clock::now();
        // Checked after the completion test, so a transfer that has already finished keeps its own
        // result even when the flag is set.
        if (m_abort && m_abort->load()) {
            aborted = true;
            break;
        }
        if (!connected) {
            curl_off_t pretransfer = 0;
            // Becomes nonzero once the connection, TLS and any proxy tunnel are set up. Silence
            // counts from then, so a slow connect does not use up the read budget. max() keeps a
            // later stamp from a callback.
            curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
            if (pretransfer > 0) {
                connected = true;
                st.LastActivity = std::max(st.LastActivity, now);
            } else if (readLimited && now - start > connectLimit + readLimit) {
                readTimedOut = true;
                break;
            }
        }
        // Example: with a 10000 ms limit and the last byte at 3 s, the check at about 13.05 s
        // stops the request.
        if (readLimited && connected && now - st.LastActivity > readLimit) {
            readTimedOut = true;
            break;
        }
        // The total deadline counts connecting and redirects too.
        if (totalMs > 0 && now - start > totalLimit) {
            totalTimedOut = true;
            break;
        }
        // Waits up to 50 ms or until a socket is ready; this sets how finely the abort flag and
        // time-outs are checked.
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(multi, e);

    // The code is still CURLE_OK after a break, so these set the real outcome and replace curl's
    // text.
    if (readTimedOut) {
        code = CURLE_OPERATION_TIMEDOUT;
        qstrncpy(errorBuffer, QByteArray("Read timed out after " + QByteArray::number(m_readTimeoutMs) + " ms").constData(),
                 sizeof errorBuffer);
    } else if (totalTimedOut) {
        code = CURLE_OPERATION_TIMEDOUT;
        qstrncpy(errorBuffer, QByteArray("Request took longer than " + QByteArray::number(totalMs) + " ms").constData(),
                 sizeof errorBuffer);
    } else if (aborted) {
        code = CURLE_ABORTED_BY_CALLBACK;
        qstrncpy(errorBuffer, "Request aborted", sizeof errorBuffer);
    }

    long status = 0, connectStatus = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // The proxy's reply to CONNECT; 0 when no tunnel was used.
    curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);

    result.Status = int(status);
    result.Body = std::move(st.Body);
    result.Headers = std::move(st.Headers);
    result.EffectiveUrl = effective ? QByteArray(effective) : QByteArray();
    // The body limit can fail in two ways: curl's check on an announced length
    // (CURLE_FILESIZE_EXCEEDED), or WriteBody's refusal (CURLE_WRITE_ERROR). Both end up as one
    // code and one text, and Body holds what arrived before the refusal.
    result.TooLarge = st.TooLarge || code == CURLE_FILESIZE_EXCEEDED;
    if (result.TooLarge && code == CURLE_WRITE_ERROR)
        code = CURLE_FILESIZE_EXCEEDED;
    if (result.TooLarge)
        qstrncpy(errorBuffer, QByteArray("Body larger than " + QByteArray::number(st.MaxBody) + " bytes").constData(),
                 sizeof errorBuffer);
    result.CurlError = int(code);
    if (code != CURLE_OK) {
        // The buffer is more specific; an empty buffer falls back to curl's generic text for the
        // code.
        result.ErrorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        result.TimedOut = code == CURLE_OPERATION_TIMEDOUT;
        // A proxy that refused the tunnel answered; that is no reset.
        if (connectStatus >= 300) {
            // Status then carries the proxy's answer, for example 407, while Describe still
            // returns the error text.
            result.Status = int(connectStatus);
        } else {
            result.ConnectionReset = IsResetCode(code);
        }
    }

    // What the exchange says about the network (an answer, or no way to the peer at all).
    if (!aborted) {
        // An abort says nothing about the network, so it is not reported. A time-out before the
        // connection stood counts as no way to the peer.
        if (code == CURLE_OK)
            NoteNetworkExchange(true);
        else if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT
                 || (result.TimedOut && !connected))
            NoteNetworkExchange(false);
    }

    // Detaches every pointer into this frame and the arguments, because the handle outlives the
    // call.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, nullptr);
    // The mime tree is detached before it is freed.
    if (mime) {
        curl_easy_setopt(e, CURLOPT_MIMEPOST, nullptr);
        curl_mime_free(mime);
    }
    curl_slist_free_all(headerList);
    return result;
}
