#pragma once

#include <QtGlobal>

// The scanner's second stage as one table: each row one shape, tried at the candidates of its kind,
// rows of one candidate in the table's order (the first that decides ends the candidate). The
// trigger characters, hence the character classes kTrigger and kRareTrigger, the first stage's
// marks and the prefilter's stops, come from this table alone, as do the glances the prefilter
// takes at a rare trigger's neighbours (a row's m_pGlance). The function that tries a row is
// the Scanner's (Scanner::tryRow, one case per row); its guard is its own.
//
// A new shape: a row here, its case and function in the Scanner, a row of tst_obfuscatorshapes
// that makes it fire, a planting in tests/fuzz/ObfuscatorPlanting.h that names it, and its rows
// in tst_shapetable (where the recogniser alone finds it).
namespace Shape
{
// Where a row is tried.
enum class At : quint8 {
    Trigger,     // at one of its characters, wherever the text holds one
    RareTrigger, // at one of its characters where the prefilter found neighbours that fit
    FieldColon,  // at the ':' after a field's name ("Authorization:", "Account Name:", "dword:")
    Run,         // at the start of a run of letters and digits, with the run's end and neighbours
    Colons,      // at "::" outside a run
    NameStart,   // at a unit that begins a known name and is no letter or digit
};

// When a streamed text (not its final piece) waits for the rest of the line before a row decides.
enum class Wait : quint8 {
    None,
    Before,       // before the row is tried at all (the scanner checks, once per candidate)
    AfterGuard,   // once the row's guard holds
    WhenFound,    // once its recogniser found a value that may reach to the line's end
    UnlessName,   // unless a known name stands there already
};

// Where a waiting scan stops, so that the next piece begins there.
enum class From : quint8 {
    Nowhere,
    Candidate,             // at the candidate
    CandidateUnlessCopied, // at the candidate, unless it is written already (the row goes on unready)
    CandidateOrCopied,     // at the candidate, or after what is written already
    FieldName,             // at the two letters of the field's name before the candidate ("DC=")
    LocalPart,             // at the local part before '@' (or its escape)
    LabelsBefore,          // at the name before a backslash ("DB7\\SQL2019"), up to 64 units back
};

// One id per row, in the table's order.
enum class Id : quint8 {
    EscapedSeparator,
    EscapedAtSign,
    EscapedWord,
    SlashHost,
    SpnHost,
    ProfileFolderSlash,
    RegistryHex,
    DomainDn,
    SecretField,
    CommonName,
    EventData,
    AccountList,
    JsonEscape,
    UncHost,
    ProfileFolder,
    PrefixedUncHost,
    DomainAccount,
    InstanceHost,
    UrlUser,
    UrlPassword,
    UrlHost,
    AtDomain,
    NetbiosName,
    UnderscoredIpv4,
    UnderscoredName,
    ComputerAccount,
    XmlEscapedSeparator,
    LengthPrefixedName,
    OwnAddressDword,
    Authorization,
    ColonAccountField,
    BareDuid,
    Word,
    DomainHost,
    Ip6Arpa,
    Ipv4,
    DottedMac,
    MacInRun,
    Mac,
    Ipv6,
    InterfaceId,
    Ipv6Literal,
    JoinedName,
    Ipv4InRun,
    DashedIpv4,
    Ipv6AfterColons,
    NameStart,
};

// What the prefilter glances at beside a rare trigger before it stops there, so that the row is
// tried only where its neighbours fit: looks at units near the trigger that all hold, or several
// such lists joined by Near::Or, ended by Near::End. A row without a glance is tried wherever its
// character stands; a character stops the prefilter where the glance of one of its rows fits.
enum class Near : quint8 {
    End,
    Or,
    Char,      // the unit is m_Char
    Hex,       // an ASCII unit of the class (CharClass::kHex ...)
    Digit,
    Letter,
    Label,
    Word,
    Alnum,
    NameFirst, // a known name may begin at the unit
    Octets,    // four octets of one to three digits, each after m_Char, begin at the unit
};

struct Look
{
    Near m_Near = Near::End;
    qint8 m_Offset = 0;  // from the trigger
    bool m_Not = false;  // the unit is not so (or no ASCII unit)
    char m_Char = 0;
};

// A glance's looks are read in their order: the one that fails most often in logs first.
// clang-format off
constexpr Look kNetbiosSuffix[] = {{Near::Char, 3, false, '>'}, {Near::Hex, 1}, {Near::Hex, 2}, {}};             // "<20>"
constexpr Look kAfterName[] = {{Near::Label, -1}, {Near::Alnum, 1, true}, {}};                                    // "FS01$"
constexpr Look kJoinedOctets[] = {{Near::Letter, -1}, {Near::Digit, 1}, {Near::Octets, 0, false, '_'}, {}};     // "ip_172_20_14_7"
constexpr Look kNameBegins[] = {{Near::NameFirst, 0}, {}};                                                        // "_svcadmin"
constexpr Look kCharReference[] = {{Near::Char, -1, false, '&'}, {}};                                             // "&#92;"
constexpr Look kLengthAndLabel[] = {                                                                              // "(3)db7", "(12)corp"
    {Near::Digit, 1}, {Near::Word, -1, true}, {Near::Char, 2, false, ')'}, {Near::Label, 3}, {Near::Or},
    {Near::Digit, 1}, {Near::Word, -1, true}, {Near::Digit, 2}, {Near::Char, 3, false, ')'}, {Near::Label, 4}, {}};
// clang-format on

struct Row
{
    Id m_Id;
    const char *m_pName; // stable: the tests name rows by it
    At m_At;
    const char *m_pChars; // the trigger characters of At::Trigger and At::RareTrigger rows
    Wait m_Wait;
    From m_From;
    bool m_GoesOn = false; // the rows after are tried also where this one replaced something
    const Look *m_pGlance = nullptr; // of At::RareTrigger rows: the neighbours the prefilter looks at
};

// clang-format off
constexpr Row kRows[] = {
    // '%': what follows an escaped separator is looked at as after the separator itself.
    {Id::EscapedSeparator,    "escaped separator",      At::Trigger,     "%",  Wait::AfterGuard, From::LabelsBefore},          // "%5C", "%2F%2F"
    {Id::EscapedAtSign,       "escaped at sign",        At::Trigger,     "%",  Wait::AfterGuard, From::LocalPart, true},       // "jdoe%40corp.example"
    {Id::EscapedWord,         "escaped word",           At::Trigger,     "%",  Wait::None,       From::Nowhere},               // "host%3Dweb01", "%5C%5Cfs01"
    {Id::SlashHost,           "slash host",             At::Trigger,     "/",  Wait::None,       From::Nowhere},               // "//fs01/", "smb://fs01/"
    {Id::SpnHost,             "SPN host",               At::Trigger,     "/",  Wait::None,       From::Nowhere},               // "cifs/FS01"
    {Id::ProfileFolderSlash,  "profile folder slash",   At::Trigger,     "/",  Wait::Before,     From::CandidateOrCopied},     // "C:/Users/jdoe/"
    {Id::RegistryHex,         "registry hex",           At::Trigger,     "=",  Wait::None,       From::Nowhere},               // "=hex(7):"
    {Id::DomainDn,            "domain DN",              At::Trigger,     "=",  Wait::UnlessName, From::FieldName},             // "DC=corp,DC=example"
    {Id::SecretField,         "secret field",           At::Trigger,     "=",  Wait::WhenFound,  From::CandidateOrCopied},     // "Password=x"
    {Id::CommonName,          "common name",            At::Trigger,     "=",  Wait::AfterGuard, From::CandidateOrCopied},     // "CN=FS01,…,DC=corp"
    {Id::EventData,           "event data",             At::Trigger,     "=",  Wait::AfterGuard, From::CandidateOrCopied},     // "<Data Name=\"TargetUserName\">"
    {Id::AccountList,         "account list",           At::Trigger,     "=",  Wait::AfterGuard, From::CandidateOrCopied},     // "Admins=a;b"
    {Id::JsonEscape,          "JSON escape",            At::Trigger,     "\\", Wait::Before,     From::LabelsBefore},          // "\\u005C\\u005Cfs01"
    {Id::UncHost,             "UNC host",               At::Trigger,     "\\", Wait::Before,     From::LabelsBefore},          // "\\\\fs01\\share"
    {Id::ProfileFolder,       "profile folder",         At::Trigger,     "\\", Wait::Before,     From::LabelsBefore},          // "C:\\Users\\jdoe\\"
    {Id::PrefixedUncHost,     "prefixed UNC host",      At::Trigger,     "\\", Wait::Before,     From::LabelsBefore},          // "\\\\?\\UNC\\fs01"
    {Id::DomainAccount,       "domain account",         At::Trigger,     "\\", Wait::Before,     From::LabelsBefore},          // "CORP\\jdoe"
    {Id::InstanceHost,        "instance host",          At::Trigger,     "\\", Wait::Before,     From::LabelsBefore},          // "DB7\\SQL2019"
    {Id::UrlUser,             "URL user",               At::Trigger,     "@",  Wait::Before,     From::LocalPart, true},       // "https://jdoe@host/"
    {Id::UrlPassword,         "URL password",           At::Trigger,     "@",  Wait::Before,     From::LocalPart, true},       // "https://u:pw@host/"
    {Id::UrlHost,             "URL host",               At::Trigger,     "@",  Wait::Before,     From::LocalPart},             // "https://u:pw@fs01/"
    {Id::AtDomain,            "at domain",              At::Trigger,     "@",  Wait::Before,     From::LocalPart},             // "jdoe@corp.example"
    {Id::NetbiosName,         "NetBIOS name",           At::RareTrigger, "<",  Wait::None,       From::Nowhere, false, kNetbiosSuffix},      // "FS01<20>"
    {Id::UnderscoredIpv4,     "underscored IPv4",       At::RareTrigger, "_",  Wait::None,       From::Nowhere, false, kJoinedOctets},       // "ip_172_20_14_7"
    {Id::UnderscoredName,     "underscored name",       At::RareTrigger, "_",  Wait::None,       From::Nowhere, false, kNameBegins},         // "_svcadmin"
    {Id::ComputerAccount,     "computer account",       At::RareTrigger, "$",  Wait::None,       From::Nowhere, false, kAfterName},          // "FS01$"
    {Id::XmlEscapedSeparator, "XML escaped separator",  At::RareTrigger, "#",  Wait::AfterGuard, From::LabelsBefore, false, kCharReference}, // "&#92;&#92;fs01"
    {Id::LengthPrefixedName,  "length-prefixed name",   At::RareTrigger, "(",  Wait::AfterGuard, From::Candidate, false, kLengthAndLabel},   // "(3)db7(2)ad(0)"
    {Id::OwnAddressDword,     "own address DWORD",      At::FieldColon,  "",   Wait::None,       From::Nowhere},               // "dword:ac140e07"
    {Id::Authorization,       "authorization",          At::FieldColon,  "",   Wait::AfterGuard, From::CandidateUnlessCopied}, // "Authorization: Basic …"
    {Id::ColonAccountField,   "colon account field",    At::FieldColon,  "",   Wait::AfterGuard, From::CandidateUnlessCopied}, // "Account Name:\tjdoe"
    {Id::BareDuid,            "bare DUID",              At::Run,         "",   Wait::None,       From::Nowhere},               // "000100012A3B4C5D3C5282AABBCC"
    {Id::Word,                "word",                   At::Run,         "",   Wait::None,       From::Nowhere},               // a known name, no join after
    {Id::DomainHost,          "domain host",            At::Run,         "",   Wait::None,       From::Nowhere},               // "db7.corp.example"
    {Id::Ip6Arpa,             "ip6.arpa",               At::Run,         "",   Wait::None,       From::Nowhere},               // "1.0.…ip6.arpa"
    {Id::Ipv4,                "IPv4",                   At::Run,         "",   Wait::AfterGuard, From::CandidateUnlessCopied}, // "10.1.2.3", DHCP audit lines
    {Id::DottedMac,           "dotted MAC",             At::Run,         "",   Wait::None,       From::Nowhere},               // "3c52.82aa.bbcc"
    {Id::MacInRun,            "MAC in run",             At::Run,         "",   Wait::None,       From::Nowhere},               // a DUID's MAC
    {Id::Mac,                 "MAC",                    At::Run,         "",   Wait::None,       From::Nowhere},               // "3c-52-82-aa-bb-cc"
    {Id::Ipv6,                "IPv6",                   At::Run,         "",   Wait::None,       From::Nowhere},               // "fe80::1"
    {Id::InterfaceId,         "interface id",           At::Run,         "",   Wait::None,       From::Nowhere},               // "3e52:82ff:feaa:bbcc"
    {Id::Ipv6Literal,         "IPv6 literal",           At::Run,         "",   Wait::None,       From::Nowhere},               // "fe80--1.ipv6-literal.net"
    {Id::JoinedName,          "joined name",            At::Run,         "",   Wait::None,       From::Nowhere},               // a known name before a join
    {Id::Ipv4InRun,           "IPv4 in run",            At::Run,         "",   Wait::None,       From::Nowhere},               // "ip10.1.2.3"
    {Id::DashedIpv4,          "dashed IPv4",            At::Run,         "",   Wait::None,       From::Nowhere},               // "dhcp-192-168-0-66"
    {Id::Ipv6AfterColons,     "IPv6 after colons",      At::Colons,      "",   Wait::None,       From::Nowhere},               // "::1"
    {Id::NameStart,           "name start",             At::NameStart,   "",   Wait::None,       From::Nowhere},               // a known name's first unit
};
// clang-format on

constexpr int kRowCount = int(sizeof kRows / sizeof *kRows);

constexpr const Row &row(Id p_Id)
{
    return kRows[int(p_Id)];
}

constexpr bool idsInOrder()
{
    for (int k = 0; k < kRowCount; ++k) {
        if (int(kRows[k].m_Id) != k)
            return false;
    }
    return true;
}
static_assert(idsInOrder(), "a row's id is its place in the table");

// A row waits from somewhere, or not at all; a row tried at characters names them.
constexpr bool rowsConsistent()
{
    for (const Row &row : kRows) {
        if ((row.m_Wait == Wait::None) != (row.m_From == From::Nowhere))
            return false;
        if ((row.m_At == At::Trigger || row.m_At == At::RareTrigger) != (row.m_pChars[0] != 0))
            return false;
        if (row.m_pGlance && row.m_At != At::RareTrigger)
            return false;
    }
    return true;
}
static_assert(rowsConsistent(), "a row's wait, its start and its characters go together");

// How far the glances read around their trigger: units before it, and units from it on (an
// Octets look checks the rest of its reach itself). Nearer the text's ends the scanner decides.
constexpr int glanceReach(bool p_Before)
{
    int reach = 0;
    for (const Row &row : kRows) {
        for (const Look *look = row.m_pGlance; look && look->m_Near != Near::End; ++look) {
            if (look->m_Near == Near::Or)
                continue;
            const int units = p_Before ? -look->m_Offset : look->m_Offset + (look->m_Near == Near::Octets ? 5 : 1);
            reach = units > reach ? units : reach;
        }
    }
    return reach;
}
inline constexpr int kGlanceBefore = glanceReach(true);
inline constexpr int kGlanceAfter = glanceReach(false);

// The place after the Near::Or that follows p_From in p_Glance, or -1 where none does.
constexpr int nextAlternative(const Look *p_Glance, int p_From)
{
    for (int k = p_From; p_Glance[k].m_Near != Near::End; ++k) {
        if (p_Glance[k].m_Near == Near::Or)
            return k + 1;
    }
    return -1;
}

constexpr bool holds(const char *p_Chars, int p_Char)
{
    for (; *p_Chars; ++p_Chars) {
        if (uchar(*p_Chars) == p_Char)
            return true;
    }
    return false;
}

// Whether p_Char is a trigger character of some row tried at p_At.
constexpr bool triggers(At p_At, int p_Char)
{
    for (const Row &row : kRows) {
        if (row.m_At == p_At && holds(row.m_pChars, p_Char))
            return true;
    }
    return false;
}

constexpr bool triggersDisjoint()
{
    for (int c = 1; c < 128; ++c) {
        if (triggers(At::Trigger, c) && triggers(At::RareTrigger, c))
            return false;
    }
    return true;
}
static_assert(triggersDisjoint(), "a character is a trigger or a rare trigger, not both");

// The rows of one kind of candidate (At) or of one trigger character, in the table's order.
struct Rows
{
    Id m_Ids[kRowCount] = {};
    int m_Count = 0;
};

constexpr Rows rowsAt(At p_At, int p_Char = -1)
{
    Rows rows;
    for (const Row &row : kRows) {
        if (row.m_At == p_At && (p_Char < 0 || holds(row.m_pChars, p_Char)))
            rows.m_Ids[rows.m_Count++] = row.m_Id;
    }
    return rows;
}

template <At kAt, int kChar = -1>
struct RowsOf
{
    static constexpr Rows kRows = rowsAt(kAt, kChar);
};

// The trigger characters, each with where its rows are tried, in the order of their first rows.
struct TriggerChars
{
    char m_Chars[kRowCount] = {};
    At m_At[kRowCount] = {};
    int m_Count = 0;
};

constexpr TriggerChars triggerChars()
{
    TriggerChars chars;
    for (const Row &row : kRows) {
        if (row.m_At != At::Trigger && row.m_At != At::RareTrigger)
            continue;
        for (const char *c = row.m_pChars; *c; ++c) {
            if (!holds(chars.m_Chars, uchar(*c))) {
                chars.m_Chars[chars.m_Count] = *c;
                chars.m_At[chars.m_Count++] = row.m_At;
            }
        }
    }
    return chars;
}

inline constexpr TriggerChars kTriggerChars = triggerChars();

constexpr bool triggersAscii()
{
    for (int k = 0; k < kTriggerChars.m_Count; ++k) {
        if (uchar(kTriggerChars.m_Chars[k]) >= 0x80 || kTriggerChars.m_Chars[k] == 0)
            return false;
    }
    return true;
}
static_assert(triggersAscii(), "the classes of bytes of 0x80 or more are their characters'");

// What tests read of a scan: how often each row replaced something, and where the first
// replacement of the scan was. The scanner only writes it where one is given.
struct Probe
{
    quint32 m_Hits[kRowCount] = {};
    int m_From = -1;
    int m_To = -1;
};
} // namespace Shape
