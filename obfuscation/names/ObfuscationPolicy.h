#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What is kept, as data: the words that are never taken for a name, the address ranges that
// identify nothing, and the words that make a number beside them a version.
namespace ObfuscationPolicy
{
// Built-in accounts ("SYSTEM", "sa", "IUSR", "DWM-1", "Windows User") and everyday words: never
// replaced as a host, domain or user name.
bool isCommonName(const QString &p_Name);
// The product's own names (its service, executables, folders): never taken for a host or user.
bool isProductWord(const QString &p_Name);
// What stands where a value is not known or not set ("-", "N/A", "unknown", "none", "NULL",
// empty, no letter or digit at all), and the accounts Windows makes for each session ("DWM-1",
// "UMFD-0"): no name, and no secret either.
bool isPlaceholder(const QString &p_Value);
// Any of the three: never replaced as a host, domain or user name.
bool isStopWord(const QString &p_Name);
// Whether a host or user name found by its shape may be learned, to be replaced wherever it stands
// bare: no stop word, no everyday word, and two characters at least. A single letter is replaced
// where its shape stands (KESTROVA\j), but bare it would take every "a" and "d" of the package.
bool isLearnable(const QString &p_Name);
// The first of the customer's words that cannot be one, with why ("'server', a common word"): a
// common word or a product word would be replaced in every text of the package and leave it
// unreadable. Empty where every word is fine.
QString refusedCustomerWord(const QStringList &p_Words);
// A field's value that names nobody, so never a name to learn: a placeholder ("-", ".", "N/A",
// "none", "unknown", "(local)", "Console", "x64"), a common name, an everyday or product word, a word
// of vendors' and software's names ("Microsoft", "Spooler").
bool isNoName(const QString &p_Value);
// Containers of a directory ("CN=Users", "CN=Computers"): no host.
bool isDirectoryWord(const QString &p_Name);

// Loopback, unspecified, the local network control block and netmasks.
bool keepsIpv4(quint32 p_Address);
// Loopback, unspecified and link-local multicast.
bool keepsIpv6(const quint8 *p_Address);
// All zeros and the broadcast address name no interface.
bool keepsMac(quint64 p_Mac);

// Whether p_Word (ASCII, any case, p_Size characters) is a file name extension ("log", "txt").
bool isFileExtension(const char *p_Word, int p_Size);
// Whether p_Word names a Kerberos service class ("HTTP", "cifs", "MSSQLSvc").
bool isServiceClass(const char *p_Word, int p_Size);
// Whether p_Word is the name of a share Windows or a management product makes itself, written with
// its '$' ("ADMIN$", "IPC$", "print$"): no computer account.
bool isWellKnownShare(const char *p_Word, int p_Size);

// Whether p_Word (ASCII, any case, p_Size characters) makes a dotted number right after it a
// version: "version", "ver", "ver.", "build", and names ending in "Version" at a word or camel-case boundary ("agentVersion",
// "file_version", not "Conversion"); "v" only where it
// touches the number (p_Attached), as in "v1.2.3.4". "release", "renew" and "lease" are no version
// words: DHCP logs put addresses after them.
bool isVersionWord(const char *p_Word, int p_Size, bool p_Attached);
} // namespace ObfuscationPolicy
