#pragma once

#include "FieldShapes.h"

#include <QString>
#include <QVector>

#include <cstring>

// The table of named fields that FieldShapes reads: each field's name, what its value names, its
// value's shape and the ways it is written. Data, and what looks names up in it; included by the
// field shapes alone.
namespace FieldShapes
{
// How a field's name and its value are written.
enum Form : quint16 {
    kEquals = 1 << 0,     // name=value, up to a blank, ';', '&', ',', ')' or a quote ("Data Source=DB7;"),
                          // also with blanks around '=' ("Server = db7")
    kQuoted = 1 << 1,     // name="value" or name='value' (an attribute, CMTrace's context="...")
    kColon = 1 << 2,      // name: value, the name first on its line (event text, HTTP headers, klist);
                          // inside a line only with a value a program wrote ("from Host: web21:443")
    kListColon = 1 << 3,  // name   : value, the name first on its line (PowerShell's Format-List)
    kJson = 1 << 4,       // "name":"value", "name": "value"; "name"="value" (a registry export)
    kElement = 1 << 5,    // <name>value</name>
    kNamedBy = 1 << 6,    // <Data Name="name">value</Data>, <add key="name" value="value" />
    kParameter = 1 << 7,  // -name value, -name a,b (a command's parameter)
    kSwitch = 1 << 8,     // /name:value (a command's switch)
    kPadded = 1 << 9,     // name, two or more blanks, value: the name first on its line (net user)
    kLdif = 1 << 10,      // name: value at a line's start of an LDIF export
    kColumn = 1 << 11,    // a column that a header line names (W3C "#Fields:", a CSV header, Format-Table)
    kSuffix = 1 << 12,    // also the end of a longer name after a capital, '-', '_', '.' or a blank
                          // ("SmtpHost", "X-Forwarded-Host", "TargetServerName", "Caller Computer Name")
};
constexpr quint16 kKeyValue = kEquals | kQuoted | kJson | kNamedBy;

// A host's or user's name is one word of a name's characters; a person's name is up to four words
// to the field's end ("Jan Sorensen"); a URL's host is the name after its "scheme://" ("about:blank",
// "null" name none); a principal's user is the name before its " @ " (klist's "Client: jdoe @ REALM";
// "Client: Outlook" names a program).
enum class Shape : quint8 { Name, Words, Url, Principal };

struct Row
{
    const char *m_Name; // lower case, words separated by one blank
    Holds m_Holds;
    Shape m_Shape;
    quint16 m_Forms;
};

// The fields whose values name a host, a user or a person, and how each is written. A value that is
// no name stays whatever field holds it (the obfuscator asks ObfuscationPolicy::isNoName()).
const Row kRows[] = {
    // Hosts.
    {"computer", Holds::Host, Shape::Name, kKeyValue | kColon | kElement | kColumn},
    {"computername", Holds::Host, Shape::Name, kKeyValue | kColon | kListColon | kElement | kParameter | kColumn | kSuffix},
    {"computer name", Holds::Host, Shape::Name, kColon | kColumn | kSuffix},
    {"machine name", Holds::Host, Shape::Name, kColon | kColumn},
    {"csname", Holds::Host, Shape::Name, kListColon | kJson | kColumn},
    {"__server", Holds::Host, Shape::Name, kListColon},
    {"machine", Holds::Host, Shape::Name, kKeyValue | kColon},
    {"machinename", Holds::Host, Shape::Name, kKeyValue | kColon | kListColon | kElement | kColumn | kSuffix},
    {"host", Holds::Host, Shape::Name, kKeyValue | kColon | kColumn | kSuffix},
    {"hostname", Holds::Host, Shape::Name, kKeyValue | kColon | kListColon | kElement | kColumn | kSuffix},
    {"host name", Holds::Host, Shape::Name, kColon | kColumn},
    {"server", Holds::Host, Shape::Name, kKeyValue | kParameter | kSuffix},
    {"servername", Holds::Host, Shape::Name, kKeyValue | kListColon | kColumn | kSuffix},
    {"data source", Holds::Host, Shape::Name, kEquals},
    {"failover partner", Holds::Host, Shape::Name, kEquals}, // SQL Server's mirror
    {"workstation id", Holds::Host, Shape::Name, kEquals},   // the client's name a connection string gives
    {"address", Holds::Host, Shape::Name, kEquals},
    {"addr", Holds::Host, Shape::Name, kEquals},
    {"workstation", Holds::Host, Shape::Name, kColon | kColumn | kSuffix},
    {"client name", Holds::Host, Shape::Name, kColon},
    {"kdc called", Holds::Host, Shape::Name, kColon},
    {"origin", Holds::Host, Shape::Url, kColon},
    {"referer", Holds::Host, Shape::Url, kColon},
    {"local address", Holds::Host, Shape::Name, kColumn},
    {"foreign address", Holds::Host, Shape::Name, kColumn},
    {"cn", Holds::Host, Shape::Words, kEquals | kLdif},
    {"name", Holds::Host, Shape::Words, kLdif},
    // Users.
    {"user", Holds::User, Shape::Name, kKeyValue | kColon | kSwitch | kColumn},
    {"username", Holds::User, Shape::Name, kKeyValue | kListColon | kElement | kColumn | kSuffix},
    {"user name", Holds::User, Shape::Name, kColon | kPadded | kColumn},
    {"logon account", Holds::User, Shape::Name, kColon},
    {"client", Holds::User, Shape::Principal, kColon},
    {"context", Holds::User, Shape::Name, kQuoted},
    {"author", Holds::User, Shape::Name, kElement | kColon | kColumn},
    {"run as user", Holds::User, Shape::Name, kColon | kColumn}, // schtasks /query /v
    {"credential", Holds::User, Shape::Name, kParameter},
    // Persons.
    {"displayname", Holds::User, Shape::Words, kKeyValue | kColon | kListColon | kElement | kLdif | kColumn},
    {"full name", Holds::User, Shape::Words, kColon | kPadded | kColumn},
    {"fullname", Holds::User, Shape::Words, kKeyValue | kListColon | kColumn},
    // A person's surname on its own (Get-ADUser, an LDIF export); a given name stays, as "Jan" or
    // "May" is a month's too.
    {"surname", Holds::User, Shape::Name, kKeyValue | kListColon | kElement | kColumn},
    {"sn", Holds::User, Shape::Name, kLdif},
};
constexpr int kRowCount = int(sizeof kRows / sizeof *kRows);

// The rows by the last letter of their names: a name whose last letter no row ends with is none.
struct RowsByLast
{
    QVector<int> m_Rows[128];
    int m_Sizes[kRowCount] = {};
    RowsByLast()
    {
        for (int r = 0; r < kRowCount; ++r) {
            m_Sizes[r] = int(std::strlen(kRows[r].m_Name));
            m_Rows[int(uchar(kRows[r].m_Name[m_Sizes[r] - 1]))].append(r);
        }
    }
};
inline const RowsByLast &rowsByLast()
{
    static const RowsByLast kRowsByLast;
    return kRowsByLast;
}

// A field's name is at most this long.
constexpr int kLongestName = 40;


// rowOf() for a name held as text, a column's.
inline int rowOfText(const QString &p_Name, quint16 p_Form)
{
    const int size = p_Name.size();
    if (size == 0 || size > kLongestName)
        return -1;
    const QString lower = p_Name.toLower();
    for (int r = 0; r < kRowCount; ++r) {
        const Row &row = kRows[r];
        const QLatin1String name(row.m_Name);
        if (!(row.m_Forms & p_Form) || !lower.endsWith(name))
            continue;
        const int n = name.size();
        if (n == size)
            return r;
        const QChar before = lower.at(size - n - 1);
        const QChar first = p_Name.at(size - n);
        if ((row.m_Forms & kSuffix) && (before == QLatin1Char('-') || before == QLatin1Char('_') || before == QLatin1Char('.')
                                        || (first >= QLatin1Char('A') && first <= QLatin1Char('Z'))))
            return r;
    }
    return -1;
}
} // namespace FieldShapes
