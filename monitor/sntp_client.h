#pragma once
// One SNTP (RFC 4330) query over UDP: how far the local clock is off a time server.
//
// The offset uses the four time stamps of the exchange (request sent, received by the server,
// answer sent by the server, answer received), so the time the answer travels and the time
// the server holds it do not count. An answer counts only when it comes from the address
// asked, answers our own request (its originate time stamp is the one we sent), is a server
// answer (mode 4) with a stratum of 1..15, a synchronised server (leap indicator not 3) and a
// non-zero transmit time. The request's stamp has random bits below the millisecond.

#include "core/datetime.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

struct addrinfo;

struct TSntpAnswer {
    bool Ok = false;
    int64_t OffsetMs = 0;    // local clock minus server clock
    int64_t RoundTripMs = 0; // the exchange without the server's own holding time
    QString Error;           // why there is no answer
    uint64_t TransmitStamp = 0; // the stamp the request carried (the answer must echo it)
};

// Blocks up to timeoutMs for the name and again up to timeoutMs for the answer, and ends
// within about 20 ms once *abort becomes true. host: a name or an address; port: usually 123.
// The name is resolved on a helper thread that owns what it works on: a resolution that
// hangs (an unreachable name server) is left to finish by itself.
TSntpAnswer QuerySntp(const QString& host, int port, int timeoutMs, const std::atomic<bool>* abort = nullptr);

// Tests replace the name resolution (getaddrinfo's signature; the result must come from
// getaddrinfo). None: getaddrinfo itself.
using TSntpResolver = std::function<int(const char* name, const char* service, const addrinfo* hints, addrinfo** out)>;
void SetSntpResolverForTesting(TSntpResolver resolver);

// NTP time stamps (seconds since 1900-01-01 UTC in 32.32 fixed point) and Unix milliseconds.
uint64_t UnixMsToNtp(int64_t unixMs);
int64_t NtpToUnixMs(uint64_t ntp);
// The system clock as Unix milliseconds (UTC).
int64_t SystemUnixMs();
