#include "ResidualCheck.h"

#include "ObfuscationPolicy.h"
#include "Obfuscator.h"
#include "ResidualAddresses.h"
#include "StandIns.h"
#include "TextEncoding.h"
#include "TextView.h"

#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <numeric>
#include <cstring>

namespace
{
inline uint lower(uint p_Byte)
{
    return p_Byte - 'A' < 26u ? p_Byte + 32 : p_Byte;
}

inline int hexDigit(uint p_Byte)
{
    if (p_Byte - '0' < 10u)
        return int(p_Byte - '0');
    const uint l = lower(p_Byte);
    return l - 'a' < 6u ? int(l - 'a' + 10) : -1;
}

// The most bytes an encoded form takes for one character ("&#x00FC;"), and the bytes that begin one.
constexpr int kLongestEncoding = 8;
constexpr std::array<bool, 256> escapeStarts()
{
    std::array<bool, 256> starts = {};
    starts['%'] = starts['\\'] = starts['&'] = starts['='] = true;
    return starts;
}
constexpr std::array<bool, 256> kEscapeStarts = escapeStarts();
// The ASCII letters and digits.
constexpr std::array<bool, 256> wordBytes()
{
    std::array<bool, 256> bytes = {};
    for (int c = '0'; c <= '9'; ++c)
        bytes[size_t(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        bytes[size_t(c)] = bytes[size_t(c - 32)] = true;
    return bytes;
}
constexpr std::array<bool, 256> kWordBytes = wordBytes();

// The encoded forms a Windows server writes a character in, in 8-bit text: "%XX" and "%25XX"
// (escaped once and twice), JSON's "\\uXXXX", XML's "&#xHH;" and "&#DD;", quoted-printable's "=XX"
// (capital hex digits). The character at p_At (a byte, or a code point up to 0xFF that the
// Windows-1252 spellings hold) with its size in p_pStep; -1 where none begins there.
int encodedAt(const QByteArray &p_Text, int p_At, int *p_pStep)
{
    const int size = p_Text.size();
    const auto hexAt = [&](int p_Pos, int p_Count) {
        int value = 0;
        for (int k = 0; k < p_Count; ++k) {
            const int digit = p_Pos + k < size ? hexDigit(uchar(p_Text.at(p_Pos + k))) : -1;
            if (digit < 0)
                return -1;
            value = value << 4 | digit;
        }
        return value;
    };
    const char c = p_Text.at(p_At);
    if (c == '%') {
        int value = hexAt(p_At + 1, 2);
        *p_pStep = 3;
        if (value == 0x25 && (value = hexAt(p_At + 3, 2)) >= 0)
            *p_pStep = 5;
        else if (value == 0x25)
            value = '%';
        return value;
    }
    if (c == '\\' && p_At + 1 < size && (p_Text.at(p_At + 1) | 0x20) == 'u') {
        const int value = hexAt(p_At + 2, 4);
        *p_pStep = 6;
        return value <= 0xFF ? value : -1;
    }
    if (c == '&' && p_At + 2 < size && p_Text.at(p_At + 1) == '#') {
        const bool hex = (p_Text.at(p_At + 2) | 0x20) == 'x';
        int value = 0;
        int at = p_At + (hex ? 3 : 2);
        const int first = at;
        for (int digit; at < size && at - first < 6; ++at) {
            digit = hex ? hexDigit(uchar(p_Text.at(at))) : (uint(uchar(p_Text.at(at))) - '0' < 10u ? p_Text.at(at) - '0' : -1);
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + digit;
        }
        if (at == first || at >= size || p_Text.at(at) != ';' || value > 0xFF)
            return -1;
        *p_pStep = at + 1 - p_At;
        return value;
    }
    if (c == '=' && p_At + 2 < size) {
        const uint high = uchar(p_Text.at(p_At + 1));
        const uint low = uchar(p_Text.at(p_At + 2));
        const auto capitalHex = [](uint p_Byte) { return p_Byte - '0' < 10u || p_Byte - 'A' < 6u; };
        // Quoted-printable writes ASCII letters and digits as they are: only the bytes of letters
        // beyond ASCII come encoded ("J=C3=BCrgen").
        if (!capitalHex(high) || !capitalHex(low) || high < '8')
            return -1;
        *p_pStep = 3;
        return hexDigit(high) << 4 | hexDigit(low);
    }
    return -1;
}

// The size of a quoted-printable soft line break ("=\r\n", "=\n") at p_At, or 0.
int softBreakAt(const QByteArray &p_Text, int p_At)
{
    if (p_At + 1 >= p_Text.size() || p_Text.at(p_At) != '=')
        return 0;
    if (p_Text.at(p_At + 1) == '\n')
        return 2;
    return p_At + 2 < p_Text.size() && p_Text.at(p_At + 1) == '\r' && p_Text.at(p_At + 2) == '\n' ? 3 : 0;
}

// The character an encoded form that ends right before p_At stands for, or -1.
int encodedBefore(const QByteArray &p_Text, int p_At)
{
    for (const int back : {3, 5, 6, 4, 7, 8}) {
        int step = 0;
        if (p_At - back >= 0) {
            const int value = encodedAt(p_Text, p_At - back, &step);
            if (value >= 0 && step == back)
                return value;
        }
    }
    return -1;
}

// The base64 spellings of p_Bytes at the three places a text can begin in a group of three bytes:
// the characters that its bits alone decide, where they are six at least.
QVector<QByteArray> base64Spellings(const QByteArray &p_Bytes)
{
    QVector<QByteArray> spellings;
    const int bits = 8 * p_Bytes.size();
    for (int align = 0; align < 3; ++align) {
        const QByteArray encoded = (QByteArray(align, '\0') + p_Bytes + QByteArray(2, '\0')).toBase64();
        const int first = (8 * align + 5) / 6;
        const int last = (8 * align + bits) / 6; // one past
        if (last - first >= 6)
            spellings << encoded.mid(first, last - first);
    }
    return spellings;
}

// The first six characters of a base64 spelling, as one number.
quint64 base64Head(const char *p_Text)
{
    quint64 head = 0;
    for (int k = 0; k < 6; ++k)
        head = head << 8 | uchar(p_Text[k]);
    return head;
}

bool isBase64Char(uint p_C)
{
    return p_C - '0' < 10u || lower(p_C) - 'a' < 26u || p_C == '+' || p_C == '/' || p_C == '=';
}

bool isWordUnit(uint p_Unit)
{
    return p_Unit >= 0x80 || p_Unit == '_' || (p_Unit - '0' < 10u) || (lower(p_Unit) - 'a' < 26u);
}

QByteArray utf16(const QString &p_Text, bool p_BigEndian)
{
    QByteArray bytes;
    for (const QChar c : p_Text) {
        const char low = char(c.unicode() & 0xFF);
        const char high = char(c.unicode() >> 8);
        bytes += p_BigEndian ? high : low;
        bytes += p_BigEndian ? low : high;
    }
    return bytes;
}

const char *const kKindTexts[] = {"host names",   "DNS domain names",  "NetBIOS domain names", "user names",
                                  "own addresses", "own MAC addresses", "customer words",       "addresses",
                                  "MAC addresses"};

// The 48 bits of a MAC written as six hex pairs with one kind of separator or none, or -1.
qint64 macValue(const QByteArray &p_Text)
{
    qint64 value = 0;
    int digits = 0;
    for (const char c : p_Text) {
        const int digit = hexDigit(uchar(c));
        if (digit >= 0) {
            if (++digits > 12)
                return -1;
            value = value << 4 | digit;
        } else if (c != '-' && c != ':' && c != '.') {
            return -1;
        }
    }
    return digits == 12 ? value : -1;
}

// A MAC's spellings: with '-', with ':', bare, and in dotted groups of four.
QStringList macSpellings(quint64 p_Mac)
{
    const QString hex = QStringLiteral("%1").arg(p_Mac & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0'));
    QStringList pairs;
    for (int i = 0; i < 12; i += 2)
        pairs << hex.mid(i, 2);
    return {pairs.join(QLatin1Char('-')), pairs.join(QLatin1Char(':')), hex,
            hex.mid(0, 4) + '.' + hex.mid(4, 4) + '.' + hex.mid(8, 4)};
}
const char *const kUnknownTexts[] = {"IPv4 addresses", "IPv6 addresses", "MAC addresses"};
} // namespace

ResidualCheck::ResidualCheck(const ObfuscationNames &p_Names, StandInOf p_StandInOf, IsKeptVersion p_IsKeptVersion)
    : m_StandInOf(std::move(p_StandInOf)), m_IsKeptVersion(std::move(p_IsKeptVersion))
{
    const auto shortOrCommon = [](const QString &p_Text) {
        return p_Text.size() < kShortestInWord || ObfuscationPolicy::isStopWord(p_Text);
    };
    for (const QString &name : p_Names.m_HostNames)
        addIdentifier(name, HostName, shortOrCommon(name));
    QStringList domains = p_Names.m_ExtraDomains;
    if (!p_Names.m_DnsDomain.trimmed().isEmpty()) {
        // The machine's domain and its parents down to two labels.
        QStringList labels = p_Names.m_DnsDomain.trimmed().split(QLatin1Char('.'), Qt::SkipEmptyParts);
        while (!labels.isEmpty()) {
            domains << labels.join(QLatin1Char('.'));
            if (labels.size() <= 2)
                break;
            labels.removeFirst();
        }
    }
    for (const QString &domain : qAsConst(domains))
        addIdentifier(domain, DomainName, shortOrCommon(domain));
    addIdentifier(p_Names.m_NetbiosDomain, NetbiosDomain, shortOrCommon(p_Names.m_NetbiosDomain));
    addIdentifier(p_Names.m_UserName, UserName, shortOrCommon(p_Names.m_UserName));
    for (const QString &address : p_Names.m_Addresses)
        addIdentifier(address, OwnAddress, true, true);
    for (const quint64 mac : p_Names.m_Macs) {
        if (ObfuscationPolicy::keepsMac(mac & 0xFFFFFFFFFFFFull))
            continue;
        // Also as a number, "0x3c5282aabbcc", which the scanner leaves: a name there would make it
        // stop at every '0'.
        QStringList spellings = macSpellings(mac);
        spellings << QStringLiteral("0x") + spellings.at(2);
        // Without separators also at the end of a DUID written so ("000100012A3B4C5D3C5282AABBCC").
        for (int i = 0; i < spellings.size(); ++i)
            addIdentifier(spellings.at(i), OwnMac, true, true, i == 2);
    }
    for (const QString &word : p_Names.m_Words)
        addIdentifier(word, CustomerWord, shortOrCommon(word.trimmed()));
    setWideSearch(true);
}

int ResidualCheck::learn(const QByteArray &p_Map, int p_From)
{
    const int patterns = m_Patterns.size();
    m_Learning = true;
    int at = p_From;
    for (int end; (end = p_Map.indexOf('\n', at)) >= 0; at = end + 1) {
        const int tab = p_Map.indexOf('\t', at);
        if (tab > at && tab < end)
            learnLine(p_Map.mid(at, tab - at), QString::fromUtf8(p_Map.constData() + tab + 1, end - tab - 1));
    }
    m_Learning = false;
    if (m_Patterns.size() != patterns)
        setWideSearch(m_Wide);
    return at;
}

// The kind of an original is told by its stand-in. Addresses are left to the count of addresses
// that slipped; the DNS debug log's spelling comes with its dotted one.
void ResidualCheck::learnLine(const QByteArray &p_StandIn, const QString &p_Original)
{
    const auto numbered = [&p_StandIn](const char *p_Prefix, int *p_pEnd) {
        const int size = int(qstrlen(p_Prefix));
        int end = size;
        while (end < p_StandIn.size() && uint(uchar(p_StandIn.at(end))) - '0' < 10u)
            ++end;
        *p_pEnd = end;
        return p_StandIn.startsWith(p_Prefix) && end > size;
    };
    int end = 0;
    Kind kind;
    if (!p_StandIn.isEmpty() && uint(uchar(p_StandIn.at(0))) - '0' < 10u) {
        if (m_LearnedAddresses >= kLearnedAddresses)
            return;
        ++m_LearnedAddresses;
        const qint64 mac = macValue(p_Original.toLatin1());
        const qint64 standIn = macValue(p_StandIn);
        if (mac < 0 || standIn < 0) {
            const int index = addIdentifier(p_Original, Address, true, true);
            if (index >= 0)
                m_Identifiers[index].m_StandIn = p_StandIn;
            return;
        }
        const QStringList spellings = macSpellings(quint64(mac));
        const QStringList standIns = macSpellings(quint64(standIn));
        for (int i = 0; i < spellings.size(); ++i) {
            const int index = addIdentifier(spellings.at(i), MacAddress, true, true);
            if (index >= 0)
                m_Identifiers[index].m_StandIn = standIns.at(i).toLatin1();
        }
        return;
    }
    if (numbered("host", &end))
        kind = HostName;
    else if (numbered("user", &end))
        kind = UserName;
    else if (numbered("word", &end))
        kind = CustomerWord;
    else if (p_StandIn.endsWith(StandIns::kDomain) || p_StandIn.startsWith("DC="))
        kind = DomainName;
    else if (p_StandIn == StandIns::kNetbiosDomain)
        kind = NetbiosDomain;
    else
        return;
    const QString original = p_Original.trimmed();
    // A stand-in's own words would be found inside the stand-ins.
    static const QRegularExpression kStandInWord(QStringLiteral("^(host|user|word|domain)[0-9]+$|^obfuscated$|^invalid$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const auto learnOne = [this, kind](const QString &p_Text, const QByteArray &p_Given) {
        if (!ObfuscationPolicy::isLearnable(p_Text) || kStandInWord.match(p_Text).hasMatch())
            return;
        const bool word = std::all_of(p_Text.cbegin(), p_Text.cend(), [](QChar p_C) {
            return p_C.unicode() < 0x80 ? isWordUnit(p_C.unicode()) && p_C != QLatin1Char('_') : p_C.isLetterOrNumber();
        });
        if (word && p_Text.toUtf8().size() < kLongestWord) {
            const QString folded = p_Text.toCaseFolded();
            if (m_Known.contains(folded))
                return;
            m_Known.insert(folded);
            const int index = m_Identifiers.size();
            m_Identifiers.append(Identifier{p_Text, kind, p_Given});
            const QByteArray upper = p_Text.toUpper().toUtf8();
            QByteArray upperFolded = upper;
            for (char &c : upperFolded)
                c = char(lower(uchar(c)));
            const QByteArray lowerBytes = p_Text.toLower().toUtf8();
            m_WordsNarrow.insert(lowerBytes, index);
            m_WordsNarrow.insert(upperFolded, index);
            m_WordFirst[uchar(lowerBytes.at(0))] = m_WordFirst[uchar(upperFolded.at(0))] = true;
            m_WordsWide.insert(p_Text.toLower(), index);
            m_LongestWord = std::max(m_LongestWord, int(upper.size()));
            m_WordLengths[size_t(std::min(int(upper.size()), kLongestWord))] = true;
            m_WordLengths[size_t(std::min(p_Text.size(), kLongestWord))] = true;
            return;
        }
        if (m_LearnedStrings >= kLearnedStrings)
            return;
        ++m_LearnedStrings;
        const int index = addIdentifier(p_Text, kind, p_Text.size() < kShortestInWord);
        if (index >= 0)
            m_Identifiers[index].m_StandIn = p_Given;
    };
    // A host's full name is found by its short name and its domain; a domain's DC= parts by the domain.
    const bool dotted = (kind == HostName && original.contains(QLatin1Char('.'))) || p_StandIn.startsWith("DC=");
    if (!dotted)
        learnOne(original, p_StandIn);
    // A host's full name tells its short name too: "host3.obfuscated.invalid" is "host3".
    if (kind == HostName && end < p_StandIn.size() && p_StandIn.at(end) == '.' && original.contains(QLatin1Char('.')))
        learnOne(original.section(QLatin1Char('.'), 0, 0), p_StandIn.left(end));
}

void ResidualCheck::setWideSearch(bool p_Wide)
{
    m_Wide = p_Wide;
    // The search stops where an anchor stands with the unit before or after it that a pattern has
    // there, as scan() looks for them, and at escapes.
    for (size_t layout = 0; layout < m_IsAnchor.size(); ++layout) {
        m_AnchorFinder[layout] = ByteFinder(layout == 0 ? 1 : 2, m_IsAnchor[layout], p_Wide);
        if (m_IsAnchor[layout]['%']) {
            // Percent-escapes; the word pass tells where the other encoded forms stand, as '=', '&'
            // and '\\' are too common to stop at.
            m_AnchorFinder[layout].addByte('%');
        }
    }
    for (const Pattern &pattern : qAsConst(m_Patterns)) {
        ByteFinder &finder = m_AnchorFinder[pattern.m_Unit == 1 ? 0 : pattern.m_BigEndian ? 2 : 1];
        const QByteArray &text = pattern.m_Lower;
        const int at = pattern.m_Anchor;
        const int unit = pattern.m_Unit;
        if (at - unit >= 0)
            finder.addPair(uchar(text.at(at - unit)), uchar(text.at(at)), true);
        else if (at + unit < text.size())
            finder.addPair(uchar(text.at(at)), uchar(text.at(at + unit)), false);
        else
            finder.addByte(uchar(text.at(at)));
    }
}

int ResidualCheck::addIdentifier(const QString &p_Text, Kind p_Kind, bool p_WholeWord, bool p_Address, bool p_RunEnd)
{
    const QString text = p_Text.trimmed();
    if (text.isEmpty())
        return -1;
    const QString folded = text.toCaseFolded();
    if (m_Known.contains(folded))
        return -1;
    m_Known.insert(folded);
    const int index = m_Identifiers.size();
    m_Identifiers.append(Identifier{text, p_Kind, {}});
    // The spellings a letter case can take that ASCII folding does not reach: non-ASCII letters in
    // either case, and the Turkish dotted and dotless i.
    QStringList spellings{text.toLower(), text.toUpper()};
    if (text.contains(QLatin1Char('i'), Qt::CaseInsensitive)) {
        QString dotted = text.toUpper();
        dotted.replace(QLatin1Char('I'), QChar(0x130));
        QString dotless = text.toLower();
        dotless.replace(QLatin1Char('i'), QChar(0x131));
        spellings << dotted << dotless;
    }
    QTextCodec *const western = QTextCodec::codecForName("windows-1252");
    for (const QString &spelling : qAsConst(spellings)) {
        addPattern(spelling.toUtf8(), index, 1, false, p_WholeWord, p_Address, p_RunEnd);
        if (western && western->canEncode(spelling))
            addPattern(western->fromUnicode(spelling), index, 1, false, p_WholeWord, p_Address, p_RunEnd);
        addPattern(utf16(spelling, false), index, 2, false, p_WholeWord, p_Address, p_RunEnd);
        addPattern(utf16(spelling, true), index, 2, true, p_WholeWord, p_Address, p_RunEnd);
    }
    // Its base64 spellings, in UTF-8 and UTF-16LE (PowerShell's -EncodedCommand), as written and
    // in either case: long enough names only, whose fixed strings no other text spells by chance.
    if (!p_Address && text.size() >= kShortestInWord && !m_Learning) {
        for (const QString &spelling : {text, text.toLower(), text.toUpper()}) {
            for (const QByteArray &bytes : {spelling.toUtf8(), utf16(spelling, false)}) {
                for (const QByteArray &fixed : base64Spellings(bytes)) {
                    if (m_Base64Known.contains(fixed))
                        continue;
                    m_Base64Known.insert(fixed);
                    m_Base64ByHead[base64Head(fixed.constData())] << m_Base64.size();
                    m_Base64Pairs[uint(uchar(fixed.at(0))) << 8 | uchar(fixed.at(1))] = true;
                    m_Base64.append(qMakePair(fixed, index));
                }
            }
        }
    }
    return index;
}

void ResidualCheck::addPattern(const QByteArray &p_Bytes, int p_Identifier, int p_Unit, bool p_BigEndian,
                               bool p_WholeWord, bool p_Address, bool p_RunEnd)
{
    QByteArray folded = p_Bytes;
    for (char &c : folded)
        c = char(lower(uchar(c)));
    const QByteArray key = char('0' + p_Unit) + folded;
    if (m_PatternKeys.contains(key))
        return;
    m_PatternKeys.insert(key);
    // The anchor is the pattern's rarest character in log text, so that the search stops seldom.
    static const char kCommonFirst[] = " e0t12a3o4i5n6s789rlcd.u:h-mpfgbywvk/_x=qjz";
    const auto rank = [](uint p_Byte) {
        const char *at = p_Byte && p_Byte < 0x80 ? std::strchr(kCommonFirst, int(p_Byte)) : nullptr;
        return at ? int(at - kCommonFirst) : int(sizeof kCommonFirst);
    };
    int anchorAt = p_BigEndian ? 1 : 0;
    for (int k = anchorAt; k < folded.size(); k += p_Unit) {
        if (rank(uchar(folded.at(k))) > rank(uchar(folded.at(anchorAt))))
            anchorAt = k;
    }
    Pattern pattern{folded, p_Identifier, anchorAt, p_Unit, p_BigEndian, p_WholeWord, p_Address, p_RunEnd};
    const uchar anchor = uchar(folded.at(anchorAt));
    const int layout = p_Unit == 1 ? 0 : p_BigEndian ? 2 : 1;
    m_IsAnchor[size_t(layout)][anchor] = true;
    if (uint(anchor) - 'a' < 26u)
        m_IsAnchor[size_t(layout)][anchor - 32] = true;
    if (anchorAt - p_Unit >= 0) {
        const quint16 pair = quint16(uint(uchar(folded.at(anchorAt - p_Unit))) << 8 | anchor);
        m_PairBefore[size_t(layout)][pair] = true;
        m_ByPairBefore[size_t(layout)].resize(65536);
        m_ByPairBefore[size_t(layout)][pair] << m_Patterns.size();
    } else if (anchorAt + p_Unit < folded.size()) {
        const quint16 pair = quint16(uint(anchor) << 8 | uchar(folded.at(anchorAt + p_Unit)));
        m_PairAfter[size_t(layout)][pair] = true;
        m_ByPairAfter[size_t(layout)].resize(65536);
        m_ByPairAfter[size_t(layout)][pair] << m_Patterns.size();
    } else {
        m_Unpaired[size_t(layout)][anchor] = true;
        m_ByAnchor[size_t(layout)][anchor] << m_Patterns.size();
    }
    if (p_Unit == 1)
        m_ByFirst[uchar(folded.at(0))] << m_Patterns.size();
    m_IsAnchor[0]['%'] = true;
    m_Longest = std::max(m_Longest, int(folded.size()));
    m_Patterns.append(pattern);
}

// Where p_Pattern ends when it begins at p_At, or -1. 8-bit patterns also match where "%XX" spells
// a byte of theirs.
int ResidualCheck::matchAt(const QByteArray &p_Text, int p_At, const Pattern &p_Pattern) const
{
    if (p_At < 0)
        return -1;
    const int size = p_Text.size();
    int at = p_At;
    const bool encoded = p_Pattern.m_Unit == 1;
    for (int k = 0; k < p_Pattern.m_Lower.size(); ++k) {
        if (encoded && k > 0)
            at += softBreakAt(p_Text, at);
        if (at >= size)
            return -1;
        uint byte = uchar(p_Text.at(at));
        int step = 1;
        if (encoded && (byte == '%' || byte == '\\' || byte == '&' || byte == '=')) {
            const int decoded = encodedAt(p_Text, at, &step);
            if (decoded >= 0)
                byte = uint(decoded);
            else
                step = 1;
        }
        if (lower(byte) != uchar(p_Pattern.m_Lower.at(k)))
            return -1;
        at += step;
    }
    if (!p_Pattern.m_WholeWord)
        return at;
    if (!boundaryAt(p_Text, at, p_Pattern, true))
        return -1;
    const int unit = p_Pattern.m_Unit;
    const int before = p_At - unit;
    const bool hexBefore = p_Pattern.m_RunEnd && before >= 0
                           && hexDigit(uchar(p_Text.at(p_Pattern.m_BigEndian ? before + 1 : before))) >= 0
                           && (unit == 1 || !p_Text.at(p_Pattern.m_BigEndian ? before : before + 1));
    return hexBefore || boundaryAt(p_Text, p_At, p_Pattern, false) ? at : -1;
}

// Whether the unit before p_At (or at p_At, p_After) ends a word, for the pattern's width and order;
// for addresses, also no '.', ':' or '-' that goes on with a digit or hex digit.
bool ResidualCheck::boundaryAt(const QByteArray &p_Text, int p_At, const Pattern &p_Pattern, bool p_After) const
{
    const int unit = p_Pattern.m_Unit;
    const auto unitAt = [&](int p_Pos) -> int {
        if (p_Pos < 0 || p_Pos + unit > p_Text.size())
            return -1;
        if (unit == 1)
            return uchar(p_Text.at(p_Pos));
        const uint first = uchar(p_Text.at(p_Pos));
        const uint second = uchar(p_Text.at(p_Pos + 1));
        return int(p_Pattern.m_BigEndian ? first << 8 | second : second << 8 | first);
    };
    const int next = p_After ? p_At : p_At - unit;
    int u = unitAt(next);
    if (unit == 1 && u >= 0 && !p_Pattern.m_Address) {
        // An encoded neighbour is judged by the character it stands for: "\\u0022jsorensen".
        int step = 0;
        const int decoded = p_After ? encodedAt(p_Text, p_At, &step) : encodedBefore(p_Text, p_At);
        if (decoded >= 0)
            u = decoded;
    }
    if (u < 0)
        return true;
    // The machine's own short name is joined by '_' as by '-' to what is named after it
    // ("srv7_relay.log", "SRV7_backup"): no other word.
    if (isWordUnit(uint(u)) && !(u == '_' && m_Identifiers.at(p_Pattern.m_Identifier).m_Kind == HostName))
        return false;
    if (!p_Pattern.m_Address || (u != '.' && u != ':' && u != '-'))
        return true;
    const int beyond = unitAt(p_After ? next + unit : next - unit);
    return beyond < 0 || hexDigit(uint(beyond)) < 0;
}

QByteArray ResidualCheck::standIn(const Pattern &p_Pattern)
{
    Identifier &identifier = m_Identifiers[p_Pattern.m_Identifier];
    if (identifier.m_StandIn.isEmpty()) {
        const bool number = identifier.m_Kind == OwnMac && identifier.m_Spelling.startsWith(QLatin1String("0x"));
        QByteArray given = !m_StandInOf ? QByteArray()
                           : number     ? "0x" + m_StandInOf(identifier.m_Spelling.mid(2)).toLower()
                                        : m_StandInOf(identifier.m_Spelling);
        if (given.isEmpty() || QString::fromUtf8(given).compare(identifier.m_Spelling, Qt::CaseInsensitive) == 0) {
            switch (identifier.m_Kind) {
            case HostName:
                given = identifier.m_Spelling.contains(QLatin1Char('.')) ? StandIns::domainHost(0) : StandIns::host(0);
                break;
            case DomainName:
                given = StandIns::kDomain;
                break;
            case NetbiosDomain:
                given = StandIns::kNetbiosDomain;
                break;
            case UserName:
                given = StandIns::user(0);
                break;
            default:
                given = "obfuscated";
                break;
            }
        }
        identifier.m_StandIn = given;
    }
    return p_Pattern.m_Unit == 1 ? identifier.m_StandIn
                                 : utf16(QString::fromUtf8(identifier.m_StandIn), p_Pattern.m_BigEndian);
}

int ResidualCheck::replaceWords(QByteArray &p_Text, int p_From, int p_Limit, const Layout &p_Layout, bool p_Final,
                                Counts &p_Counts)
{
    m_Escapes.clear();
    const bool wide = p_Layout.m_Unit == 2;
    if (m_WordsNarrow.isEmpty() && m_Base64.isEmpty() && (wide || m_Patterns.isEmpty()))
        return p_Limit;
    const uchar *data = reinterpret_cast<const uchar *>(p_Text.constData());
    const int size = p_Text.size();
    const int unit = p_Layout.m_Unit;
    const int high = wide && !p_Layout.m_BigEndian ? 1 : 0; // the offset of a unit's high byte
    const auto unitAt = [&](int p_Pos) -> int {
        if (p_Pos < 0 || p_Pos + unit > size)
            return -1;
        return wide ? data[p_Pos + high] << 8 | data[p_Pos + 1 - high] : data[p_Pos];
    };
    // A word's units: ASCII letters and digits, and beyond ASCII the letters and digits of words
    // (in 8-bit text every byte beyond ASCII, as UTF-8 letters are).
    const auto inWord = [&](int p_Unit) {
        return p_Unit >= 0
               && (p_Unit < 0x80 ? kWordBytes[uint(p_Unit)] : !wide || TextView<ushort>::isWordCode(uint(p_Unit)));
    };
    QByteArray out;
    int copied = p_From;
    int i = p_From;
    if (wide && ((i & 1) != 0) != p_Layout.m_Odd)
        ++i;
    int stop = p_Limit;
    // On to the end of a word that began before.
    while (i > p_From - unit + 1 && i < p_Limit && i - unit >= 0 && inWord(unitAt(i - unit)) && inWord(unitAt(i)))
        i += unit;
    char key[kLongestWord];
    ushort wideKey[kLongestWord];
    // An encoded form other than a percent-escape at p_At: where the search for strings stops too,
    // at its place in the text as written back.
    int lastEscape = -1;
    const auto noteEscape = [&](int p_At) {
        int step = 0;
        if (p_At > lastEscape && data[p_At] != '%' && (encodedAt(p_Text, p_At, &step) >= 0 || softBreakAt(p_Text, p_At))) {
            m_Escapes << p_From + out.size() + (p_At - copied);
            lastEscape = p_At;
        }
    };
    // A base64 spelling of a known name in the word [p_Start, p_End): the run it stands in cannot
    // be written back with a stand-in inside, so it is masked whole, as far as it is here.
    // p_Mixed: a capital letter stands after the word's first unit and a small one too.
    const auto base64In = [&](int p_Start, int p_End, bool p_Mixed) {
        const int units = (p_End - p_Start) / unit;
        if (m_Base64.isEmpty() || units < 6 || !p_Mixed)
            return -1;
        char window[6];
        for (int at = p_Start; at + 6 * unit <= p_End; at += unit) {
            if (!m_Base64Pairs[uint(unitAt(at) & 0xFF) << 8 | uint(unitAt(at + unit) & 0xFF)])
                continue;
            for (int k = 0; k < 6; ++k)
                window[k] = char(unitAt(at + k * unit));
            const auto heads = m_Base64ByHead.constFind(base64Head(window));
            if (heads == m_Base64ByHead.constEnd())
                continue;
            for (const int candidate : heads.value()) {
                const QByteArray &fixed = m_Base64.at(candidate).first;
                int k = 0;
                while (k < fixed.size() && unitAt(at + k * unit) == uchar(fixed.at(k)))
                    ++k;
                if (k < fixed.size())
                    continue;
                int from = at;
                while (from - unit >= std::max(copied, p_From) && isBase64Char(uint(unitAt(from - unit))))
                    from -= unit;
                int to = at + k * unit;
                while (to < size && isBase64Char(uint(unitAt(to))))
                    to += unit;
                out.append(p_Text.constData() + copied, from - copied);
                for (int x = from; x < to; x += unit)
                    out.append(!wide ? QByteArray("X") : p_Layout.m_BigEndian ? QByteArray("\0X", 2) : QByteArray("X\0", 2));
                ++p_Counts.m_Found[m_Identifiers.at(m_Base64.at(candidate).second).m_Kind];
                copied = to;
                return to;
            }
        }
        return -1;
    };
    while (i < p_Limit) {
        // The next unit that may begin a word: a letter or digit after none, or an escape.
        if (!wide) {
            while (i < p_Limit && !kWordBytes[data[i]] && !kEscapeStarts[data[i]] && data[i] < 0x80)
                ++i;
        } else {
            while (i < p_Limit && !inWord(unitAt(i)))
                i += unit;
        }
        if (i >= p_Limit)
            break;
        const int start = i;
        if (!wide && kEscapeStarts[data[i]])
            noteEscape(i);
        if (!wide && !kEscapeStarts[data[i]] && !m_WordFirst[lower(data[i])]) {
            // No learned word begins so: on to the word's end.
            // Base64 of a name mixes small and capital letters, not only as a capitalised word does.
            bool capital = false;
            bool small = false;
            for (++i; i < size && (kWordBytes[data[i]] || data[i] >= 0x80); ++i) {
                capital = capital || uint(data[i]) - 'A' < 26u;
                small = small || uint(data[i]) - 'a' < 26u;
            }
            if (i >= size && !p_Final) {
                stop = std::max(start, p_From);
                break;
            }
            if (capital && small && !m_Base64.isEmpty())
                i = std::max(i, base64In(start, i, true));
            stop = std::max(stop, i);
            continue;
        }
        int length = 0;
        int end = i;
        bool capital = false;
        bool small = false;
        for (;;) {
            if (!wide && end > start && end < size && data[end] == '=') {
                noteEscape(end);
                end += softBreakAt(p_Text, end);
            }
            int u = unitAt(end);
            if (u < 0)
                break;
            int step = unit;
            if (!wide && kEscapeStarts[uint(u)]) {
                noteEscape(end);
                const int decoded = encodedAt(p_Text, end, &step);
                if (decoded < 0 || decoded >= 0x80 || !kWordBytes[uint(decoded)])
                    break;
                u = decoded;
            } else if (!inWord(u)) {
                break;
            }
            capital = capital || (end > start && uint(u) - 'A' < 26u);
            small = small || uint(u) - 'a' < 26u;
            if (length < kLongestWord) {
                if (wide)
                    wideKey[length] = QChar(ushort(u)).toLower().unicode();
                else
                    key[length] = char(lower(uint(u)));
            }
            ++length;
            end += step;
        }
        if (end == start) {
            i += unit; // an escape of no letter or digit
            continue;
        }
        const bool tooLong = length > m_LongestWord;
        if (end >= size && !p_Final && !tooLong) {
            stop = std::max(start, p_From); // the word may go on in the next piece
            break;
        }
        int index = -1;
        if (!tooLong && m_WordLengths[size_t(length)]) {
            if (wide) {
                const auto found = m_WordsWide.constFind(QString::fromRawData(reinterpret_cast<const QChar *>(wideKey), length));
                index = found == m_WordsWide.constEnd() ? -1 : found.value();
            } else {
                const auto found = m_WordsNarrow.constFind(QByteArray::fromRawData(key, length));
                index = found == m_WordsNarrow.constEnd() ? -1 : found.value();
            }
        }
        // A short name joined to a word by '_' or '-' is part of that word.
        const int before = unitAt(start - unit);
        const int after = unitAt(end);
        if (index >= 0 && (length >= kShortestInWord || (before != '_' && before != '-' && after != '_' && after != '-'))) {
            out.append(p_Text.constData() + copied, start - copied);
            const QByteArray &standIn = m_Identifiers.at(index).m_StandIn;
            out.append(wide ? utf16(QString::fromUtf8(standIn), p_Layout.m_BigEndian) : standIn);
            ++p_Counts.m_Found[m_Identifiers.at(index).m_Kind];
            copied = end;
        } else if (length >= 6 && capital && small && !m_Base64.isEmpty()) {
            end = std::max(end, base64In(start, end, true));
        }
        i = end;
        stop = std::max(stop, end);
    }
    if (copied == p_From)
        return stop;
    const int delta = out.size() - (copied - p_From);
    p_Text = p_Text.left(p_From) + out + p_Text.mid(copied);
    return stop + delta;
}

int ResidualCheck::scan(const QByteArray &p_Text, int p_From, int p_Limit, const Layout &p_Layout, QByteArray &p_Out,
                        Counts &p_Counts)
{
    const uchar *data = reinterpret_cast<const uchar *>(p_Text.constData());
    int copied = p_From;
    int i = p_From;
    const size_t layout = p_Layout.m_Unit == 1 ? 0 : p_Layout.m_BigEndian ? 2 : 1;
    const ByteFinder &anchors = m_AnchorFinder[layout];
    const std::array<QVector<int>, 256> &byAnchor = m_ByAnchor[layout];
    const std::vector<QVector<int>> &byPairBefore = m_ByPairBefore[layout];
    const std::vector<QVector<int>> &byPairAfter = m_ByPairAfter[layout];
    const std::bitset<65536> &pairBefore = m_PairBefore[layout];
    const std::bitset<65536> &pairAfter = m_PairAfter[layout];
    const std::array<bool, 256> &unpaired = m_Unpaired[layout];
    const int size = p_Text.size();
    int escape = 0;
    while (i < p_Limit) {
        const int next = anchors.find(data, i, p_Limit, size);
        while (escape < m_Escapes.size() && m_Escapes.at(escape) < i)
            ++escape;
        i = escape < m_Escapes.size() ? std::min(next, m_Escapes.at(escape)) : next;
        if (i >= p_Limit)
            break;
        int end = -1;
        int start = 0;
        const Pattern *found = nullptr;
        int step = 0;
        if (p_Layout.m_Unit == 1 && kEscapeStarts[data[i]]
            && (encodedAt(p_Text, i, &step) >= 0 || softBreakAt(p_Text, i))) {
            // An encoded character: a name that holds it may have begun up to its encoded size before.
            const int reach = std::max(step, 3) * m_Longest;
            for (int from = std::max(copied, i - reach); from <= i && !found; ++from) {
                const int first = kEscapeStarts[data[from]] ? encodedAt(p_Text, from, &step) : int(data[from]);
                if (first < 0)
                    continue;
                for (const int index : m_ByFirst[lower(uint(first))]) {
                    if ((end = matchAt(p_Text, from, m_Patterns.at(index))) > i) {
                        found = &m_Patterns.at(index);
                        start = from;
                        break;
                    }
                }
            }
        }
        const uint here = lower(data[i]);
        const int unit = p_Layout.m_Unit;
        const auto tryAll = [&](const QVector<int> &p_Candidates) {
            for (int k = 0; !found && k < p_Candidates.size(); ++k) {
                const Pattern &pattern = m_Patterns.at(p_Candidates.at(k));
                start = i - pattern.m_Anchor;
                if (start < copied || (pattern.m_Unit == 2 && ((start & 1) != 0) != p_Layout.m_Odd))
                    continue;
                if ((end = matchAt(p_Text, start, pattern)) >= 0)
                    found = &pattern;
            }
        };
        if (!found && i >= unit) {
            const quint16 pair = quint16(lower(data[i - unit]) << 8 | here);
            if (pairBefore[pair])
                tryAll(byPairBefore[pair]);
        }
        if (!found && i + unit < size) {
            const quint16 pair = quint16(here << 8 | lower(data[i + unit]));
            if (pairAfter[pair])
                tryAll(byPairAfter[pair]);
        }
        if (!found && unpaired[here])
            tryAll(byAnchor[here]);
        if (!found) {
            ++i;
            continue;
        }
        ++p_Counts.m_Found[m_Identifiers.at(found->m_Identifier).m_Kind];
        p_Out.append(p_Text.constData() + copied, start - copied);
        p_Out.append(standIn(*found));
        copied = i = end;
    }
    const int stop = std::max(copied, p_Limit);
    p_Out.append(p_Text.constData() + copied, stop - copied);
    return stop;
}

void ResidualCheck::countUnknown(const QByteArray &p_Text, int p_From, int p_Limit, bool p_Wide, Counts &p_Counts) const
{
    ResidualAddresses::count(p_Text, p_From, p_Limit, p_Wide, m_IsKeptVersion, p_Counts.m_Unknown.data());
}

void ResidualCheck::record(const QString &p_Entry, const Counts &p_Counts)
{
    const bool any = std::any_of(p_Counts.m_Found.begin(), p_Counts.m_Found.end(), [](int p_N) { return p_N > 0; })
                     || std::any_of(p_Counts.m_Unknown.begin(), p_Counts.m_Unknown.end(), [](int p_N) { return p_N > 0; });
    if (any)
        m_Entries.append(qMakePair(p_Entry, p_Counts));
}

QByteArray ResidualCheck::check(const QByteArray &p_Data, const QString &p_Entry)
{
    Stream stream(*this, p_Entry);
    QByteArray out = stream.feed(p_Data);
    out += stream.finish();
    return out;
}

// 8-bit text with zero bytes in it may hold UTF-16 (little-endian, the Windows default) that the
// first bytes did not tell: behind a stray byte, or a UTF-16 log pasted into 8-bit text. Its
// names are looked for at both alignments; a name across the pieces of a stream is not.
QByteArray ResidualCheck::wideRuns(const QByteArray &p_Text, Counts &p_Counts)
{
    QByteArray text = p_Text;
    for (const bool odd : {false, true}) {
        const Layout layout{2, false, odd};
        const int limit = replaceWords(text, 0, text.size(), layout, true, p_Counts);
        QByteArray out;
        const int stop = scan(text, 0, limit, layout, out, p_Counts);
        out.append(text.constData() + stop, text.size() - stop);
        text = out;
    }
    return text;
}

QString ResidualCheck::checkName(const QString &p_Name)
{
    if (isEmpty())
        return p_Name;
    QByteArray units = utf16(p_Name, false);
    QByteArray out;
    Counts counts;
    replaceWords(units, 0, units.size(), Layout{2, false, false}, true, counts);
    scan(units, 0, units.size(), Layout{2, false, false}, out, counts);
    countUnknown(out, 0, out.size(), true, counts);
    QString name;
    for (int i = 0; i + 1 < out.size(); i += 2)
        name += QChar(ushort(uchar(out.at(i)) | uchar(out.at(i + 1)) << 8));
    record(name, counts);
    return name;
}

QStringList ResidualCheck::lines() const
{
    QStringList lines;
    for (const auto &entry : m_Entries) {
        for (int kind = 0; kind < KindCount; ++kind) {
            if (const int count = entry.second.m_Found[size_t(kind)])
                lines << QStringLiteral("The check after obfuscation replaced %1 in %2: %3")
                             .arg(QLatin1String(kKindTexts[kind]), entry.first)
                             .arg(count);
        }
        for (int kind = 0; kind < UnknownCount; ++kind) {
            if (const int count = entry.second.m_Unknown[size_t(kind)])
                lines << QStringLiteral("The check after obfuscation found %1 that are neither stand-ins nor kept in %2: %3")
                             .arg(QLatin1String(kUnknownTexts[kind]), entry.first)
                             .arg(count);
        }
    }
    return lines;
}

int ResidualCheck::replacedCount() const
{
    int count = 0;
    for (const auto &entry : m_Entries)
        count += std::accumulate(entry.second.m_Found.begin(), entry.second.m_Found.end(), 0);
    return count;
}

ResidualCheck::Stream::Stream(ResidualCheck &p_Check, const QString &p_Entry, const TextEncoding::Guess *p_Encoding)
    : m_Check(p_Check), m_Entry(p_Entry)
{
    if (p_Encoding)
        m_Told = layoutOf(*p_Encoding);
    m_Layout = m_Told;
}

ResidualCheck::Layout ResidualCheck::layoutOf(const TextEncoding::Guess &p_Guess)
{
    return Layout{TextEncoding::isUtf16(p_Guess) ? 2 : 1, p_Guess.m_Kind == TextEncoding::Kind::Utf16Be,
                  (p_Guess.m_MarkSize & 1) != 0};
}

QByteArray ResidualCheck::Stream::feed(const QByteArray &p_Piece)
{
    m_Text += p_Piece;
    return process(false);
}

QByteArray ResidualCheck::Stream::finish()
{
    QByteArray out = process(true);
    m_Check.record(m_Entry, m_Counts);
    m_Text.clear();
    m_Written.clear();
    m_CountFrom = 0;
    m_Context = 0;
    m_Offset = 0;
    m_Layout = m_Told;
    return out;
}

// What may straddle a piece's end is held back: the longest identifier, escaped, and an address.
QByteArray ResidualCheck::Stream::process(bool p_Final)
{
    if (!m_Layout.m_Unit) {
        if (!p_Final && m_Text.size() < TextEncoding::kSniffSize)
            return QByteArray();
        m_Layout = layoutOf(TextEncoding::guess(m_Text));
    }
    const int hold = std::max(kLongestEncoding * m_Check.m_Longest, ResidualAddresses::kLongest) + 4;
    int limit = p_Final ? m_Text.size() : m_Text.size() - hold;
    if (limit <= m_Context)
        return QByteArray();
    QByteArray out;
    Layout layout = m_Layout;
    layout.m_Odd = layout.m_Odd != ((m_Offset & 1) != 0); // as offsets in m_Text
    limit = m_Check.replaceWords(m_Text, m_Context, limit, layout, p_Final, m_Counts);
    if (limit <= m_Context)
        return QByteArray();
    const int stop = m_Check.scan(m_Text, m_Context, limit, layout, out, m_Counts);
    if (layout.m_Unit == 1 && out.contains('\0'))
        out = m_Check.wideRuns(out, m_Counts);
    // The addresses are counted in what goes out, behind some of what went out before; one that
    // may go on in the next piece waits for it.
    constexpr int kLookBack = 96;
    m_Written += out;
    const int countTo = p_Final ? m_Written.size() : std::max(m_CountFrom, m_Written.size() - ResidualAddresses::kLongest);
    m_Check.countUnknown(m_Written, m_CountFrom, countTo, m_Layout.m_Unit == 2, m_Counts);
    const int keepFrom = std::max(0, countTo - kLookBack);
    m_Written.remove(0, keepFrom);
    m_CountFrom = countTo - keepFrom;
    // Keep some of what went out as look-back for the words that begin after it.
    const int keep = std::min(stop, kLookBack);
    m_Text.remove(0, stop - keep);
    m_Offset += stop - keep;
    m_Context = keep;
    return out;
}
