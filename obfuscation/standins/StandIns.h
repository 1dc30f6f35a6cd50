#pragma once

#include <QByteArray>

// The texts of the stand-ins, defined once: "host<n>", "host<n>.obfuscated.invalid", "user<n>",
// "word<n>", "domain<n>.obfuscated.invalid" and the NetBIOS domain's "obfuscated". Number 0 is
// this machine and its current user.
namespace StandIns
{
constexpr char kDomain[] = "obfuscated.invalid";
constexpr char kNetbiosDomain[] = "obfuscated";

inline QByteArray host(int p_Index)
{
    return "host" + QByteArray::number(p_Index);
}
inline QByteArray domainHost(int p_Index)
{
    return host(p_Index) + '.' + kDomain;
}
inline QByteArray user(int p_Index)
{
    return "user" + QByteArray::number(p_Index);
}
inline QByteArray word(int p_Index)
{
    return "word" + QByteArray::number(p_Index);
}
inline QByteArray domain(int p_Index)
{
    return "domain" + QByteArray::number(p_Index) + '.' + kDomain;
}
} // namespace StandIns
