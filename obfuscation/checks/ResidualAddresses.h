#pragma once

#include <QByteArray>

#include <functional>

// The residual check's count of addresses that slipped: IPv4 and IPv6 addresses and MACs in text
// (8-bit, or UTF-16 read through its ASCII units) that are neither a stand-in (100.64.0.0/10,
// 240.0.0.0/4, 2001:db8::/32, 02-00-00-xx-xx-xx) nor of a class that is kept (loopback,
// unspecified, netmasks, link-local multicast, broadcast, versions). Its own small parsers: it
// shares nothing with the scanner's recognisers.
namespace ResidualAddresses
{
// The longest address it reads, in bytes of UTF-16 text.
constexpr int kLongest = 2 * 64;

// The 16 bytes of an IPv6 address in its text form (groups, "::", a dotted IPv4 tail).
bool parseIpv6Address(const QByteArray &p_Text, quint8 *p_Bytes);
// Whether a version word or tag stands before p_At ("Version 10.0.17763.1"): a dotted value there
// is no address.
bool isVersionBefore(const char *p_Text, int p_At);

// Adds to p_Counts[0] (IPv4), [1] (IPv6), [2] (MAC) what begins in [p_From, p_To) of p_Text, 8-bit
// or UTF-16 (p_Wide).
void count(const QByteArray &p_Text, int p_From, int p_To, bool p_Wide,
           const std::function<bool(quint32)> &p_IsKeptVersion, int *p_Counts);
} // namespace ResidualAddresses
