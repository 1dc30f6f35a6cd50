#pragma once

// The plantings of the obfuscator's fuzz target: a text made of the input's own bytes (filler) with
// values of every shape planted between them, each set off by a delimiter, and the spellings that
// must not survive. The scanner's record of outputs builds its texts the same way.

#include "FuzzInput.h"
#include "Obfuscator.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QtEndian>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdio>
#include <utility>

namespace
{
const quint64 kOwnMac = 0x00155D010203ull;

const quint32 kOwnIpv4 = 0x0A141E28u; // 10.20.30.40, with p_AllShapes

// The machine's names; with p_AllShapes (the fuzz target's) also an own IPv4 address and customer
// words that begin with '_' and with an ideograph, for the shapes only those have.
ObfuscationNames names(bool p_AllShapes = false)
{
    ObfuscationNames names;
    names.m_HostNames = QStringList{QStringLiteral("SRV01"), QStringLiteral("srv01.corp.example")};
    names.m_DnsDomain = QStringLiteral("corp.example");
    names.m_NetbiosDomain = QStringLiteral("CORP");
    names.m_UserName = QStringLiteral("jsmith");
    names.m_Macs = QVector<quint64>{kOwnMac};
    if (p_AllShapes) {
        names.m_Addresses = QStringList{QStringLiteral("10.20.30.40")};
        names.m_Words = QStringList{QStringLiteral("_zwintern"), QString::fromUtf8("\xE5\x85\x8B\xE6\x96\xAF\xE7\x89\xB9")};
    }
    return names;
}

QString hex(quint64 p_Value, int p_Digits, bool p_Upper)
{
    QString text = QString::number(p_Value, 16).rightJustified(p_Digits, QLatin1Char('0'));
    return p_Upper ? text.toUpper() : text;
}

// A label that is no common word: two fixed letters and random ones.
QString label(Input &p_Input, const char *p_Prefix)
{
    QString text = QLatin1String(p_Prefix);
    const int size = 2 + p_Input.pick(8);
    for (int i = 0; i < size; ++i)
        text += QLatin1Char(char('a' + p_Input.pick(26)));
    return text;
}

quint32 ipv4(Input &p_Input)
{
    for (;;) {
        quint32 address = 0;
        for (int k = 0; k < 4; ++k) // one byte after the other: the order of operands is unspecified
            address = address << 8 | p_Input.byte();
        const uint first = address >> 24;
        // Not kept (loopback, unspecified, 224.0.0.x, netmasks) and not in the stand-in ranges.
        if (first != 127 && first != 0 && first < 224 && !(first == 100 && ((address >> 22) & 3) == 1))
            return address;
        if (p_Input.atEnd())
            return 0x0A010203u;
    }
}

QString dotted(quint32 p_Address)
{
    return QStringLiteral("%1.%2.%3.%4").arg(p_Address >> 24).arg((p_Address >> 16) & 0xFF).arg((p_Address >> 8) & 0xFF).arg(p_Address & 0xFF);
}

// A value to plant: its text, the spellings that must not be in the result, and the rows of the
// scanner's shape table that replace it (ShapeTable.h; none where a named field's value is replaced).
struct Planted
{
    QString m_Text;
    QStringList m_Secrets;
    QStringList m_Rows;
};

// Row names joined by '|'.
inline QStringList rowsOf(const char *p_Rows)
{
    return QString::fromLatin1(p_Rows).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

Planted plantIpv6(Input &p_Input)
{
    quint16 groups[8];
    // Not 2001:db8::/32 (the stand-ins), not kept (::, ::1, ff02::/16), with a zero run for "::".
    groups[0] = quint16(0x2400 + p_Input.pick(0x1000));
    for (int g = 1; g < 8; ++g) {
        const uint high = p_Input.byte();
        groups[g] = quint16(high << 8 | p_Input.byte());
    }
    const int zeros = p_Input.pick(4);
    for (int g = 0; g < zeros; ++g)
        groups[3 + g] = 0;
    groups[7] |= 1; // the host part never ends all zero, so that "::" stays inside
    const bool upper = p_Input.flag();
    QString full;
    for (int g = 0; g < 8; ++g)
        full += (g ? QStringLiteral(":") : QString()) + hex(groups[g], 4, upper);
    QString compressed;
    int gap = -1;
    for (int g = 1; g < 7; ++g) {
        if (!groups[g] && !groups[g + 1]) {
            gap = g;
            break;
        }
    }
    for (int g = 0; g < 8; ++g) {
        if (g == gap) {
            compressed += QStringLiteral("::");
            while (g < 8 && !groups[g])
                ++g;
            --g;
            continue;
        }
        if (g > 0 && !compressed.endsWith(QLatin1Char(':')))
            compressed += QLatin1Char(':');
        compressed += QString::number(groups[g], 16);
    }
    const QString spelling = p_Input.flag() ? full : (upper ? compressed.toUpper() : compressed);
    switch (p_Input.pick(4)) {
    case 0:
        return {spelling + QStringLiteral("%") + QString::number(p_Input.pick(30)), {spelling}, {QStringLiteral("IPv6")}};
    case 1:
        return {QStringLiteral("[") + spelling + QStringLiteral("]:") + QString::number(p_Input.byte() + 1), {spelling}, {QStringLiteral("IPv6")}};
    case 2: {
        const QString v4 = dotted(ipv4(p_Input));
        return {QStringLiteral("::ffff:") + v4, {v4}, {QStringLiteral("IPv6 after colons")}};
    }
    default:
        return {spelling, {spelling}, {QStringLiteral("IPv6")}};
    }
}

Planted plantMac(Input &p_Input)
{
    const bool upper = p_Input.flag();
    const bool own = p_Input.pick(3) == 0;
    quint64 mac = kOwnMac;
    if (!own) {
        mac = 0;
        for (int k = 0; k < 6; ++k)
            mac = mac << 8 | p_Input.byte();
    }
    mac = (mac & ~(quint64(0x02) << 40)) | 1; // universally administered, never all zeros or all ones
    QStringList bytes;
    for (int i = 5; i >= 0; --i)
        bytes << hex((mac >> (8 * i)) & 0xFF, 2, upper);
    const QString colon = bytes.join(QLatin1Char(':'));
    const QString dash = bytes.join(QLatin1Char('-'));
    if (!own)
        return {p_Input.flag() ? colon : dash, {colon, dash}, {QStringLiteral("MAC")}};
    switch (p_Input.pick(6)) {
    case 0:
        return {bytes.join(QString()), {bytes.join(QString())}, {QStringLiteral("word")}};
    case 1:
        return {bytes.join(QLatin1Char(' ')), {bytes.join(QLatin1Char(' '))}, {QStringLiteral("word")}};
    case 2:
        return {QStringLiteral("hex:") + bytes.join(QLatin1Char(',')), {bytes.join(QLatin1Char(','))}, {QStringLiteral("word")}};
    case 3:
        return {QStringLiteral("00-01-00-01-2A-BC-DE-F0-") + dash, {dash}, {QStringLiteral("MAC in run")}};
    case 4:
        return {bytes[0] + bytes[1] + QLatin1Char('.') + bytes[2] + bytes[3] + QLatin1Char('.') + bytes[4] + bytes[5],
                {bytes[0] + bytes[1] + QLatin1Char('.') + bytes[2] + bytes[3]}, {QStringLiteral("dotted MAC")}};
    default:
        return {colon, {colon}, {QStringLiteral("MAC")}};
    }
}

Planted plantUser(Input &p_Input)
{
    const QString name = label(p_Input, "zu");
    switch (p_Input.pick(5)) {
    case 0:
        return {QStringLiteral("C:\\Users\\") + name + QStringLiteral("\\AppData"), {name}, {QStringLiteral("profile folder")}};
    case 1:
        return {QStringLiteral("CORP\\") + name, {name}, {QStringLiteral("domain account")}};
    case 2:
        return {name + QStringLiteral("@corp.example"), {name}, {QStringLiteral("at domain")}};
    case 3:
        return {QStringLiteral("C:\\Documents and Settings\\") + name + QStringLiteral("\\x"), {name}, {QStringLiteral("profile folder")}};
    default: {
        QString own = QStringLiteral("jsmith");
        for (QChar &c : own)
            c = p_Input.flag() ? c.toUpper() : c;
        return {own, {own}, {QStringLiteral("word")}};
    }
    }
}

// The bytes of a registry value as reg.exe writes them, from column p_Column.
QString regHex(const QByteArray &p_Bytes, int p_Column)
{
    QString text;
    int column = p_Column;
    for (int i = 0; i < p_Bytes.size(); ++i) {
        text += hex(uchar(p_Bytes.at(i)), 2, false);
        if (i + 1 < p_Bytes.size()) {
            text += QLatin1Char(',');
            column += 3;
            if (column >= 76) {
                text += QStringLiteral("\\\r\n  ");
                column = 2;
            }
        }
    }
    return text;
}

QByteArray utf16le(const QString &p_Text);

// A host or address inside a hex(2)/hex(7) value, or a host after escaped backslashes.
Planted plantRegistry(Input &p_Input)
{
    const QString host = label(p_Input, "zh");
    if (p_Input.flag())
        return {QStringLiteral("\\\\\\\\") + host + QStringLiteral("\\\\share"), {host}, {QStringLiteral("UNC host")}};
    const QString v4 = dotted(ipv4(p_Input));
    const QString strings = QStringLiteral("\\\\") + host + QStringLiteral("\\x;") + v4;
    const int type = p_Input.flag() ? 7 : 2;
    const QString head = QStringLiteral("\"v\"=hex(%1):").arg(type);
    const QByteArray bytes = utf16le(strings) + QByteArray(type == 7 ? 4 : 2, '\0');
    // Whole lines, so that the wrapping starts where reg.exe starts it.
    QStringList secrets;
    for (const QString &value : {host, v4})
        secrets << regHex(utf16le(value), 0).remove(QRegularExpression(QStringLiteral("\\\\\r\n  ")));
    return {QStringLiteral("\n") + head + regHex(bytes, head.size()) + QStringLiteral("\r\n"), secrets, {QStringLiteral("registry hex")}};
}

// The shapes a Windows server writes names in besides the common ones: a host before a file
// extension, a DN with blanks, whole local parts, long and device UNC paths, IPv6 literal names,
// the own MAC as a bare interface id, slash profile paths, URL-encoded names and mail addresses,
// SPN and slash hosts, NetBIOS names before their suffix, computer accounts, the DNS debug log's
// names, 8.3 short names, the Turkish capital I, URLs' users and credentials by their form (fields,
// URLs, HTTP authorization headers); hosts before further extensions, DUIDs without separators,
// the own MAC in two groups of six, account fields of LDAP, JSON and PowerShell, IPv4
// after a word, URL hosts, LDAP filters, SQL instances, JSON escapes, names touching ideographs.
Planted plantShape(Input &p_Input)
{
    const QString name = label(p_Input, "zs");
    switch (p_Input.pick(38)) {
    case 37: {
        static const char *const kExtensions[] = {".log.bz2", ".log.1", ".tar.gz", ".log.zst", ".log.xz"};
        return {name + QStringLiteral(".corp.example") + QLatin1String(kExtensions[p_Input.pick(5)]), {name}, {QStringLiteral("domain host")}};
    }
    case 36: {
        const QString duid = QStringLiteral("000100012A3B4C5D") + hex(kOwnMac, 12, p_Input.flag());
        return {duid, {duid}, {QStringLiteral("bare DUID")}};
    }
    case 35: {
        const QString mac = hex(kOwnMac >> 24, 6, p_Input.flag()) + QLatin1Char('-') + hex(kOwnMac & 0xFFFFFF, 6, true);
        return {mac, {mac}, {QStringLiteral("joined name")}};
    }
    case 34: {
        static const char *const kFields[][3] = {{"(sAMAccountName=", ")", "account list"},
                                                 {"{\"SamAccountName\":\"", "\"}", "colon account field"},
                                                 {"\"userName\": \"", "\"", "colon account field"},
                                                 {"SamAccountName : ", "\r\n", "colon account field"}};
        const auto &field = kFields[p_Input.pick(4)];
        return {QLatin1String(field[0]) + name + QLatin1String(field[1]), {name}, rowsOf(field[2])};
    }
    case 33: {
        const QString v4 = dotted(ipv4(p_Input));
        return {QStringLiteral("log\\relay.") + v4 + QStringLiteral(".log"), {v4}, {QStringLiteral("IPv4")}};
    }
    case 32:
        return {QStringLiteral("https://user1:********@") + name + QStringLiteral("/"), {name}, {QStringLiteral("URL host")}};
    case 31:
        return {QStringLiteral("(&(objectClass=computer)(cn=") + name + QStringLiteral("))"), {name}, {QStringLiteral("common name")}};
    case 30:
        return {name + QStringLiteral("\\SQL2019"), {name}, {QStringLiteral("instance host")}};
    case 29:
        return {QStringLiteral("\"CORP\\u005C") + name + QStringLiteral("\""), {name}, {QStringLiteral("JSON escape")}};
    case 28:
        return {QStringLiteral("\"\\u005c\\u005c") + name + QStringLiteral("\\u005cshare\""), {name}, {QStringLiteral("JSON escape")}};
    case 27:
        return {QStringLiteral("CN=") + name + QStringLiteral(",CN=Computers,DC=corp,DC=example"), {name}, {QStringLiteral("common name")}};
    case 26:
        return {QString::fromUtf8("\xE6\x9C\x8D\xE5\x8A\xA1\\\\") + name + QStringLiteral("\\share"), {name}, {QStringLiteral("UNC host")}};
    case 25:
        return {QStringLiteral("(%1)").arg(name.size()) + name + QStringLiteral("(4)corp(7)example(0)"), {name}, {QStringLiteral("length-prefixed name")}};
    case 24:
        return {(p_Input.flag() ? QStringLiteral("OTHER\\") : QString()) + name + QStringLiteral("$"), {name}, {QStringLiteral("computer account")}};
    case 23: {
        // A NetBIOS name as nbtstat writes it, padded to 15 characters, or right before its suffix.
        const QString upper = name.toUpper();
        const QString pad = p_Input.flag() ? QString(15 - upper.size(), QLatin1Char(' ')) : QString();
        return {upper + pad + QStringLiteral("<%1>").arg(hex(p_Input.byte(), 2, true)), {upper}, {QStringLiteral("NetBIOS name")}};
    }
    case 22: {
        static const char *const kUrls[][3] = {{"https://", "@web.corp.example/", "URL user"},
                                               {"ftp://", ":pw@10.1.2.3/", "URL user"},
                                               {"u=https%3A%2F%2F", "%3Apw%40zx.example%2F", "escaped at sign"}};
        const auto &url = kUrls[p_Input.pick(3)];
        return {QLatin1String(url[0]) + name + QLatin1String(url[1]), {name}, rowsOf(url[2])};
    }
    case 21:
        return {(p_Input.flag() ? name : QStringLiteral("j.") + name + QStringLiteral("%2Btag"))
                    + QStringLiteral("%40corp.example"),
                {name}, {QStringLiteral("escaped at sign")}};
    case 20:
        return {QStringLiteral("corp.example\\") + name + QStringLiteral(" "), {name}, {QStringLiteral("domain account")}};
    case 19:
        return {QStringLiteral("Account Name:\t\t") + name + QStringLiteral("\r\n"), {name}, {QStringLiteral("colon account field")}};
    case 18:
        return {(p_Input.pick(2) ? QStringLiteral("Authorization: Basic ") : QStringLiteral("Proxy-Authorization: Bearer "))
                    + name + QStringLiteral("\r\n"),
                {name}, {QStringLiteral("authorization")}};
    case 16:
        return {QStringLiteral("Password=") + name, {name}, {QStringLiteral("secret field")}};
    case 17:
        return {QStringLiteral("https://svc:") + name + QStringLiteral("@web.corp.example/"), {name}, {QStringLiteral("URL password")}};
    case 0:
        return {name + QStringLiteral(".corp.example.log"), {name}, {QStringLiteral("domain host")}};
    case 1:
        return {QStringLiteral("CN=") + name + QStringLiteral(", OU=Servers, DC=corp, DC=example"), {name}, {QStringLiteral("common name"), QStringLiteral("domain DN")}};
    case 2:
        return {QStringLiteral("j.") + name + QStringLiteral("+tag@corp.example"), {name}, {QStringLiteral("at domain")}};
    case 3:
        return {QStringLiteral("o'") + name + QStringLiteral("@corp.example"), {name}, {QStringLiteral("at domain")}};
    case 4:
        return {QStringLiteral("\\\\?\\UNC\\") + name + QStringLiteral("\\share"), {name}, {QStringLiteral("prefixed UNC host")}};
    case 5:
        return {QStringLiteral("\\Device\\Mup\\") + name + QStringLiteral("\\x"), {name}, {QStringLiteral("prefixed UNC host")}};
    case 6: {
        const QString first = hex(p_Input.pick(256), 2, false);
        const QString second = hex(p_Input.pick(0x10000), 1, false);
        const QString literal = QStringLiteral("f1%1-%2--%3").arg(first, second, hex(1 + p_Input.pick(0xFFFF), 1, false));
        return {QStringLiteral("\\\\") + literal + QStringLiteral(".ipv6-literal.net\\s"), {literal}, {QStringLiteral("IPv6 literal")}};
    }
    case 7: {
        // The interface id of the own MAC: its first byte's universal/local bit flipped, ff:fe inside.
        const quint64 id = ((kOwnMac >> 24) ^ 0x020000) << 40 | quint64(0xFFFE) << 24 | (kOwnMac & 0xFFFFFF);
        QStringList groups;
        for (int g = 3; g >= 0; --g)
            groups << hex(quint16(id >> (16 * g)), 1, p_Input.flag());
        return {groups.join(QLatin1Char(':')), {groups.join(QLatin1Char(':'))}, {QStringLiteral("interface id")}};
    }
    case 8:
        return {QStringLiteral("C:/Users/") + name + QStringLiteral("/AppData"), {name}, {QStringLiteral("profile folder slash")}};
    case 9:
        return {QStringLiteral("u=https%3A%2F%2F") + name + QStringLiteral(".corp.example%2Fx"), {name}, {QStringLiteral("escaped word")}};
    case 10:
        return {QStringLiteral("CORP%5Cjsmith"), {QStringLiteral("jsmith")}, {QStringLiteral("escaped separator")}};
    case 11:
        return {(p_Input.flag() ? QStringLiteral("cifs/") : QStringLiteral("MSSQLSvc/")) + name, {name}, {QStringLiteral("SPN host")}};
    case 12:
        return {QStringLiteral("HTTP/") + name + QStringLiteral("@CORP.EXAMPLE"), {name}, {QStringLiteral("SPN host")}};
    case 13:
        return {QStringLiteral("//") + name + QStringLiteral("/share"), {name}, {QStringLiteral("slash host")}};
    case 14:
        return {QStringLiteral("C:\\Users\\JSMITH~1\\x"), {QStringLiteral("JSMITH~1")}, {QStringLiteral("profile folder")}};
    default:
        return {QString::fromUtf8("JSM\xC4\xB0TH"), {QString::fromUtf8("JSM\xC4\xB0TH")}, {QStringLiteral("word")}};
    }
}

// The shapes only the fuzz target plants (p_AllShapes), so that the texts planted without stay
// as they were: event data, addresses joined by '_' and '-' in a name or after letters, XML
// character references of separators, the own address as a registry DWORD, reverse DNS of IPv6,
// and the customer words of names(true).
Planted plantMore(Input &p_Input)
{
    const QString name = label(p_Input, "zm");
    switch (p_Input.pick(9)) {
    case 0:
        return {QStringLiteral("<Data Name=\"TargetUserName\">") + name + QStringLiteral("</Data>"), {name}, rowsOf("event data")};
    case 1: {
        const QString v4 = dotted(ipv4(p_Input)).replace(QLatin1Char('.'), QLatin1Char('_'));
        return {QStringLiteral("ip_") + v4, {v4}, rowsOf("underscored IPv4")};
    }
    case 2: {
        const QString v4 = dotted(ipv4(p_Input)).replace(QLatin1Char('.'), QLatin1Char('-'));
        return {QStringLiteral("dhcp-") + v4, {v4}, rowsOf("dashed IPv4")};
    }
    case 3:
        return {QStringLiteral("ip") + dotted(ipv4(p_Input)), {}, rowsOf("IPv4 in run")};
    case 4:
        return {p_Input.flag() ? QStringLiteral("CORP&#92;") + name : QStringLiteral("&#92;&#92;") + name + QStringLiteral("&#92;share"),
                {name}, rowsOf("XML escaped separator")};
    case 5: {
        const bool reversed = p_Input.flag();
        const quint32 value = reversed ? qbswap(kOwnIpv4) : kOwnIpv4;
        const QString dword = hex(value, 8, p_Input.flag());
        return {QStringLiteral("\"IPAddress\"=dword:") + dword, {dword}, rowsOf("own address DWORD")};
    }
    case 6: {
        QString nibbles;
        QString address;
        for (int g = 0; g < 8; ++g) {
            const quint16 group = quint16(g == 0 ? 0x2400 + p_Input.pick(0x1000) : (p_Input.byte() << 8 | p_Input.byte()));
            address += (g ? QStringLiteral(":") : QString()) + hex(group, 4, false);
            for (int k = 0; k < 4; ++k)
                nibbles.prepend(hex((group >> (4 * (3 - k))) & 0xF, 1, false) + QLatin1Char('.'));
        }
        // The interface id's nibbles stay; the network's must go.
        const QString network = nibbles.mid(32) + QStringLiteral("ip6.arpa");
        return {nibbles + QStringLiteral("ip6.arpa"), {network}, rowsOf("ip6.arpa")};
    }
    case 7:
        return {QStringLiteral("_zwintern"), {QStringLiteral("_zwintern")}, rowsOf("underscored name")};
    default: {
        const QString word = QString::fromUtf8("\xE5\x85\x8B\xE6\x96\xAF\xE7\x89\xB9");
        return {word, {word}, rowsOf("name start")};
    }
    }
}

Planted plant(Input &p_Input, bool p_AllShapes = false)
{
    switch (p_Input.pick(p_AllShapes ? 9 : 8)) {
    case 8:
        return plantMore(p_Input);
    case 0: {
        const QString host = label(p_Input, "zh") + QStringLiteral(".corp.example");
        return {p_Input.flag() ? host.toUpper() : host, {host.section(QLatin1Char('.'), 0, 0)}, {QStringLiteral("domain host")}};
    }
    case 1: {
        const QString host = label(p_Input, "zh");
        return {QStringLiteral("\\\\") + host + QStringLiteral("\\share"), {host}, {QStringLiteral("UNC host")}};
    }
    case 2: {
        const QString v4 = dotted(ipv4(p_Input));
        return {v4, {v4}, {QStringLiteral("IPv4")}};
    }
    case 3:
        return plantIpv6(p_Input);
    case 4:
        return plantMac(p_Input);
    case 5:
        return plantRegistry(p_Input);
    case 6:
        return plantShape(p_Input);
    default:
        return plantUser(p_Input);
    }
}

// What sets a value off from the filler around it: nothing a value may hold, no version word.
const char *const kDelimiters[] = {" ", "\t", "\r\n", "\n", ", ", ";", "(", ")", "|", "'", "\"", "<", ">",
                                   "\xEF\xBB\xBF", "\xE2\x80\x9E", "\xE2\x80\x9C", "\xC2\xAB\xC2\xA0",
                                   "\xC2\xA0\xC2\xBB", "\xEF\xBC\x9A", "\xE3\x80\x81", "\xE3\x80\x8C"};

// Delimiters that touch a value: non-ASCII letters as 8-bit bytes (UTF-8, cp1252 'é', cp437 'ü'),
// with the character each stands for in UTF-16, digits; and control bytes, which set it off.
struct Touching
{
    const char *m_Bytes;
    ushort m_Unit;
    bool m_Letter;
};
const Touching kTouching[] = {{"\xC3\xBC", 0xFC, true}, {"\xE9", 0xE9, true}, {"\x81", 0xFC, true},
                              {"\xC3\x9F", 0xDF, true}, {"7", '7', true},      {"\x01", 0x01, false},
                              {"\x1B", 0x1B, false},     {"\x7F", 0x7F, false}};

// A delimiter as 8-bit bytes and as UTF-16; p_pTouches tells that it makes the value part of a word.
struct Delimiter
{
    QByteArray m_Bytes;
    QString m_Units;
};

Delimiter delimiter(Input &p_Input, bool *p_pTouches)
{
    if (p_Input.pick(4) == 0) {
        const Touching &touching = kTouching[p_Input.pick(sizeof kTouching / sizeof *kTouching)];
        *p_pTouches = *p_pTouches || touching.m_Letter;
        return {QByteArray(touching.m_Bytes), QString(QChar(touching.m_Unit))};
    }
    // Behind a blank, so that a byte-order mark is read as a character, not dropped.
    const QByteArray text = QByteArray(" ") + kDelimiters[p_Input.pick(sizeof kDelimiters / sizeof *kDelimiters)];
    return {text.mid(1), QString::fromUtf8(text).mid(1)};
}

QByteArray utf16le(const QString &p_Text)
{
    QByteArray bytes;
    for (const QChar c : p_Text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

inline QByteArray swapped(QByteArray p_Bytes)
{
    for (int i = 0; i + 1 < p_Bytes.size(); i += 2)
        std::swap(p_Bytes.data()[i], p_Bytes.data()[i + 1]);
    return p_Bytes;
}

inline QString fromUtf16le(const QByteArray &p_Bytes)
{
    QString text;
    for (int i = 0; i + 1 < p_Bytes.size(); i += 2)
        text += QChar(ushort(uchar(p_Bytes.at(i)) | uchar(p_Bytes.at(i + 1)) << 8));
    return text;
}

// A text planted from the input: as 8-bit (UTF-8) and as UTF-16 (p_Wide: filler units of two bytes
// where the input says so), the spellings that must not survive (m_Secrets) and the filler alone.
// p_AllShapes: also the shapes of plantMore(), for the fuzz target (its own texts differ then).
struct PlantedText
{
    QByteArray m_Bytes;
    QString m_Units;
    QStringList m_Secrets;
    QByteArray m_FillerBytes;
    QString m_FillerUnits;
};

inline PlantedText plantText(Input &p_Input, bool p_Wide, bool p_Verbose, bool p_AllShapes = false)
{
    // The text: filler of the input's own bytes, planted values between, each set off by delimiters.
    QByteArray bytes("\n");
    QString units(QStringLiteral("\n"));
    QStringList secrets;
    QStringList touched;
    // The filler alone: the fuzzer learns the values' spellings and may write them there itself,
    // where nothing marks them as names.
    QByteArray fillerBytes;
    QString fillerUnits;
    while (!p_Input.atEnd()) {
        const int filler = p_Input.pick(24);
        for (int i = 0; i < filler && !p_Input.atEnd(); ++i) {
            const uint b = p_Input.byte();
            const QChar unit(ushort(b | (p_Wide && (b & 1) ? p_Input.byte() << 8 : 0u)));
            bytes += char(b);
            units += unit;
            fillerBytes += char(b);
            fillerUnits += unit;
        }
        fillerBytes += '\n';
        fillerUnits += QLatin1Char('\n');
        const Planted planted = plant(p_Input, p_AllShapes);
        bool touches = false;
        const Delimiter before = delimiter(p_Input, &touches);
        Delimiter after = delimiter(p_Input, &touches);
        if (planted.m_Text.endsWith(QLatin1Char('\n')))
            after = {QByteArray(), QString()}; // a registry value ends its line
        if (p_Verbose)
            std::fprintf(stderr, "planted: %s\n",
                         (before.m_Bytes + planted.m_Text.toUtf8() + after.m_Bytes).toPercentEncoding(" ").constData());
        bytes += before.m_Bytes + planted.m_Text.toUtf8() + after.m_Bytes;
        units += before.m_Units + planted.m_Text + after.m_Units;
        // A value that touches a letter or digit is no whole word (nor is "7\\\\host" a UNC
        // path): its spellings are left out of the check, wherever else they are planted.
        (touches ? touched : secrets) += planted.m_Secrets;
    }
    for (const QString &value : qAsConst(touched)) {
        for (int i = secrets.size() - 1; i >= 0; --i) {
            if (secrets.at(i).compare(value, Qt::CaseInsensitive) == 0)
                secrets.removeAt(i);
        }
    }
    return {bytes, units, secrets, fillerBytes, fillerUnits};
}
} // namespace
