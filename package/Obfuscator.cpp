#include "Obfuscator.h"

#include <QTextCodec>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Character classes. 8-bit text uses the table for every byte; UTF-16 text for ASCII only and asks
// QChar about the rest, so both paths follow the same rules.
enum : quint16 {
    kAlnum = 1 << 0,   // ASCII letters and digits, '_', non-ASCII letters (every byte >= 0x80 in 8-bit text)
    kWord = 1 << 1,    // kAlnum and '-': what a replaced name may not touch
    kDigit = 1 << 2,   // 0-9
    kHex = 1 << 3,     // 0-9 A-F a-f
    kNotHex = 1 << 4,  // kAlnum that is no hex digit
    kLabel = 1 << 5,   // A-Z a-z 0-9 _ -: what a host name label is made of
    kLetter = 1 << 6,  // A-Z a-z
    kBlank = 1 << 7,   // space and tab
    kSpace = 1 << 8,   // ASCII white space
    kNameFirst = 1 << 9, // a name to replace may begin with this unit (set per obfuscator)
    kJoin = 1 << 10,     // '.', ':' and '-', which join the parts of addresses and host names
};

struct ClassTable
{
    quint16 m_Class[256] = {};
};

constexpr ClassTable makeClassTable()
{
    ClassTable table;
    for (int c = 0; c < 256; ++c) {
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        const bool alnum = digit || letter || c == '_' || c >= 0x80;
        quint16 cls = 0;
        if (alnum)
            cls |= kAlnum | kWord;
        if (c == '.' || c == ':' || c == '-')
            cls |= kJoin;
        if (c == '-')
            cls |= kWord;
        if (digit)
            cls |= kDigit;
        if (hex)
            cls |= kHex;
        if (alnum && !hex)
            cls |= kNotHex;
        if (digit || letter || c == '_' || c == '-')
            cls |= kLabel;
        if (letter)
            cls |= kLetter;
        if (c == ' ' || c == '\t')
            cls |= kBlank;
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            cls |= kSpace;
        table.m_Class[c] = cls;
    }
    return table;
}

constexpr ClassTable kClasses = makeClassTable();

// Names that say nothing about the customer: built-in accounts and everyday words.
const char *const kCommonNames[] = {
    "root",   "admin",          "administrator", "administrators", "system", "guest",     "user",
    "users",  "test",           "default",       "defaultuser0",   "public", "all users", "nobody",
    "daemon", "service",        "network service", "local service", "everyone", "localhost", "local",
    "localdomain", "home",      "lan",           "workgroup",      "domain", "server",    "host",
    "wine",
};

const char kObfuscatedDomain[] = "obfuscated.invalid";

// Stand-in IPv4 networks (address >> 8): the shared address space 100.64.0.0/10, then the
// reserved 240.0.0.0 - 254.255.255.0, which no real host uses either.
constexpr quint32 kSharedNets = 1u << 14;
constexpr quint32 kReservedNets = 15u << 16;

// More distinct /24 networks than both ranges hold cannot keep apart; they start over.
inline quint32 ipv4Slot(quint32 p_Network, quint32 p_Mask)
{
    return ((p_Network * 0x9E3779B1u) >> 12) & p_Mask;
}

quint32 standInIpv4Network(int p_Index)
{
    const quint32 index = quint32(p_Index) % (kSharedNets + kReservedNets);
    return index < kSharedNets ? 0x644000u + index : 0xF00000u + (index - kSharedNets);
}

inline uint asciiLower(uint p_Unit)
{
    return p_Unit - 'A' < 26u ? p_Unit + 32 : p_Unit;
}

QString asciiLower(const QString &p_Text)
{
    QString lower = p_Text;
    for (QChar &c : lower)
        c = QChar(ushort(asciiLower(c.unicode())));
    return lower;
}

QByteArray asciiLower(const QByteArray &p_Bytes)
{
    QByteArray lower = p_Bytes;
    for (char &c : lower)
        c = char(asciiLower(uchar(c)));
    return lower;
}

bool isCommonName(const QString &p_Name)
{
    for (const char *common : kCommonNames) {
        if (p_Name.compare(QLatin1String(common), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isAscii(const QString &p_Text)
{
    for (const QChar c : p_Text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Labels of [A-Za-z0-9_-] joined by single dots.
bool isDnsName(const QString &p_Text)
{
    if (p_Text.isEmpty() || p_Text.startsWith(QLatin1Char('.')) || p_Text.endsWith(QLatin1Char('.'))
        || p_Text.contains(QLatin1String("..")))
        return false;
    for (const QChar c : p_Text) {
        const ushort u = c.unicode();
        if (u >= 0x80 || (u != '.' && !(kClasses.m_Class[u] & kLabel)))
            return false;
    }
    return true;
}

int hexValue(uint p_Unit)
{
    return p_Unit <= '9' ? int(p_Unit - '0') : int(asciiLower(p_Unit) - 'a' + 10);
}

quint32 readBig32(const quint8 *p_Bytes)
{
    return quint32(p_Bytes[0]) << 24 | quint32(p_Bytes[1]) << 16 | quint32(p_Bytes[2]) << 8 | p_Bytes[3];
}

void writeBig32(quint8 *p_Bytes, quint32 p_Value)
{
    for (int i = 0; i < 4; ++i)
        p_Bytes[i] = quint8(p_Value >> (24 - 8 * i));
}

int writeIpv4(char *p_Out, quint32 p_Address, char p_Separator)
{
    char *p = p_Out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint part = (p_Address >> shift) & 0xFF;
        if (part >= 100)
            *p++ = char('0' + part / 100);
        if (part >= 10)
            *p++ = char('0' + part / 10 % 10);
        *p++ = char('0' + part % 10);
        if (shift)
            *p++ = p_Separator;
    }
    return int(p - p_Out);
}

int writeMac(char *p_Out, quint64 p_Mac, char p_Separator, bool p_Upper)
{
    const char *digits = p_Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char *p = p_Out;
    for (int shift = 40; shift >= 0; shift -= 8) {
        *p++ = digits[(p_Mac >> (shift + 4)) & 0xF];
        *p++ = digits[(p_Mac >> shift) & 0xF];
        if (shift)
            *p++ = p_Separator;
    }
    return int(p - p_Out);
}

// RFC 5952: lower case, no leading zeros, the longest run of two or more zero groups (the first of
// equal ones) written "::"; the well-known IPv4-embedding prefixes with the last 32 bits dotted.
int writeIpv6(char *p_Out, const quint8 *p_Address, bool p_DottedTail)
{
    const int count = p_DottedTail ? 6 : 8;
    quint16 groups[8];
    for (int g = 0; g < 8; ++g)
        groups[g] = quint16(p_Address[2 * g] << 8 | p_Address[2 * g + 1]);
    int gapStart = -1;
    int gapSize = 1;
    for (int g = 0; g < count;) {
        if (groups[g]) {
            ++g;
            continue;
        }
        int end = g;
        while (end < count && !groups[end])
            ++end;
        if (end - g > gapSize) {
            gapStart = g;
            gapSize = end - g;
        }
        g = end;
    }
    char *p = p_Out;
    for (int g = 0; g < count; ++g) {
        if (g == gapStart) {
            *p++ = ':';
            *p++ = ':';
            g += gapSize - 1;
            continue;
        }
        if (g > 0 && p[-1] != ':')
            *p++ = ':';
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (groups[g] >> shift) & 0xF;
            if (leading && digit == 0 && shift)
                continue;
            leading = false;
            *p++ = "0123456789abcdef"[digit];
        }
    }
    if (p_DottedTail) {
        if (p[-1] != ':')
            *p++ = ':';
        p += writeIpv4(p, readBig32(p_Address + 12), '.');
    }
    return int(p - p_Out);
}

template <typename Unit>
int cutPoint(const Unit *p_Data, int p_From, int p_Size)
{
    for (int i = p_Size; i > p_From; --i) {
        if (p_Data[i - 1] == '\n')
            return i;
    }
    for (int i = p_Size; i > p_From; --i) {
        const uint u = p_Data[i - 1];
        if (u < 0x80 && (kClasses.m_Class[u] & kSpace))
            return i;
    }
    return -1;
}

QByteArray utf16le(const QString &p_Text)
{
    QByteArray bytes(p_Text.size() * 2, Qt::Uninitialized);
    char *p = bytes.data();
    for (const QChar c : p_Text) {
        *p++ = char(c.unicode() & 0xFF);
        *p++ = char(c.unicode() >> 8);
    }
    return bytes;
}

// How much of a line without any white space the stream holds back before it gives up exactness.
constexpr int kLongestCarry = 64 * 1024;
// The look-back a piece keeps of the text before it: enough for a version word and its boundary.
constexpr int kContext = 8;
} // namespace

// One pass over a text, 8-bit (Unit = uchar) or UTF-16 (Unit = ushort), with the same rules for both.
// It skips to the places where a replacement can be decided (a '.', ':' or '-', or the start of a
// word that begins like a name), looks at the run of letters, digits and those joining characters
// there as a whole, lets it go when it cannot hold an address or dotted name (times, dates, version
// numbers), and otherwise decides at the start of each run of letters and digits what begins there.
// In 8-bit text the skipping and the first look at a run use SSE2 masks of 64 bytes at a time.
template <typename Unit>
class Obfuscator::Scanner
{
public:
    using Out = std::conditional_t<sizeof(Unit) == 1, QByteArray, QString>;

    Scanner(Obfuscator &p_Owner, const Unit *p_Text, int p_Begin, int p_End, Out &p_Out)
        : m_Owner(p_Owner), m_pClasses(p_Owner.m_Classes), m_pText(p_Text), m_Begin(p_Begin), m_End(p_End),
          m_Copied(p_Begin), m_Out(p_Out)
    {
#if defined(__SSE2__)
        const QVector<QPair<uchar, uchar>> &prefixes = p_Owner.m_NamePrefixes;
        m_PrefixCount = prefixes.size() <= kMaxPrefixes ? prefixes.size() : -1;
        for (int k = 0; k < m_PrefixCount; ++k) {
            m_Prefix[k][0] = _mm_set1_epi8(char(prefixes.at(k).first));
            m_Prefix[k][1] = _mm_set1_epi8(char(prefixes.at(k).second));
            m_PrefixOne[k] = prefixes.at(k).second == 0;
        }
#endif
    }

    // Returns where the handled text ends; flushTo() that position to complete the output.
    int run(int p_Limit, bool p_Final, Lookback &p_Lookback)
    {
        m_Final = p_Final;
        m_Lookback = p_Lookback;
        int i = m_Begin;
        while (i < p_Limit && m_StopAt < 0) {
            const int done = i;
            i = skip(i, p_Limit);
            if (i >= p_Limit)
                break;
            const quint16 cls = classAt(i);
            const quint16 before = classAt(i - 1);
            int next = -1;
            if (cls & kJoin) {
                int start = i;
                while (start > done && (classAt(start - 1) & kAlnum))
                    --start;
                if (i >= m_RunEnd && !runMayMatch(start)) {
                    i = m_RunEnd;
                    continue;
                }
                if (start < i)
                    next = atom(start);
                else if (m_pText[i] == ':')
                    next = colons(i);
            }
            if (next < 0 && (cls & kNameFirst) && !(before & kWord))
                next = (cls & kAlnum) ? atom(i) : names(i);
            i = next > i ? next : i + 1;
        }
        const int stop = m_StopAt >= 0 ? m_StopAt : i;
        p_Lookback.m_SkipsNumber = versionWordBefore(stop, true);
        p_Lookback.m_SkipsNumberAfterSeparator = versionWordBefore(stop, false);
        return stop;
    }

    // The next '.', ':' or '-', or unit a name begins with at the start of a word, from p_From on.
    // Every address and dotted name has one of these right after its first run of letters and
    // digits; the decision is taken at the start of that run. Everything in between is skipped.
    int skip(int p_From, int p_Limit)
    {
        int i = p_From;
#if defined(__SSE2__)
        if constexpr (sizeof(Unit) == 1) {
            while (m_PrefixCount >= 0 && i < p_Limit) {
                const int offset = i - m_WindowStart;
                if (uint(offset) < 64u) {
                    const quint64 found = m_WindowBits >> offset;
                    if (found) {
                        i += int(qCountTrailingZeroBits(found));
                        return i < p_Limit ? i : p_Limit;
                    }
                    i = m_WindowStart + 64;
                } else if (i + 65 <= m_End) {
                    fillWindow(i);
                } else {
                    break;
                }
            }
        }
#endif
        static_assert(kWord << 8 == kNameFirst, "a name begins where the unit before is no word unit");
        quint16 before = classAt(i - 1);
        for (; i < p_Limit; ++i) {
            const quint16 cls = fastClass(i);
            if ((cls & kJoin) | (cls & ~(before << 8) & kNameFirst))
                return i;
            before = cls;
        }
        return p_Limit;
    }

#if defined(__SSE2__)
    // Bit k stands for the byte at p_At + k.
    struct Masks
    {
        uint m_Dots;
        uint m_Colons;
        uint m_Dashes;
        uint m_Alnum;   // kAlnum
        uint m_Letters; // ASCII letters
        uint m_Starts;  // where a name may begin: its first two bytes, at the start of a word
    };

    // The masks of the 16 bytes from p_At; reads up to p_At + 16.
    Masks masksAt(int p_At, bool p_WordBefore) const
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_pText + p_At));
        const __m128i caseBit = _mm_set1_epi8(0x20);
        const __m128i folded = _mm_or_si128(v, caseBit);
        const __m128i dash = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
        const __m128i digit =
            _mm_cmplt_epi8(_mm_sub_epi8(v, _mm_set1_epi8(char('0' + 128))), _mm_set1_epi8(char(-128 + 10)));
        const __m128i letter =
            _mm_cmplt_epi8(_mm_sub_epi8(folded, _mm_set1_epi8(char('a' + 128))), _mm_set1_epi8(char(-128 + 26)));
        const __m128i alnum = _mm_or_si128(_mm_or_si128(digit, letter), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
        Masks masks;
        masks.m_Dots = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
        masks.m_Colons = uint(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
        masks.m_Dashes = uint(_mm_movemask_epi8(dash));
        masks.m_Alnum = uint(_mm_movemask_epi8(alnum)) | uint(_mm_movemask_epi8(v)); // and every byte >= 0x80
        masks.m_Letters = uint(_mm_movemask_epi8(letter));

        const __m128i foldedNext =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m_pText + p_At + 1)), caseBit);
        __m128i prefix = _mm_setzero_si128();
        for (int k = 0; k < m_PrefixCount; ++k) {
            const __m128i first = _mm_cmpeq_epi8(folded, m_Prefix[k][0]);
            prefix = _mm_or_si128(
                prefix, m_PrefixOne[k] ? first : _mm_and_si128(first, _mm_cmpeq_epi8(foldedNext, m_Prefix[k][1])));
        }
        const uint words = masks.m_Alnum | masks.m_Dashes;
        masks.m_Starts = uint(_mm_movemask_epi8(prefix)) & ~((words << 1) | (p_WordBefore ? 1u : 0u));
        return masks;
    }

    // The masks of the 64 bytes from p_At, which skip() and runMayMatch() read. They depend on the
    // text alone, so the next calls reuse them. Reads up to p_At + 64.
    void fillWindow(int p_At)
    {
        m_Window = WindowMasks();
        bool wordBefore = classAt(p_At - 1) & kWord;
        for (int block = 0; block < 4; ++block) {
            const int at = p_At + 16 * block;
            const Masks masks = masksAt(at, wordBefore);
            const int shift = 16 * block;
            m_Window.m_Dots |= quint64(masks.m_Dots) << shift;
            m_Window.m_Colons |= quint64(masks.m_Colons) << shift;
            m_Window.m_Dashes |= quint64(masks.m_Dashes) << shift;
            m_Window.m_Alnum |= quint64(masks.m_Alnum) << shift;
            m_Window.m_Letters |= quint64(masks.m_Letters) << shift;
            m_Window.m_Starts |= quint64(masks.m_Starts) << shift;
            wordBefore = m_pClasses[m_pText[at + 15]] & kWord;
        }
        m_WindowStart = p_At;
        m_WindowBits = m_Window.m_Dots | m_Window.m_Colons | m_Window.m_Dashes | m_Window.m_Starts;
    }

    static bool atLeast(quint64 p_Bits, int p_Count)
    {
        for (int i = 1; i < p_Count && p_Bits; ++i)
            p_Bits &= p_Bits - 1;
        return p_Bits != 0;
    }
#endif

    void flushTo(int p_To)
    {
        if (p_To <= m_Copied)
            return;
        if (m_Out.isEmpty())
            m_Out.reserve(m_End - m_Begin + 64);
        if constexpr (sizeof(Unit) == 1)
            m_Out.append(reinterpret_cast<const char *>(m_pText + m_Copied), p_To - m_Copied);
        else
            m_Out.append(reinterpret_cast<const QChar *>(m_pText + m_Copied), p_To - m_Copied);
        m_Copied = p_To;
    }

    bool replacedAny() const { return m_Replaced; }

private:
    Q_ALWAYS_INLINE int unit(int p_Pos) const { return uint(p_Pos) < uint(m_End) ? int(m_pText[p_Pos]) : -1; }

    Q_ALWAYS_INLINE quint16 classAt(int p_Pos) const
    {
        if (uint(p_Pos) >= uint(m_End))
            return 0;
        const uint u = m_pText[p_Pos];
        if constexpr (sizeof(Unit) == 1)
            return m_pClasses[u];
        else
            return u < 0x80 ? m_pClasses[u] : wideClass(p_Pos);
    }

    // classAt() for 0 <= p_Pos < m_End.
    Q_ALWAYS_INLINE quint16 fastClass(int p_Pos) const
    {
        if constexpr (sizeof(Unit) == 1)
            return m_pClasses[m_pText[p_Pos]];
        else
            return classAt(p_Pos);
    }

    Q_NEVER_INLINE quint16 wideClass(int p_Pos) const
    {
        const ushort u = ushort(m_pText[p_Pos]);
        uint code = u;
        if (QChar::isHighSurrogate(u)) {
            if (p_Pos + 1 >= m_End || !QChar::isLowSurrogate(m_pText[p_Pos + 1]))
                return 0;
            code = QChar::surrogateToUcs4(u, ushort(m_pText[p_Pos + 1]));
        } else if (QChar::isLowSurrogate(u)) {
            if (p_Pos == 0 || !QChar::isHighSurrogate(m_pText[p_Pos - 1]))
                return 0;
            code = QChar::surrogateToUcs4(ushort(m_pText[p_Pos - 1]), u);
        }
        quint16 cls = QChar::isLetter(code) ? quint16(kAlnum | kWord | kNotHex) : quint16(0);
        if (m_Owner.m_NameFirstUnits.contains(u))
            cls |= kNameFirst;
        return cls;
    }

    QByteArray ascii(int p_From, int p_To) const
    {
        QByteArray bytes(p_To - p_From, Qt::Uninitialized);
        for (int i = p_From; i < p_To; ++i)
            bytes[i - p_From] = char(m_pText[i]);
        return bytes;
    }

    void replace(int p_From, int p_To, const char *p_StandIn, int p_Size)
    {
        flushTo(p_From);
        if constexpr (sizeof(Unit) == 1)
            m_Out.append(p_StandIn, p_Size);
        else
            m_Out.append(QLatin1String(p_StandIn, p_Size));
        m_Copied = p_To;
        m_Replaced = true;
    }

    // Looks at the whole run of letters, digits, '.', ':' and '-' from p_Start at once, which holds
    // every address and dotted name that begins in it, and tells whether one could: times, dates
    // and version numbers are let go in one step.
    bool runMayMatch(int p_Start)
    {
#if defined(__SSE2__)
        // A run inside the window is looked at through its masks.
        if constexpr (sizeof(Unit) == 1) {
            const int offset = p_Start - m_WindowStart;
            if (uint(offset) < 64u) {
                const quint64 run = (m_Window.m_Alnum | m_Window.m_Dots | m_Window.m_Colons | m_Window.m_Dashes) >> offset;
                const int length = ~run ? int(qCountTrailingZeroBits(~run)) : 64;
                if (length < 64 - offset) {
                    const quint64 in = (quint64(1) << length) - 1;
                    const quint64 dots = (m_Window.m_Dots >> offset) & in;
                    const quint64 colons = (m_Window.m_Colons >> offset) & in;
                    const quint64 dashes = (m_Window.m_Dashes >> offset) & in;
                    bool domain = false;
                    for (quint64 each = dots; each && !domain && !m_Owner.m_Domain.isEmpty(); each &= each - 1)
                        domain = domainFollows(p_Start + int(qCountTrailingZeroBits(each)) + 1);
                    m_RunEnd = p_Start + length;
                    m_DomainInRun = domain;
                    return ((m_Window.m_Starts >> offset) & in) || domain || atLeast(dots, 3) || (colons & (colons >> 1))
                           || atLeast(colons, 5) || atLeast(dashes, 5)
                           || (atLeast(dashes, 4) && ((m_Window.m_Letters >> offset) & in));
                }
            }
        }
#endif
        int dots = 0;
        int colons = 0;
        int dashes = 0;
        bool gap = false;
        bool name = false;
        bool domain = false;
        quint16 flags = 0;
        quint16 before = classAt(p_Start - 1);
        int end = p_Start;
        for (quint16 cls; (cls = classAt(end)) & (kAlnum | kJoin);) {
            name = name || ((cls & kNameFirst) && !(before & kWord));
            if (cls & kAlnum) {
                // Within letters and digits no name begins, so they go by in a tight loop.
                do {
                    flags |= cls;
                    ++end;
                } while ((cls = classAt(end)) & kAlnum);
                before = kWord;
                continue;
            }
            const int u = m_pText[end];
            if (u == '.') {
                ++dots;
                domain = domain || domainFollows(end + 1);
            } else if (u == ':') {
                ++colons;
                gap = gap || (end > p_Start && m_pText[end - 1] == ':');
            } else {
                ++dashes;
            }
            before = cls;
            ++end;
        }
        m_RunEnd = end;
        m_DomainInRun = domain;
        return name || domain || dots >= 3                // IPv4
               || gap || colons >= 6                      // IPv6, with "::" or with eight groups or six and IPv4
               || colons >= 5 || dashes >= 5              // MAC
               || (dashes >= 4 && (flags & kLetter));     // a name embedding an IPv4 address
    }

    bool domainFollows(int p_At) const
    {
        const QByteArray &domain = m_Owner.m_Domain;
        if (domain.isEmpty())
            return false;
        for (int i = 0; i < domain.size(); ++i) {
            if (asciiLower(uint(unit(p_At + i))) != uchar(domain.at(i)))
                return false;
        }
        return true;
    }

    // A run of letters and digits from p_Start; returns where scanning goes on.
    int atom(int p_Start)
    {
        int end = p_Start;
        quint16 flags = 0;
        for (quint16 cls; (cls = classAt(end)) & kAlnum; ++end)
            flags |= cls;
        const int next = unit(end);
        const quint16 before = classAt(p_Start - 1);
        const bool wordBefore = before & kWord;
        int done;
        // Most runs are words followed by a blank or punctuation: only a name may begin there.
        if (next != '.' && next != ':' && next != '-') {
            if (!wordBefore && (classAt(p_Start) & kNameFirst) && (done = names(p_Start)) >= 0)
                return done;
            return end;
        }

        if (!wordBefore && (next == '.' || next == '-') && !m_Owner.m_Domain.isEmpty()
            && (p_Start >= m_RunEnd || m_DomainInRun) && (done = domainName(p_Start)) > 0)
            return done;

        // An IPv4 address begins with the last digits of a run, not after a digit or '.'.
        int digits = end;
        if (next == '.' && (flags & kDigit)) {
            while (digits > p_Start && (classAt(digits - 1) & kDigit))
                --digits;
            if (digits == p_Start && unit(p_Start - 1) != '.' && (done = ipv4(p_Start)) > 0)
                return done;
        }
        // MAC and IPv6 addresses begin with a group of hex digits that touches no letter or digit.
        if (!(before & kAlnum) && !(flags & kNotHex)) {
            if (next != '.' && end - p_Start == 2 && unit(p_Start + 5) == next && unit(p_Start + 14) == next
                && (done = mac(p_Start, next)) > 0)
                return done;
            if (next == ':' && end - p_Start <= 4 && (done = ipv6(p_Start)) > 0)
                return done;
        }
        if (!wordBefore && (classAt(p_Start) & kNameFirst) && (done = names(p_Start)) >= 0)
            return done;
        if (digits > p_Start && digits < end && (done = ipv4(digits)) > 0)
            return done;
        if (next == '-' && (flags & kLetter) && (done = dashed(p_Start, end)) > 0)
            return done;
        return end;
    }

    // "::" outside a run: an IPv6 address such as "::1" or "::ffff:192.0.2.1" may begin here.
    int colons(int p_At)
    {
        if (unit(p_At + 1) != ':' || (classAt(p_At - 1) & kAlnum) || unit(p_At - 1) == ':')
            return -1;
        return ipv6(p_At);
    }

    // Whether the separator at p_Sep goes on from a group of hex digits (or another separator), as in
    // "fe80::aa:bb:cc:dd:ee:ff". A group with other letters, as in "MAC:", does not count.
    bool continuesHexRun(int p_Sep) const
    {
        if (unit(p_Sep - 1) == unit(p_Sep))
            return true;
        int start = p_Sep;
        quint16 flags = 0;
        for (quint16 cls; (cls = classAt(start - 1)) & kAlnum; --start)
            flags |= cls;
        return start < p_Sep && !(flags & kNotHex);
    }

    bool hexRunGoesOn(int p_Sep) const
    {
        if (unit(p_Sep + 1) == unit(p_Sep))
            return true;
        int end = p_Sep + 1;
        quint16 flags = 0;
        for (quint16 cls; (cls = classAt(end)) & kAlnum; ++end)
            flags |= cls;
        return end > p_Sep + 1 && !(flags & kNotHex);
    }

    // Four decimal parts of at most three digits, each up to 255, joined by '.', and no fifth part.
    bool parseDotted(int p_At, quint32 *p_pAddress, int *p_pEnd, bool *p_pPlain) const
    {
        quint32 address = 0;
        bool plain = true;
        int at = p_At;
        for (int part = 0; part < 4; ++part) {
            if (part > 0) {
                if (unit(at) != '.')
                    return false;
                ++at;
            }
            const int start = at;
            uint number = 0;
            for (; classAt(at) & kDigit; ++at) {
                if (at - start == 3)
                    return false;
                number = number * 10 + uint(unit(at) - '0');
            }
            if (at == start || number > 255)
                return false;
            plain = plain && (at - start == 1 || unit(start) != '0');
            address = address << 8 | number;
        }
        if (unit(at) == '.' && (classAt(at + 1) & kDigit))
            return false;
        *p_pAddress = address;
        *p_pEnd = at;
        *p_pPlain = plain;
        return true;
    }

    // The version rule: a number of IPv4 shape is no address when the text before it, read
    // backwards from the number, is any number of blanks (spaces, tabs), at most one ':' or '=' and
    // any number of blanks again, and then a word that is "v", "ver", "build" or "release" or ends
    // in "version", ASCII letters in any case. The word is the whole run of word characters (ASCII
    // letters and digits, '_', '-', non-ASCII letters; every byte >= 0x80 in 8-bit text) there; it
    // may touch the number. Anything else in between, a line end too, and the number is an address.
    // "version 2.3.0.117", "Version: 10.0.19.41", "v1.2.3.4", "FileVersion = 2.3.0.117" stay;
    // "ping 10.1.2.3", "addr=192.168.0.10", "versions 1.2.3.4", "pre-release 1.2.3.4" do not.
    bool versionWordBefore(int p_Pos, bool p_SeparatorAllowed) const
    {
        int end = p_Pos;
        for (;;) {
            while (end > m_Begin && (classAt(end - 1) & kBlank))
                --end;
            if (end == m_Begin)
                return p_SeparatorAllowed ? m_Lookback.m_SkipsNumber : m_Lookback.m_SkipsNumberAfterSeparator;
            const int u = m_pText[end - 1];
            if (!p_SeparatorAllowed || (u != ':' && u != '='))
                break;
            p_SeparatorAllowed = false;
            --end;
        }
        int start = end;
        while (start > 0 && (classAt(start - 1) & kWord))
            --start;
        const auto spells = [this](int p_From, const char *p_Word) {
            for (int i = 0; p_Word[i]; ++i) {
                if (asciiLower(m_pText[p_From + i]) != uchar(p_Word[i]))
                    return false;
            }
            return true;
        };
        switch (end - start) {
        case 1:
            return spells(start, "v");
        case 3:
            return spells(start, "ver");
        case 5:
            return spells(start, "build");
        case 7:
            if (spells(start, "release"))
                return true;
            break;
        default:
            break;
        }
        return end - start >= 7 && spells(end - 7, "version");
    }

    int ipv4(int p_Start)
    {
        quint32 address;
        int end;
        bool plain;
        if (!parseDotted(p_Start, &address, &end, &plain))
            return -1;
        if (Obfuscator::keepsIpv4(address) || versionWordBefore(p_Start, true))
            return end;
        int net;
        const quint32 standIn = m_Owner.ipv4StandIn(address, &net);
        char text[16];
        const int size = writeIpv4(text, standIn, '.');
        if (plain)
            m_Owner.listIpv4(net, address, standIn);
        else
            m_Owner.listSpelling(ascii(p_Start, end), text, size);
        replace(p_Start, end, text, size);
        return end;
    }

    // "dhcp-192-168-0-66", "ip-10-0-0-5": a run of letters and digits holding a letter, then four
    // decimal octets joined by '-'. Only the octets change.
    int dashed(int p_Start, int p_End)
    {
        bool letter = false;
        for (int i = p_End; i > p_Start && (classAt(i - 1) & (kLetter | kDigit)); --i)
            letter = letter || (classAt(i - 1) & kLetter);
        if (!letter)
            return -1;
        quint32 address = 0;
        int at = p_End;
        for (int part = 0; part < 4; ++part) {
            if (unit(at) != '-')
                return -1;
            const int start = ++at;
            uint number = 0;
            for (; classAt(at) & kDigit; ++at) {
                if (at - start == 3)
                    return -1;
                number = number * 10 + uint(unit(at) - '0');
            }
            if (at == start || number > 255)
                return -1;
            address = address << 8 | number;
        }
        if ((classAt(at) & kAlnum) || (unit(at) == '-' && (classAt(at + 1) & kDigit)))
            return -1;
        if (Obfuscator::keepsIpv4(address))
            return at;
        int net;
        const quint32 standIn = m_Owner.ipv4StandIn(address, &net);
        char text[16];
        const int size = writeIpv4(text, standIn, '-');
        m_Owner.listSpelling(ascii(p_End + 1, at), text, size);
        replace(p_End + 1, at, text, size);
        return at;
    }

    // Six groups of two hex digits joined by one kind of separator, not part of a longer run.
    int mac(int p_Start, int p_Separator)
    {
        if (unit(p_Start - 1) == p_Separator && continuesHexRun(p_Start - 1))
            return -1;
        quint64 value = 0;
        bool upper = false;
        for (int group = 0; group < 6; ++group) {
            const int at = p_Start + 3 * group;
            for (int k = 0; k < 2; ++k) {
                if (!(classAt(at + k) & kHex))
                    return -1;
                const int u = unit(at + k);
                upper = upper || (u >= 'A' && u <= 'F');
                value = value << 4 | quint64(hexValue(uint(u)));
            }
            if (group < 5 && unit(at + 2) != p_Separator)
                return -1;
        }
        const int end = p_Start + 17;
        if ((classAt(end) & kAlnum) || (unit(end) == p_Separator && hexRunGoesOn(end)))
            return -1;
        // All zeros and the broadcast address name no interface.
        if (value == 0 || value == 0xFFFFFFFFFFFFull)
            return end;
        char text[17];
        writeMac(text, m_Owner.macStandIn(value), char(p_Separator), upper);
        m_Owner.listSpelling(ascii(p_Start, end), text, int(sizeof text));
        replace(p_Start, end, text, int(sizeof text));
        return end;
    }

    int ipv6(int p_Start)
    {
        if (unit(p_Start - 1) == ':' && continuesHexRun(p_Start - 1))
            return -1;
        quint16 groups[8];
        int count = 0;
        int gap = -1;
        int at = p_Start;
        if (unit(at) == ':') {
            gap = 0;
            at += 2;
        }
        for (;;) {
            int end = at;
            uint value = 0;
            for (; end - at < 5 && (classAt(end) & kHex); ++end)
                value = value << 4 | uint(hexValue(uint(unit(end))));
            if (end == at) {
                if (gap != count) // only just after "::" may the address end without a group
                    return -1;
                break;
            }
            if (end - at > 4)
                return -1;
            if (unit(end) == '.' && (classAt(end + 1) & kDigit)) {
                quint32 v4;
                bool plain;
                // Six groups before it, or at most five and "::" ("12:34:56.789" is a time).
                if ((gap < 0 ? count != 6 : count > 5) || !parseDotted(at, &v4, &end, &plain))
                    return -1;
                groups[count++] = quint16(v4 >> 16);
                groups[count++] = quint16(v4);
                at = end;
                break;
            }
            if (count == 8)
                return -1;
            groups[count++] = quint16(value);
            at = end;
            if (unit(at) == ':' && unit(at + 1) == ':') {
                if (gap >= 0)
                    break;
                gap = count;
                at += 2;
                continue;
            }
            if (unit(at) == ':' && (classAt(at + 1) & kHex)) {
                ++at;
                continue;
            }
            break;
        }
        if (gap < 0 ? count != 8 : count > 7)
            return -1;
        if ((classAt(at) & kAlnum) || (unit(at) == ':' && (unit(at + 1) == ':' || (classAt(at + 1) & kHex))))
            return -1;
        // Without a single decimal digit, "Add::Bad" is a name in code rather than an address.
        bool digit = false;
        for (int i = p_Start; i < at && !digit; ++i)
            digit = classAt(i) & kDigit;
        if (!digit)
            return -1;
        int end = at;
        if (unit(end) == '%' && (classAt(end + 1) & kLabel)) { // a zone, "%12" or "%eth0", stays
            ++end;
            while (classAt(end) & kLabel)
                ++end;
        }

        quint8 address[16] = {};
        for (int g = 0; g < count; ++g) {
            const int slot = gap >= 0 && g >= gap ? 8 - (count - g) : g;
            address[2 * slot] = quint8(groups[g] >> 8);
            address[2 * slot + 1] = quint8(groups[g]);
        }
        quint8 standIn[16];
        bool dottedTail = false;
        if (!m_Owner.ipv6StandIn(address, standIn, &dottedTail))
            return end;
        char text[64];
        const int size = writeIpv6(text, standIn, dottedTail);
        m_Owner.listSpelling(ascii(p_Start, at), text, size);
        replace(p_Start, at, text, size);
        return end;
    }

    // Labels of [A-Za-z0-9_-] joined by dots, ending in the machine's domain: "db7.corp.example".
    int domainName(int p_Start)
    {
        if (unit(p_Start - 1) == '.' && (classAt(p_Start - 2) & kLabel))
            return -1; // inside a dotted name that began earlier
        int end = p_Start;
        for (;;) {
            while (classAt(end) & kLabel)
                ++end;
            if (unit(end) == '.' && (classAt(end + 1) & kLabel)) {
                ++end;
                continue;
            }
            break;
        }
        const QByteArray &domain = m_Owner.m_Domain;
        const int dot = end - domain.size() - 1;
        if (dot <= p_Start || unit(dot) != '.' || (classAt(end) & kWord))
            return -1;
        for (int i = 0; i < domain.size(); ++i) {
            if (asciiLower(m_pText[dot + 1 + i]) != uchar(domain.at(i)))
                return -1;
        }
        QVarLengthArray<char, 128> lower(dot - p_Start);
        for (int i = p_Start; i < dot; ++i)
            lower[i - p_Start] = char(asciiLower(m_pText[i]));
        const int index = m_Owner.domainHost(QByteArray::fromRawData(lower.constData(), lower.size()));
        DomainHost &host = m_Owner.m_DomainHosts[index];
        if (!seen(host.m_Seen, p_Start, end)) {
            host.m_Seen.append(ascii(p_Start, end));
            m_Owner.addMapLine(host.m_StandIn.constData(), host.m_StandIn.size(), host.m_Seen.last());
        }
        replace(p_Start, end, host.m_StandIn.constData(), host.m_StandIn.size());
        return end;
    }

    bool seen(const QVector<QByteArray> &p_Seen, int p_From, int p_To) const
    {
        for (const QByteArray &spelling : p_Seen) {
            if (spelling.size() != p_To - p_From)
                continue;
            int i = 0;
            while (i < spelling.size() && uchar(spelling.at(i)) == m_pText[p_From + i])
                ++i;
            if (i == spelling.size())
                return true;
        }
        return false;
    }

    bool seen(const QVector<QString> &p_Seen, int p_From, int p_To) const
    {
        for (const QString &spelling : p_Seen) {
            if (spelling.size() == p_To - p_From
                && std::memcmp(spelling.utf16(), m_pText + p_From, sizeof(Unit) * size_t(p_To - p_From)) == 0)
                return true;
        }
        return false;
    }

    enum { kNoMatch = -1, kNeedMore = -2 };

    template <typename Text>
    int nameAt(int p_Start, const Text &p_Lower) const
    {
        const int size = p_Lower.size();
        for (int k = 0; k < size; ++k) {
            const int at = p_Start + k;
            if (at >= m_End)
                return m_Final ? kNoMatch : kNeedMore;
            uint expected;
            if constexpr (std::is_same_v<Text, QByteArray>)
                expected = uchar(p_Lower.at(k));
            else
                expected = p_Lower.at(k).unicode();
            if (asciiLower(m_pText[at]) != expected)
                return kNoMatch;
        }
        const int end = p_Start + size;
        if (!m_Final
            && (end >= m_End || (sizeof(Unit) == 2 && QChar::isHighSurrogate(uint(m_pText[end])) && end + 1 >= m_End)))
            return kNeedMore;
        return (classAt(end) & kWord) ? int(kNoMatch) : end;
    }

    // The machine's names and the user name, as whole words; the longest first.
    int names(int p_Start)
    {
        if constexpr (sizeof(Unit) == 1) {
            for (ByteForm &form : m_Owner.m_ByteForms) {
                const int end = nameAt(p_Start, form.m_Lower);
                if (end == kNoMatch)
                    continue;
                if (end == kNeedMore)
                    return stopAt(p_Start);
                if (!seen(form.m_Seen, p_Start, end)) {
                    const QByteArray raw(reinterpret_cast<const char *>(m_pText + p_Start), end - p_Start);
                    form.m_Seen.append(raw);
                    m_Owner.listName(form.m_Name,
                                     form.m_pCodec ? form.m_pCodec->toUnicode(raw) : QString::fromLatin1(raw));
                }
                const QByteArray &standIn = m_Owner.m_Names.at(form.m_Name).m_StandIn;
                replace(p_Start, end, standIn.constData(), standIn.size());
                return end;
            }
        } else {
            for (UnitForm &form : m_Owner.m_UnitForms) {
                const int end = nameAt(p_Start, form.m_Lower);
                if (end == kNoMatch)
                    continue;
                if (end == kNeedMore)
                    return stopAt(p_Start);
                if (!seen(form.m_Seen, p_Start, end)) {
                    form.m_Seen.append(QString(reinterpret_cast<const QChar *>(m_pText + p_Start), end - p_Start));
                    m_Owner.listName(form.m_Name, form.m_Seen.last());
                }
                const QByteArray &standIn = m_Owner.m_Names.at(form.m_Name).m_StandIn;
                replace(p_Start, end, standIn.constData(), standIn.size());
                return end;
            }
        }
        return kNoMatch;
    }

    int stopAt(int p_Pos)
    {
        m_StopAt = p_Pos;
        return p_Pos;
    }

    Obfuscator &m_Owner;
    const quint16 *const m_pClasses;
    const Unit *m_pText;
    const int m_Begin;
    const int m_End;
    int m_Copied;
    Out &m_Out;
    bool m_Final = true;
    bool m_Replaced = false;
    int m_StopAt = -1;
    int m_RunEnd = -1; // end of the last run runMayMatch() looked at
    bool m_DomainInRun = true;
    Lookback m_Lookback;
#if defined(__SSE2__)
    static constexpr int kMaxPrefixes = 12;
    __m128i m_Prefix[kMaxPrefixes][2];
    bool m_PrefixOne[kMaxPrefixes];
    int m_PrefixCount = -1;
    struct WindowMasks
    {
        quint64 m_Dots = 0;
        quint64 m_Colons = 0;
        quint64 m_Dashes = 0;
        quint64 m_Alnum = 0;
        quint64 m_Letters = 0;
        quint64 m_Starts = 0;
    };
    int m_WindowStart = -1000;
    quint64 m_WindowBits = 0; // where skip() stops
    WindowMasks m_Window;
#endif
};

Obfuscator::Obfuscator(const ObfuscationNames &p_Names)
{
    std::copy(std::begin(kClasses.m_Class), std::end(kClasses.m_Class), std::begin(m_Classes));

    QString domain = p_Names.m_DnsDomain.trimmed();
    while (domain.endsWith(QLatin1Char('.')))
        domain.chop(1);
    QStringList labels;
    QStringList fullNames;
    for (const QString &given : p_Names.m_HostNames) {
        QString name = given.trimmed();
        while (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            labels << name;
            continue;
        }
        labels << name.left(dot);
        const QString rest = name.mid(dot + 1);
        // Without a domain of its own, the machine's full name tells it.
        if (domain.isEmpty())
            domain = rest;
        else if (rest.compare(domain, Qt::CaseInsensitive) != 0)
            fullNames << name;
    }

    m_DomainHosts.append(DomainHost{QByteArray("host0.") + kObfuscatedDomain, {}});
    for (const QString &label : qAsConst(labels)) {
        addName(label, "host0");
        if (!label.isEmpty() && !isCommonName(label) && isDnsName(label))
            m_OwnHosts << asciiLower(label.toLatin1());
    }
    for (const QString &name : qAsConst(fullNames))
        addName(name, QByteArray("host0.") + kObfuscatedDomain);
    if (!domain.isEmpty() && !isCommonName(domain)) {
        addName(domain, kObfuscatedDomain);
        if (isDnsName(domain))
            m_Domain = asciiLower(domain.toLatin1());
    }
    addName(p_Names.m_UserName, "user0");

    const auto longerFirst = [](const auto &p_A, const auto &p_B) { return p_A.m_Lower.size() > p_B.m_Lower.size(); };
    std::stable_sort(m_ByteForms.begin(), m_ByteForms.end(), longerFirst);
    std::stable_sort(m_UnitForms.begin(), m_UnitForms.end(), longerFirst);
    for (const ByteForm &form : qAsConst(m_ByteForms)) {
        const uchar first = uchar(form.m_Lower.at(0));
        m_Classes[first] |= kNameFirst;
        if (uint(first) - 'a' < 26u)
            m_Classes[first - 32] |= kNameFirst;
    }
    for (const ByteForm &form : qAsConst(m_ByteForms)) {
        const QPair<uchar, uchar> prefix(uchar(form.m_Lower.at(0)) | 0x20,
                                         form.m_Lower.size() > 1 ? uchar(form.m_Lower.at(1)) | 0x20 : 0);
        if (!m_NamePrefixes.contains(prefix))
            m_NamePrefixes.append(prefix);
    }
    for (const UnitForm &form : qAsConst(m_UnitForms)) {
        const ushort first = form.m_Lower.at(0).unicode();
        if (first >= 0x80 && !m_NameFirstUnits.contains(first))
            m_NameFirstUnits.append(first);
    }
}

void Obfuscator::addName(const QString &p_Text, const QByteArray &p_StandIn)
{
    const QString text = p_Text.trimmed();
    if (text.isEmpty() || isCommonName(text))
        return;
    for (const QChar c : text) {
        if (c.unicode() < 0x20) // a line break in a name would defeat cutting streams at line ends
            return;
    }
    const QString lower = asciiLower(text);
    for (const UnitForm &form : qAsConst(m_UnitForms)) {
        if (form.m_Lower == lower)
            return;
    }
    const int index = m_Names.size();
    m_Names.append(Name{text, p_StandIn, {}});
    m_UnitForms.append(UnitForm{lower, index, {}});

    // 8-bit text spells a non-ASCII name in UTF-8 or in an ANSI code page: the western one, and
    // the system's own where it differs and gives one byte per character.
    if (isAscii(text)) {
        m_ByteForms.append(ByteForm{asciiLower(text.toLatin1()), index, nullptr, {}});
        return;
    }
    QVector<QTextCodec *> codecs{QTextCodec::codecForMib(106), QTextCodec::codecForName("windows-1252"),
                                 QTextCodec::codecForLocale()};
    QVector<QByteArray> spellings;
    for (QTextCodec *codec : qAsConst(codecs)) {
        if (!codec)
            continue;
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
        if (state.invalidChars > 0 || bytes.isEmpty() || spellings.contains(bytes))
            continue;
        if (codec->mibEnum() != 106 && bytes.size() != text.size())
            continue;
        spellings << bytes;
        m_ByteForms.append(ByteForm{asciiLower(bytes), index, codec, {}});
    }
}

void Obfuscator::listName(int p_Name, const QString &p_Spelling)
{
    Name &name = m_Names[p_Name];
    const QByteArray utf8 = p_Spelling.toUtf8();
    if (name.m_Listed.contains(utf8))
        return;
    name.m_Listed.append(utf8);
    addMapLine(name.m_StandIn.constData(), name.m_StandIn.size(), utf8);
}

void Obfuscator::listSpelling(const QByteArray &p_Original, const char *p_StandIn, int p_Size)
{
    if (m_ListedSpellings.contains(p_Original))
        return;
    m_ListedSpellings.insert(p_Original);
    addMapLine(p_StandIn, p_Size, p_Original);
}

void Obfuscator::addMapLine(const char *p_StandIn, int p_Size, const QByteArray &p_Original)
{
    addMapLine(p_StandIn, p_Size, p_Original.constData(), p_Original.size());
}

void Obfuscator::addMapLine(const char *p_StandIn, int p_Size, const char *p_Original, int p_OriginalSize)
{
    const int at = m_Map.size();
    m_Map.resize(at + p_Size + p_OriginalSize + 2);
    char *line = m_Map.data() + at;
    std::memcpy(line, p_StandIn, size_t(p_Size));
    line[p_Size] = '\t';
    std::memcpy(line + p_Size + 1, p_Original, size_t(p_OriginalSize));
    line[p_Size + 1 + p_OriginalSize] = '\n';
}

// Addresses that identify nothing stay: loopback, unspecified, the local network control block
// 224.0.0.0/24, and netmasks (255.x.x.x with contiguous ones, the broadcast address among them).
bool Obfuscator::keepsIpv4(quint32 p_Address)
{
    if (p_Address >> 24 == 127 || p_Address == 0 || p_Address >> 8 == 0xE00000)
        return true;
    if (p_Address >> 24 == 255) {
        const quint32 zeros = ~p_Address;
        return (zeros & (zeros + 1)) == 0;
    }
    return false;
}

quint32 Obfuscator::ipv4StandIn(quint32 p_Address, int *p_pNet)
{
    if (m_Ipv4Nets.size() * 2 >= m_Ipv4Slots.size()) {
        m_Ipv4Slots.fill(0, qMax(1024, m_Ipv4Slots.size() * 2));
        for (int i = 0; i < m_Ipv4Nets.size(); ++i) {
            const quint32 mask = quint32(m_Ipv4Slots.size() - 1);
            quint32 slot = ipv4Slot(m_Ipv4Nets.at(i).m_Network, mask);
            while (m_Ipv4Slots.at(int(slot)))
                slot = (slot + 1) & mask;
            m_Ipv4Slots[int(slot)] = i + 1;
        }
    }
    const quint32 network = p_Address >> 8;
    const quint32 mask = quint32(m_Ipv4Slots.size() - 1);
    int *slots = m_Ipv4Slots.data();
    quint32 slot = ipv4Slot(network, mask);
    for (;; slot = (slot + 1) & mask) {
        const int entry = slots[slot];
        if (!entry)
            break;
        const Ipv4Net &net = m_Ipv4Nets.at(entry - 1);
        if (net.m_Network == network) {
            *p_pNet = entry - 1;
            return net.m_StandIn << 8 | (p_Address & 0xFF);
        }
    }
    const int index = m_Ipv4Nets.size();
    slots[slot] = index + 1;
    Ipv4Net net;
    net.m_Network = network;
    net.m_StandIn = standInIpv4Network(index);
    m_Ipv4Nets.append(net);
    *p_pNet = index;
    return net.m_StandIn << 8 | (p_Address & 0xFF);
}

// The plain spelling of each address is noted in a bitmap per network, not in a set: a large log
// may hold millions of distinct addresses.
void Obfuscator::listIpv4(int p_Net, quint32 p_Address, quint32 p_StandIn)
{
    quint32 &listed = m_Ipv4Nets[p_Net].m_Listed[(p_Address & 0xFF) >> 5];
    const quint32 bit = 1u << (p_Address & 31);
    if (listed & bit)
        return;
    listed |= bit;
    char standIn[16];
    char original[16];
    const int standInSize = writeIpv4(standIn, p_StandIn, '.');
    addMapLine(standIn, standInSize, original, writeIpv4(original, p_Address, '.'));
}

quint64 Obfuscator::macStandIn(quint64 p_Mac)
{
    const auto found = m_Macs.constFind(p_Mac);
    if (found != m_Macs.constEnd())
        return *found;
    // Locally administered, unicast: 02-00-00-00-00-01 and on.
    const quint64 standIn = quint64(0x02) << 40 | quint64(m_Macs.size() + 1);
    m_Macs.insert(p_Mac, standIn);
    return standIn;
}

bool Obfuscator::ipv6StandIn(const quint8 *p_Address, quint8 *p_StandIn, bool *p_pDottedTail)
{
    static const quint8 kZero[16] = {};
    static const quint8 kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const quint8 kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const quint8 kTranslated[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    *p_pDottedTail = false;
    if (std::memcmp(p_Address, kZero, 16) == 0 || std::memcmp(p_Address, kLoopback, 16) == 0)
        return false;
    if (p_Address[0] == 0xFF && p_Address[1] == 0x02) // link-local multicast
        return false;

    // IPv4-mapped, IPv4-compatible and NAT64 addresses are IPv4 addresses in IPv6 clothes: the IPv4
    // map decides, so that they match the plain spellings of the same hosts.
    const bool compatible = std::memcmp(p_Address, kZero, 12) == 0 && p_Address[12] != 0;
    if (compatible || std::memcmp(p_Address, kMapped, 12) == 0 || std::memcmp(p_Address, kTranslated, 12) == 0) {
        const quint32 v4 = readBig32(p_Address + 12);
        if (keepsIpv4(v4))
            return false;
        int net;
        std::memcpy(p_StandIn, p_Address, 12);
        writeBig32(p_StandIn + 12, ipv4StandIn(v4, &net));
        *p_pDottedTail = true;
        return true;
    }

    quint64 network = 0;
    for (int i = 0; i < 8; ++i)
        network = network << 8 | p_Address[i];
    const auto found = m_Ipv6NetIndex.constFind(network);
    const quint32 index = found != m_Ipv6NetIndex.constEnd() ? *found : quint32(m_Ipv6NetIndex.size());
    if (found == m_Ipv6NetIndex.constEnd())
        m_Ipv6NetIndex.insert(network, index);
    p_StandIn[0] = 0x20;
    p_StandIn[1] = 0x01;
    p_StandIn[2] = 0x0D;
    p_StandIn[3] = 0xB8;
    writeBig32(p_StandIn + 4, index);
    std::memcpy(p_StandIn + 8, p_Address + 8, 8);

    // The interface id keeps the host part, except where it carries a MAC or IPv4 address.
    int net;
    if (p_Address[0] == 0x20 && p_Address[1] == 0x01 && p_Address[2] == 0 && p_Address[3] == 0) {
        // Teredo: the client's public IPv4 address, inverted, in the last 32 bits.
        const quint32 v4 = ~readBig32(p_Address + 12);
        if (!keepsIpv4(v4))
            writeBig32(p_StandIn + 12, ~ipv4StandIn(v4, &net));
    } else if (p_Address[11] == 0xFF && p_Address[12] == 0xFE) {
        // EUI-64: the MAC address with the universal/local bit flipped, split by ff:fe.
        const quint64 mac = quint64(p_Address[8] ^ 0x02) << 40 | quint64(p_Address[9]) << 32
                            | quint64(p_Address[10]) << 24 | quint64(p_Address[13]) << 16
                            | quint64(p_Address[14]) << 8 | p_Address[15];
        if (mac != 0 && mac != 0xFFFFFFFFFFFFull) {
            const quint64 standIn = macStandIn(mac);
            p_StandIn[8] = quint8(standIn >> 40) ^ 0x02;
            p_StandIn[9] = quint8(standIn >> 32);
            p_StandIn[10] = quint8(standIn >> 24);
            p_StandIn[13] = quint8(standIn >> 16);
            p_StandIn[14] = quint8(standIn >> 8);
            p_StandIn[15] = quint8(standIn);
        }
    } else if ((p_Address[8] & 0xFD) == 0 && p_Address[9] == 0 && p_Address[10] == 0x5E && p_Address[11] == 0xFE) {
        // ISATAP: the IPv4 address after 0000:5efe or 0200:5efe.
        const quint32 v4 = readBig32(p_Address + 12);
        if (!keepsIpv4(v4))
            writeBig32(p_StandIn + 12, ipv4StandIn(v4, &net));
    }
    return true;
}

int Obfuscator::domainHost(const QByteArray &p_LowerPrefix)
{
    if (m_OwnHosts.contains(p_LowerPrefix))
        return 0;
    const auto found = m_DomainHostIndex.constFind(p_LowerPrefix);
    if (found != m_DomainHostIndex.constEnd())
        return *found;
    const int index = m_DomainHosts.size();
    m_DomainHostIndex.insert(QByteArray(p_LowerPrefix.constData(), p_LowerPrefix.size()), index);
    m_DomainHosts.append(DomainHost{"host" + QByteArray::number(index) + '.' + kObfuscatedDomain, {}});
    return index;
}

int Obfuscator::scanBytes(const QByteArray &p_Text, int p_Begin, int p_Limit, bool p_Final, Lookback &p_Lookback,
                          QByteArray &p_Out)
{
    Scanner<uchar> scanner(*this, reinterpret_cast<const uchar *>(p_Text.constData()), p_Begin, p_Text.size(), p_Out);
    const int stop = scanner.run(p_Limit, p_Final, p_Lookback);
    scanner.flushTo(stop);
    return stop;
}

int Obfuscator::scanUnits(const QString &p_Text, int p_Begin, int p_Limit, bool p_Final, Lookback &p_Lookback,
                          QString &p_Out)
{
    Scanner<ushort> scanner(*this, p_Text.utf16(), p_Begin, p_Text.size(), p_Out);
    const int stop = scanner.run(p_Limit, p_Final, p_Lookback);
    scanner.flushTo(stop);
    return stop;
}

QByteArray Obfuscator::obfuscate(const QByteArray &p_Text)
{
    QByteArray out;
    Lookback lookback;
    Scanner<uchar> scanner(*this, reinterpret_cast<const uchar *>(p_Text.constData()), 0, p_Text.size(), out);
    const int stop = scanner.run(p_Text.size(), true, lookback);
    if (!scanner.replacedAny())
        return p_Text;
    scanner.flushTo(stop);
    return out;
}

QString Obfuscator::obfuscate(const QString &p_Text)
{
    QString out;
    Lookback lookback;
    Scanner<ushort> scanner(*this, p_Text.utf16(), 0, p_Text.size(), out);
    const int stop = scanner.run(p_Text.size(), true, lookback);
    if (!scanner.replacedAny())
        return p_Text;
    scanner.flushTo(stop);
    return out;
}

QByteArray Obfuscator::mapText() const
{
    return m_Map;
}

void Obfuscator::keepVersion(const QString &p_Version)
{
    if (!m_KeptVersions.contains(p_Version))
        m_KeptVersions << p_Version;
}

QStringList Obfuscator::problems() const
{
    return QStringList();
}

ObfuscatingStream::ObfuscatingStream(Obfuscator &p_Obfuscator) : m_Obfuscator(p_Obfuscator)
{
}

QByteArray ObfuscatingStream::feed(const QByteArray &p_Piece)
{
    switch (m_Encoding) {
    case Encoding::Unknown:
        m_Bytes += p_Piece;
        if (m_Bytes.isEmpty() || (m_Bytes.size() == 1 && uchar(m_Bytes.at(0)) == 0xFF))
            return {};
        if (m_Bytes.startsWith("\xFF\xFE")) {
            m_Encoding = Encoding::Utf16;
            const QByteArray rest = m_Bytes.mid(2);
            m_Bytes.clear();
            appendUnits(rest.constData(), rest.size());
            return QByteArray("\xFF\xFE") + processUnits(false);
        }
        m_Encoding = Encoding::Bytes;
        return processBytes(false);
    case Encoding::Bytes:
        m_Bytes += p_Piece;
        return processBytes(false);
    case Encoding::Utf16:
        appendUnits(p_Piece.constData(), p_Piece.size());
        return processUnits(false);
    }
    return {};
}

QByteArray ObfuscatingStream::finish()
{
    if (m_Encoding != Encoding::Utf16) {
        m_Encoding = Encoding::Bytes;
        return processBytes(true);
    }
    QByteArray out = processUnits(true);
    if (m_HasOddByte) {
        out += m_OddByte;
        m_HasOddByte = false;
    }
    return out;
}

// Processes the held text up to the last line end, else up to the last white space: no
// replacement reaches across either, so pieces come out as the whole text would. A name that holds
// blanks may still reach across; the scanner then stops before it.
QByteArray ObfuscatingStream::processBytes(bool p_Final)
{
    const int size = m_Bytes.size();
    int limit = size;
    bool final = p_Final;
    if (!final) {
        const int cut =
            cutPoint(reinterpret_cast<const uchar *>(m_Bytes.constData()), qMax(m_Context, m_Searched), size);
        if (cut < 0 && size - m_Context <= kLongestCarry) {
            m_Searched = size;
            return {};
        }
        if (cut < 0)
            final = true; // a line without white space: bounded memory wins over exactness
        else
            limit = cut;
    }
    QByteArray out;
    const int stop = m_Obfuscator.scanBytes(m_Bytes, m_Context, limit, final, m_Lookback, out);
    const int keep = qMax(0, stop - kContext);
    m_Bytes.remove(0, keep);
    m_Context = stop - keep;
    m_Searched = m_Context;
    return out;
}

QByteArray ObfuscatingStream::processUnits(bool p_Final)
{
    const int size = m_Units.size();
    int limit = size;
    bool final = p_Final;
    if (!final) {
        const int cut = cutPoint(m_Units.utf16(), qMax(m_Context, m_Searched), size);
        if (cut < 0 && (size - m_Context) * 2 <= kLongestCarry) {
            m_Searched = size;
            return {};
        }
        if (cut < 0)
            final = true;
        else
            limit = cut;
    }
    QString out;
    const int stop = m_Obfuscator.scanUnits(m_Units, m_Context, limit, final, m_Lookback, out);
    const int keep = qMax(0, stop - kContext);
    m_Units.remove(0, keep);
    m_Context = stop - keep;
    m_Searched = m_Context;
    return utf16le(out);
}

void ObfuscatingStream::appendUnits(const char *p_Data, int p_Size)
{
    int at = 0;
    if (m_HasOddByte && p_Size > 0) {
        m_Units += QChar(ushort(uchar(m_OddByte) | uchar(p_Data[0]) << 8));
        m_HasOddByte = false;
        at = 1;
    }
    const int units = (p_Size - at) / 2;
    const int old = m_Units.size();
    m_Units.resize(old + units);
    QChar *out = m_Units.data() + old;
    for (int i = 0; i < units; ++i, at += 2)
        out[i] = QChar(ushort(uchar(p_Data[at]) | uchar(p_Data[at + 1]) << 8));
    if (at < p_Size) {
        m_OddByte = p_Data[at];
        m_HasOddByte = true;
    }
}
