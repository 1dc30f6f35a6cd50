#include "ObfuscationPolicy.h"

#include "CharClass.h"

#include <algorithm>
#include <cstring>

namespace ObfuscationPolicy
{
namespace
{
const char *const kCommonNames[] = {
    "root",   "admin",          "administrator", "administrators", "system", "guest",     "user",
    "users",  "test",           "default",       "defaultuser0",   "public", "all users", "nobody",
    "daemon", "service",        "network service", "local service", "everyone", "localhost", "local",
    "localdomain", "home",      "lan",           "workgroup",      "domain", "server",    "host",
    "wine",   "default user",   "nt authority",  "builtin",       "anonymous",      "anonymous logon",
    // Windows' own accounts and the owner its setup registers when no one is named.
    "localsystem", "defaultaccount", "wdagutilityaccount", "krbtgt", "iusr", "trustedinstaller",
    "authenticated users", "interactive", "creator owner", "windows user",
};

// What logs, events and reports write where a value is not known or not set.
const char *const kPlaceholders[] = {
    "-",    "--",     "none",  "null",  "nil",     "n/a",       "na",     "unknown", "true",   "false",
    "default", "empty", "unset", "undefined", "(none)", "<none>", "(null)", "<null>", "not set", "not available",
    "notset", "(local)",
};

// The accounts Windows, IIS and SQL Server make themselves, as an event's or a table's account
// field names them ("NETWORK SERVICE" is read up to its blank, "NT AUTHORITY\SYSTEM" and
// "IIS APPPOOL\x" may be read up to theirs, as "Window Manager\DWM-1" and "Font Driver Host\UMFD-0");
// the sessions' own accounts of the Window Manager and the font driver ("DWM-1", "UMFD-0") go by
// their prefix.
const char *const kBuiltInAccounts[] = {
    "sa", "network", "nt", "iis", "window", "font", "local system", "localservice", "networkservice",
    "iwam", "defaultapppool", "mssqlserver", "sqlserveragent",
};

// The names the product and this tool use for themselves.
const char *const kProductWords[] = {
    "ombrion",      "ombrino",        "ombrionsrv",   "ombrion-support", "ombrion-sa",   "ombrionadmin",
    "ombrionadminsa", "veltrane",     "veltrane-ombrion", "zolv",       "relay",        "portal",
    "logon",        "shield",         "viewer",
};

// Everyday English words a log is written in: replaced as whole words they would garble every line.
const char *const kEverydayWords[] = {
    "a",    "an",   "the",  "and",  "or",   "of",   "to",   "in",    "on",   "at",    "by",   "for",  "from",
    "with", "is",   "it",   "as",   "be",   "not",  "no",   "yes",   "ok",   "error", "info", "warn", "warning",
    "debug", "trace", "file", "log", "name", "start", "stop", "true", "false", "null",
};

// What programs write where a field names nobody, and the groups Windows makes itself: as a
// field's value only, since a host may be called "main" or "remote".
const char *const kFieldPlaceholders[] = {
    "any", "all", "self", "batch", "dialup", "me", "current", "this", "other", "new", "auto", "off",
    "enabled", "disabled", "multiple", "remote", "primary", "secondary", "master", "main",
    "console", // an RDP session's client name for the local console
    "x64", "x86", "amd64", "arm64", "i386", "ia64", "wow64", // a machine's architecture ("Machine: x64")
};

// Words of vendors' and software's names, a service's display name among them ("Print Spooler",
// "Microsoft Corporation", "CN=Windows Production PCA"): no part of a host's or a person's name.
const char *const kSoftwareWords[] = {
    "microsoft", "windows", "corporation", "print", "spooler", "update", "manager", "management", "agent",
    "provider", "driver", "helper", "monitor", "broker", "runtime", "framework", "installer", "scheduler",
    "application", "protection", "defender", "publishing", "web", "client", "services", "engine", "firewall",
    "winrm", "exchange", "express", "development", "certificate", "authority", "https", "http", "www",
};

const char *const kDirectoryWords[] = {
    "users", "computers", "builtin", "system", "configuration", "schema", "sites", "services", "partitions",
    "domain controllers", "domain admins", "domain users", "domain computers", "enterprise admins",
    "schema admins", "program data", "microsoft", "policies", "foreignsecurityprincipals", "managed service accounts",
    "keys", "infrastructure", "lostandfound", "deleted objects", "roles",
    // The groups and objects a domain is made with: a DN names them as it names a computer.
    "dnsadmins", "dnsupdateproxy", "adminsdholder", "cert publishers", "protected users", "key admins",
    "enterprise key admins", "group policy creator owners", "ras and ias servers", "read-only domain controllers",
    "cloneable domain controllers", "domain guests", "rid set", "rid manager$", "microsoftdns", "winsockservices",
    "default domain policy", "default domain controllers policy", "domain system volume", "file replication service",
};

// File name extensions: after a host's name they leave the host as it is ("db7.corp.example.log").
const char *const kFileExtensions[] = {
    "log", "txt", "etl", "evtx", "evt", "dmp", "mdmp", "zip", "gz", "7z", "cab", "xml", "json", "csv", "tsv",
    "reg", "cfg", "conf", "config", "ini", "bak", "old", "tmp", "out", "err", "trc", "html", "htm", "pdf",
    "vhd", "vhdx", "cer", "crt", "pem", "pfx", "p12", "key", "rdp", "ps1", "bat", "cmd",
    "tar", "tgz", "bz2", "xz", "zst", "lz4", "lzma", "rar", "gzip", "part", "partial", "archive",
};

// Kerberos service classes: in "<class>/<name>", the name is a host ("HTTP/web01", "cifs/FS01").
const char *const kServiceClasses[] = {
    "host", "http", "https", "cifs", "ldap", "gc", "mssqlsvc", "restrictedkrbhost", "termsrv", "wsman", "dns",
    "rpcss", "smtp", "smtpsvc", "imap", "pop", "exchangemdb", "exchangerfr", "exchangeab", "ftp", "nfs",
    "msserverclusters", "msclustervirtualserver", "kadmin", "postgres", "oracle", "sip", "vnc", "wsmanhttp",
};

// Shares whose names end in '$' as a computer account's does: the administrative ones, the
// cluster's and the software distribution's.
const char *const kWellKnownShares[] = {
    "admin", "ipc", "print", "fax", "clusterstorage", "sccmcontentlib", "smssig", "sms_dp",
};

bool inList(const char *p_Word, int p_Size, const char *const *p_List, size_t p_Count)
{
    for (size_t i = 0; i < p_Count; ++i) {
        const char *entry = p_List[i];
        int k = 0;
        while (k < p_Size && entry[k] && CharClass::asciiLower(uchar(p_Word[k])) == uchar(entry[k]))
            ++k;
        if (k == p_Size && !entry[k])
            return true;
    }
    return false;
}

bool inList(const QString &p_Name, const char *const *p_List, size_t p_Count)
{
    for (size_t i = 0; i < p_Count; ++i) {
        if (p_Name.compare(QLatin1String(p_List[i]), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

bool isCommonName(const QString &p_Name)
{
    return inList(p_Name, kCommonNames, sizeof kCommonNames / sizeof *kCommonNames)
           || inList(p_Name, kBuiltInAccounts, sizeof kBuiltInAccounts / sizeof *kBuiltInAccounts);
}

bool isProductWord(const QString &p_Name)
{
    return inList(p_Name, kProductWords, sizeof kProductWords / sizeof *kProductWords);
}

bool isPlaceholder(const QString &p_Value)
{
    const QString value = p_Value.trimmed();
    if (inList(value, kPlaceholders, sizeof kPlaceholders / sizeof *kPlaceholders))
        return true;
    if (std::none_of(value.cbegin(), value.cend(), [](QChar p_C) { return p_C.isLetterOrNumber(); }))
        return true; // empty, "****", "''", "?"
    // Desktop Window Manager and font driver accounts, one for each session: "DWM-1", "UMFD-12".
    for (const QLatin1String prefix : {QLatin1String("dwm-"), QLatin1String("umfd-")}) {
        if (value.size() > prefix.size() && value.startsWith(prefix, Qt::CaseInsensitive)
            && std::all_of(value.cbegin() + prefix.size(), value.cend(),
                           [](QChar p_C) { return p_C >= QLatin1Char('0') && p_C <= QLatin1Char('9'); }))
            return true;
    }
    return false;
}

bool isStopWord(const QString &p_Name)
{
    return isCommonName(p_Name) || isProductWord(p_Name) || isPlaceholder(p_Name);
}

bool isLearnable(const QString &p_Name)
{
    const QString name = p_Name.trimmed();
    // Two letters are a name ("jd", "fs"): the everyday ones ("it", "ok") are in the list.
    return name.size() >= 2 && !isStopWord(name)
           && !inList(name, kEverydayWords, sizeof kEverydayWords / sizeof *kEverydayWords);
}

QString refusedCustomerWord(const QStringList &p_Words)
{
    for (const QString &given : p_Words) {
        const QString word = given.trimmed();
        if (isProductWord(word))
            return QStringLiteral("'%1', a word of the product itself").arg(word);
        if (word.size() < 2 || isCommonName(word)
            || inList(word, kEverydayWords, sizeof kEverydayWords / sizeof *kEverydayWords))
            return QStringLiteral("'%1', a common word").arg(word);
    }
    return QString();
}

bool isNoName(const QString &p_Value)
{
    const QString value = p_Value.trimmed();
    return isStopWord(value) || inList(value, kEverydayWords, sizeof kEverydayWords / sizeof *kEverydayWords)
           || inList(value, kFieldPlaceholders, sizeof kFieldPlaceholders / sizeof *kFieldPlaceholders)
           || inList(value, kSoftwareWords, sizeof kSoftwareWords / sizeof *kSoftwareWords);
}

bool isDirectoryWord(const QString &p_Name)
{
    return inList(p_Name, kDirectoryWords, sizeof kDirectoryWords / sizeof *kDirectoryWords);
}

bool keepsIpv4(quint32 p_Address)
{
    if (p_Address >> 24 == 127 || p_Address == 0 || p_Address >> 8 == 0xE00000)
        return true;
    if (p_Address >> 24 == 255) {
        const quint32 zeros = ~p_Address;
        return (zeros & (zeros + 1)) == 0;
    }
    return false;
}

bool keepsIpv6(const quint8 *p_Address)
{
    static const quint8 kZero[16] = {};
    if (std::memcmp(p_Address, kZero, 15) == 0 && p_Address[15] <= 1)
        return true;
    return p_Address[0] == 0xFF && p_Address[1] == 0x02;
}

bool keepsMac(quint64 p_Mac)
{
    return p_Mac == 0 || p_Mac == 0xFFFFFFFFFFFFull;
}

bool isFileExtension(const char *p_Word, int p_Size)
{
    // A rotated log's number: "relay.log.1", "db7.corp.example.log.12".
    if (p_Size > 0 && p_Size <= 3 && std::all_of(p_Word, p_Word + p_Size, [](char p_C) { return p_C >= '0' && p_C <= '9'; }))
        return true;
    return inList(p_Word, p_Size, kFileExtensions, sizeof kFileExtensions / sizeof *kFileExtensions);
}

bool isServiceClass(const char *p_Word, int p_Size)
{
    return inList(p_Word, p_Size, kServiceClasses, sizeof kServiceClasses / sizeof *kServiceClasses);
}

bool isWellKnownShare(const char *p_Word, int p_Size)
{
    return inList(p_Word, p_Size, kWellKnownShares, sizeof kWellKnownShares / sizeof *kWellKnownShares);
}

bool isVersionWord(const char *p_Word, int p_Size, bool p_Attached)
{
    const auto spells = [p_Word](int p_From, const char *p_Expected) {
        for (int i = 0; p_Expected[i]; ++i) {
            if (CharClass::asciiLower(uchar(p_Word[p_From + i])) != uchar(p_Expected[i]))
                return false;
        }
        return true;
    };
    switch (p_Size) {
    case 1:
        return p_Attached && spells(0, "v");
    case 3:
        return spells(0, "ver");
    case 5:
        return spells(0, "build");
    case 4:
        return spells(0, "ver.");
    default:
        break;
    }
    if (p_Size < 7 || !spells(p_Size - 7, "version"))
        return false;
    // A longer word ends in "version" at a word or camel-case boundary: "agentVersion",
    // "file_version", not "Conversion".
    if (p_Size == 7)
        return true;
    const uchar before = uchar(p_Word[p_Size - 8]);
    const bool lower = before >= 'a' && before <= 'z';
    const bool letter = lower || (before >= 'A' && before <= 'Z');
    return !letter || (p_Word[p_Size - 7] == 'V' && lower);
}
} // namespace ObfuscationPolicy
