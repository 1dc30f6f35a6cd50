#include "ResidualAddresses.h"

#include "ObfuscationPolicy.h"

#include <QList>
#include <QtEndian>
#include <QVector>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ResidualAddresses
{
namespace
{
// The flags overlap, so one byte value can hold several: 'a' is a hex digit, a letter and an
// address character (1 + 2 + 4 = 7), ':' is an address character and a separator (4 + 8 = 12), and
// 'g' is a letter alone (2).
enum : quint8 { kHexChar = 1, kAlnumChar = 2, kAddressChar = 4, kSeparatorChar = 8 };

struct Classes
{
    quint8 m_Of[256] = {};
};

constexpr Classes makeClasses()
{
    Classes classes;
    for (int c = 0; c < 256; ++c) {
        const bool digit = c >= '0' && c <= '9';
        const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // '_' and the bytes from 0x80 up, which make up UTF-8's non-ASCII letters, count as
        // letters here. A run of address characters that touches one is part of a longer word and
        // not a token.
        const bool alnum = digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        classes.m_Of[c] = quint8((hex ? kHexChar : 0) | (alnum ? kAlnumChar : 0)
                                 | (hex || c == '.' || c == ':' || c == '-' ? kAddressChar : 0)
                                 | (c == '.' || c == ':' || c == '-' ? kSeparatorChar : 0));
    }
    return classes;
}

constexpr Classes kClasses = makeClasses();

inline bool isHex(char p_C)
{
    // The cast matters where char is signed: the byte 0xE9 would otherwise index the table at -23.
    return kClasses.m_Of[uchar(p_C)] & kHexChar;
}

inline bool isAlnum(char p_C)
{
    return kClasses.m_Of[uchar(p_C)] & kAlnumChar;
}

inline bool isAddressChar(char p_C)
{
    return kClasses.m_Of[uchar(p_C)] & kAddressChar;
}

// Four dotted decimal parts from p_Text, up to 255 each, nothing after.
bool parseIpv4(const char *p_Text, int p_Size, quint32 *p_pValue)
{
    quint32 value = 0;
    int part = 0;
    int digits = 0;
    uint number = 0;
    for (const char *at = p_Text; at < p_Text + p_Size; ++at) {
        const char c = *at;
        if (c == '.') {
            if (digits == 0 || ++part > 3)
                return false;
            value = value << 8 | number;
            digits = 0;
            number = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digits > 3)
            return false;
        number = number * 10 + uint(c - '0');
        if (number > 255)
            return false;
    }
    if (part != 3 || digits == 0)
        return false;
    *p_pValue = value << 8 | number;
    return true;
}

// Splits the text at "::", fills the groups before it from the front and those after it from the
// back, and leaves zeros between. p_Bytes needs room for 16 bytes and is written only when the
// whole text parses.
bool parseIpv6(const QByteArray &p_Text, quint8 *p_Bytes)
{
    // QByteArray::count() counts overlapping matches too, so ":::" gives two and is refused.
    if (p_Text.count("::") > 1 || !p_Text.contains(':'))
        return false;
    // At least one decimal digit is required, as words of hex letters can look like an address:
    // "Face::Add" would otherwise parse as two groups around a gap.
    bool digit = false;
    for (const char c : p_Text)
        digit = digit || (c >= '0' && c <= '9');
    if (!digit)
        return false;
    const int gap = p_Text.indexOf("::");
    const auto groupsOf = [](const QByteArray &p_Part, QVector<quint16> &p_Groups) {
        if (p_Part.isEmpty())
            return true;
        const QList<QByteArray> groups = p_Part.split(':');
        for (int i = 0; i < groups.size(); ++i) {
            const QByteArray &group = groups.at(i);
            quint32 v4;
            if (i == groups.size() - 1 && group.contains('.')) {
                if (!parseIpv4(group.constData(), group.size(), &v4))
                    return false;
                p_Groups << quint16(v4 >> 16) << quint16(v4);
                continue;
            }
            bool ok = group.size() >= 1 && group.size() <= 4;
            for (const char c : group)
                ok = ok && isHex(c);
            if (!ok)
                return false;
            p_Groups << quint16(group.toUInt(nullptr, 16));
        }
        return true;
    };
    QVector<quint16> head;
    QVector<quint16> tail;
    // Without "::" there must be exactly eight groups. With it there may be seven at most, so that
    // the gap stands for at least one group of zeros.
    if (gap < 0) {
        if (!groupsOf(p_Text, head) || head.size() != 8)
            return false;
    } else if (!groupsOf(p_Text.left(gap), head) || !groupsOf(p_Text.mid(gap + 2), tail)
               || head.size() + tail.size() > 7) {
        return false;
    }
    std::memset(p_Bytes, 0, 16);
    for (int i = 0; i < head.size(); ++i) {
        p_Bytes[2 * i] = quint8(head.at(i) >> 8);
        p_Bytes[2 * i + 1] = quint8(head.at(i));
    }
    for (int i = 0; i < tail.size(); ++i) {
        // The tail is aligned to the end: in "2001:db8::1" its one group goes to slot 8 - 1 + 0 =
        // 7, bytes 14 and 15.
        const int slot = 8 - tail.size() + i;
        p_Bytes[2 * slot] = quint8(tail.at(i) >> 8);
        p_Bytes[2 * slot + 1] = quint8(tail.at(i));
    }
    return true;
}

bool parseMac(const char *p_Text, int p_Size, quint64 *p_pValue)
{
    if (p_Size != 17)
        return false;
    // The third character sets the separator, and the loop wants the same one at each of the five
    // places, so "02-00:00-..." fails. The size check above must come first, as it makes this read
    // valid.
    const char separator = p_Text[2];
    if (separator != ':' && separator != '-')
        return false;
    quint64 value = 0;
    for (int i = 0; i < 17; ++i) {
        const char c = p_Text[i];
        if (i % 3 == 2 ? c != separator : !isHex(c))
            return false;
        if (i % 3 != 2)
            value = value << 4 | quint64(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    *p_pValue = value;
    return true;
}

bool isIpv4StandIn(quint32 p_Address)
{
    return (p_Address & 0xFFC00000u) == 0x64400000u || (p_Address >> 28) == 0xF;
}

// Whether a version word, or a version tag, stands before p_At in p_Text.
bool versionBefore(const char *p_Text, int p_At)
{
    int end = p_At;
    if (end > 0 && isAlnum(p_Text[end - 1])) {
        // A word that touches the value, as in "v10.0.17763.1". countIn() passes on no token with
        // a letter or digit right before it, so this branch serves callers of isVersionBefore().
        int start = end;
        while (start > 0 && end - start < 32 && isAlnum(p_Text[start - 1]))
            --start;
        return ObfuscationPolicy::isVersionWord(p_Text + start, end - start, true);
    }
    bool separator = false;
    for (;;) {
        while (end > 0 && (p_Text[end - 1] == ' ' || p_Text[end - 1] == '\t' || p_Text[end - 1] == '"'
                           || p_Text[end - 1] == '\''))
            --end;
        if (separator || end == 0 || (p_Text[end - 1] != ':' && p_Text[end - 1] != '='))
            break;
        separator = true;
        --end;
    }
    if (end > 0 && p_Text[end - 1] == '>') {
        // The value follows a tag. Its name runs from behind '<' to the first character that is no
        // letter or digit, so attributes are not part of it. With no '<' before the value, open
        // reaches 0 and the answer is no.
        int open = end - 1;
        while (open > 0 && end - open < 64 && p_Text[open - 1] != '<')
            --open;
        int nameEnd = open;
        while (nameEnd < end - 1 && isAlnum(p_Text[nameEnd]))
            ++nameEnd;
        return open > 0 && nameEnd > open && ObfuscationPolicy::isVersionWord(p_Text + open, nameEnd - open, false);
    }
    int start = end;
    while (start > 0 && end - start < 32 && (isAlnum(p_Text[start - 1]) || p_Text[start - 1] == '.'))
        --start;
    return end > start && ObfuscationPolicy::isVersionWord(p_Text + start, end - start, false);
}

// Counts the token p_Text[p_Start, p_End) if it is an address that is neither a stand-in nor kept.
void judge(const char *p_Text, int p_Start, int p_End, const std::function<bool(quint32)> &p_IsKeptVersion,
           int *p_Counts)
{
    // Looked at in place: most tokens are addresses of this run's stand-ins, one at every address.
    const char *token = p_Text + p_Start;
    int size = p_End - p_Start;
    quint32 v4;
    quint8 v6[16];
    quint64 mac;
    // An IPv4 address may carry a port.
    const char *colon = static_cast<const char *>(std::memchr(token, ':', size_t(size)));
    const char *dot = static_cast<const char *>(std::memchr(token, '.', size_t(size)));
    if (colon && dot && dot < colon)
        size = int(colon - token);
    if (parseIpv4(token, size, &v4)) {
        if (!isIpv4StandIn(v4) && !ObfuscationPolicy::keepsIpv4(v4) && !(p_IsKeptVersion && p_IsKeptVersion(v4))
            && !versionBefore(p_Text, p_Start))
            ++p_Counts[0];
    } else if (parseMac(token, size, &mac)) {
        if ((mac >> 24) != 0x020000 && !ObfuscationPolicy::keepsMac(mac))
            ++p_Counts[2];
    } else if (!std::memchr(token, '-', size_t(size)) && parseIpv6(QByteArray(token, size), v6)) {
        static const quint8 kDocumentation[4] = {0x20, 0x01, 0x0D, 0xB8};
        static const quint8 kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        static const quint8 kTranslated[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
        const quint32 tail = quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | v6[15];
        const bool embedded = std::memcmp(v6, kMapped, 12) == 0 || std::memcmp(v6, kTranslated, 12) == 0;
        if (std::memcmp(v6, kDocumentation, 4) != 0 && !ObfuscationPolicy::keepsIpv6(v6)
            && !(embedded && (isIpv4StandIn(tail) || ObfuscationPolicy::keepsIpv4(tail))))
            ++p_Counts[1];
    }
}

// The counts of digits, '.', ':' and '-' in a token, one byte each: a run of up to 64 units sums
// them without a branch.
struct Increments
{
    quint32 m_Of[256] = {};
};

constexpr Increments makeIncrements()
{
    Increments increments;
    for (int c = '0'; c <= '9'; ++c)
        increments.m_Of[c] = 1;
    increments.m_Of[uchar('.')] = 1u << 8;
    increments.m_Of[uchar(':')] = 1u << 16;
    increments.m_Of[uchar('-')] = 1u << 24;
    return increments;
}

constexpr Increments kIncrements = makeIncrements();

// The first '.', ':' or '-' from p_From, or p_Size; sixteen or eight bytes at a time, since most
// text has none.
int nextSeparator(const char *p_Text, int p_From, int p_Size)
{
    int i = p_From;
#if defined(__SSE2__)
    const __m128i dot = _mm_set1_epi8('.');
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i dash = _mm_set1_epi8('-');
    // Full blocks only, so that no load reads past p_Size. Bit k of the mask stands for byte k,
    // which makes the lowest set bit the first separator.
    for (; i + 16 <= p_Size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p_Text + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, dot), _mm_cmpeq_epi8(v, colon)),
                                          _mm_cmpeq_epi8(v, dash));
        if (const uint mask = uint(_mm_movemask_epi8(hits)))
            return i + int(qCountTrailingZeroBits(mask));
    }
#endif
    constexpr quint64 kLow = 0x7F7F7F7F7F7F7F7Full;
    // The high bit of each byte that equals p_C, and of no other.
    const auto equal = [](quint64 p_Word, uchar p_C) {
        // An equal byte becomes zero in x. Adding 0x7F to the low seven bits sets the high bit for
        // all but zero, and since 0x7F + 0x7F is 0xFE nothing carries into the next byte. After
        // the inversion just the equal bytes have their high bit set.
        const quint64 x = p_Word ^ (0x0101010101010101ull * p_C);
        return ~(((x & kLow) + kLow) | x | kLow);
    };
    for (; i + 8 <= p_Size; i += 8) {
        quint64 word;
        std::memcpy(&word, p_Text + i, 8);
        // The first byte of the text must be the lowest of the word, so that the lowest hit is the
        // earliest one on a big-endian machine too. A hit in byte k is bit 8k + 7, and dividing by
        // 8 gives k.
        word = qFromLittleEndian(word);
        if (const quint64 hits = equal(word, '.') | equal(word, ':') | equal(word, '-'))
            return i + int(qCountTrailingZeroBits(hits) / 8);
    }
    while (i < p_Size && !(kClasses.m_Of[uchar(p_Text[i])] & kSeparatorChar))
        ++i;
    return i;
}

// Counts in p_Text (p_Size bytes of ASCII units) what begins where p_At (or the offset itself,
// without p_At) lies in [p_From, p_To). A token is a run of hex digits, '.', ':' and '-' (up to 64)
// after a unit that is neither that nor a letter or digit; only one with a '.', ':' or '-' can be an
// address, so the search goes from one of those to the next and looks at the run around it.
void countIn(const char *p_Text, int p_Size, int p_From, int p_To, const int *p_At,
             const std::function<bool(quint32)> &p_IsKeptVersion, int *p_Counts)
{
    const auto where = [&](int p_I) { return p_At ? p_At[p_I] : p_I; };
    const auto classOf = [&](int p_I) { return kClasses.m_Of[uchar(p_Text[p_I])]; };
    int floor = 0;
    if (!p_At) {
        // A run that crosses p_From has to be seen from its beginning, otherwise its second half
        // would pass for a token of its own. The step back is bounded; where the bound cuts a run,
        // the address character before it still rules the token out.
        floor = p_From;
        while (floor > 0 && p_From - floor < kLongest && isAddressChar(p_Text[floor - 1]))
            --floor;
    }
    int i = floor;
    while (i < p_Size) {
        i = nextSeparator(p_Text, i, p_Size);
        if (i >= p_Size)
            break;
        int start = i;
        while (start > floor && isAddressChar(p_Text[start - 1]))
            --start;
        const bool token = start == 0 || !(classOf(start - 1) & (kAlnumChar | kAddressChar));
        if (token && where(start) >= p_To)
            break;
        // The counts over the first 64 units of the run, and where the run ends.
        const int limit = std::min(p_Size, start + 64);
        quint32 sums = 0;
        int runEnd = start;
        for (quint8 cls; runEnd < limit && ((cls = classOf(runEnd)) & kAddressChar); ++runEnd)
            sums += kIncrements.m_Of[uchar(p_Text[runEnd])];
        const int next = runEnd;
        // Passes the rest of a run longer than 64 units, so that the search goes on behind it and
        // does not look at the same run again from its next separator.
        while (runEnd < p_Size && isAddressChar(p_Text[runEnd]))
            ++runEnd;
        // A token that begins before p_From belongs to the range before. With ranges that follow
        // on each other, an address is thus counted once.
        if (token && where(start) >= p_From) {
            const int digits = int(sums & 0xFF);
            const int dots = int(sums >> 8 & 0xFF);
            const int colons = int(sums >> 16 & 0xFF);
            const int dashes = int(sums >> 24);
            // Four dotted parts, "::" or six colons at least (IPv6), five separators (MAC); not "08:00:01.120".
            bool candidate = digits > 0 && (dots >= 3 || colons >= 5 || dashes >= 5);
            for (int k = start + 1; !candidate && digits > 0 && colons >= 2 && k < next; ++k)
                candidate = p_Text[k] == ':' && p_Text[k - 1] == ':';
            // A full stop or dash that ends a sentence is not part of the address: "10.1.2.3." is
            // judged without its last dot. A colon stays, as "fe80::" may end in one.
            int end = next;
            while (end > start && (p_Text[end - 1] == '.' || p_Text[end - 1] == '-'))
                --end;
            if (candidate && !(next < p_Size && isAlnum(p_Text[next])))
                judge(p_Text, start, end, p_IsKeptVersion, p_Counts);
        }
        i = runEnd;
    }
}
} // namespace

bool parseIpv6Address(const QByteArray &p_Text, quint8 *p_Bytes)
{
    return parseIpv6(p_Text, p_Bytes);
}

bool isVersionBefore(const char *p_Text, int p_At)
{
    return versionBefore(p_Text, p_At);
}

void count(const QByteArray &p_Text, int p_From, int p_To, bool p_Wide,
           const std::function<bool(quint32)> &p_IsKeptVersion, int *p_Counts)
{
    if (p_To <= p_From)
        return;
    if (!p_Wide) {
        countIn(p_Text.constData(), p_Text.size(), p_From, p_To, nullptr, p_IsKeptVersion, p_Counts);
        return;
    }
    // The ASCII units, with UTF-16's zero bytes left out, and where each stood.
    const int low = qMax(0, p_From - kLongest);
    // The copy reaches kLongest bytes beyond both ends: a token that begins just before p_To is
    // read whole, and one begun before p_From is recognised as such. Dropping zero bytes works for
    // either byte order.
    const int high = qMin(p_Text.size(), p_To + kLongest);
    QByteArray narrow;
    QVector<int> at;
    narrow.reserve(high - low);
    at.reserve(high - low);
    for (int i = low; i < high; ++i) {
        if (p_Text.at(i) != 0) {
            narrow += p_Text.at(i);
            at << i;
        }
    }
    countIn(narrow.constData(), narrow.size(), p_From, p_To, at.constData(), p_IsKeptVersion, p_Counts);
}
} // namespace ResidualAddresses
