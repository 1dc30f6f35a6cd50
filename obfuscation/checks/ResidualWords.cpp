#include "ResidualCheck.h"

#include "EncodedForms.h"
#include "ResidualAddresses.h"
#include "ResidualText.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The residual check's word pass: learned names word by word, names of joined words, base64
// spellings, and learned addresses and MACs token by token by their value.

using namespace ResidualText;

namespace
{
// The bytes a word or an encoded form may begin with in 8-bit text.
constexpr std::array<bool, 256> wordStarts()
{
    std::array<bool, 256> bytes = wordBytes();
    for (int c = 0x80; c < 256; ++c)
        bytes[size_t(c)] = true;
    for (const char c : {'%', '\\', '&', '='})
        bytes[uchar(c)] = true;
    return bytes;
}
constexpr std::array<bool, 256> kWordStarts = wordStarts();

// The bytes of a word in 8-bit text, by what they tell of its letter case.
enum : quint8 { kDigitBit = 1, kSmallBit = 2, kCapitalBit = 4, kHighBit = 8 };
constexpr std::array<quint8, 256> caseBits()
{
    std::array<quint8, 256> bits = {};
    for (int c = '0'; c <= '9'; ++c)
        bits[size_t(c)] = kDigitBit;
    for (int c = 'a'; c <= 'z'; ++c) {
        bits[size_t(c)] = kSmallBit;
        bits[size_t(c - 32)] = kCapitalBit;
    }
    for (int c = 0x80; c < 256; ++c)
        bits[size_t(c)] = kHighBit;
    return bits;
}
constexpr std::array<quint8, 256> kCaseBits = caseBits();

#if defined(__SSE2__)
// Sixteen bytes' classes as byte masks: ASCII letters (and of them the small ones), digits, bytes
// beyond ASCII.
struct Classes16
{
    __m128i m_Letter;
    __m128i m_Small;
    __m128i m_Digit;
    __m128i m_High;
};

inline Classes16 classes16(__m128i p_Bytes)
{
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i folded = _mm_or_si128(p_Bytes, caseBit);
    Classes16 classes;
    classes.m_Letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                     _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    classes.m_Small = _mm_and_si128(classes.m_Letter, _mm_cmpeq_epi8(_mm_and_si128(p_Bytes, caseBit), caseBit));
    classes.m_Digit = _mm_and_si128(_mm_cmpgt_epi8(p_Bytes, _mm_set1_epi8('0' - 1)),
                                    _mm_cmplt_epi8(p_Bytes, _mm_set1_epi8('9' + 1)));
    classes.m_High = _mm_cmplt_epi8(p_Bytes, _mm_setzero_si128());
    return classes;
}
#endif

// The end of the run of word bytes (ASCII letters and digits, bytes beyond ASCII) from p_From, with
// the kCaseBits of what it holds in *p_pSeen; sixteen bytes at a time where p_Wide.
inline int wordRunEnd(const uchar *p_Data, int p_From, int p_Size, uint *p_pSeen, bool p_Wide)
{
    uint seen = 0;
    int i = p_From;
#if defined(__SSE2__)
    if (p_Wide) {
        while (i + 16 <= p_Size) {
            const Classes16 classes = classes16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p_Data + i)));
            const __m128i letter = classes.m_Letter;
            const __m128i digit = classes.m_Digit;
            const __m128i high = classes.m_High;
            const __m128i smallLetter = classes.m_Small;
            const uint word = uint(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), high)));
            const uint stops = ~word & 0xFFFFu;
            const int n = stops ? int(qCountTrailingZeroBits(stops)) : 16;
            const uint range = (1u << n) - 1;
            const uint letters = uint(_mm_movemask_epi8(letter)) & range;
            const uint smalls = uint(_mm_movemask_epi8(smallLetter)) & range;
            seen |= (smalls ? uint(kSmallBit) : 0u) | (letters & ~smalls ? uint(kCapitalBit) : 0u)
                    | (uint(_mm_movemask_epi8(digit)) & range ? uint(kDigitBit) : 0u)
                    | (uint(_mm_movemask_epi8(high)) & range ? uint(kHighBit) : 0u);
            i += n;
            if (n < 16) {
                *p_pSeen = seen;
                return i;
            }
        }
    }
#else
    Q_UNUSED(p_Wide);
#endif
    for (uint cls; i < p_Size && (cls = kCaseBits[p_Data[i]]) != 0; ++i)
        seen |= cls;
    *p_pSeen = seen;
    return i;
}

// The characters of an address's token: hex digits, '.', ':' and '-'.
constexpr std::array<bool, 256> addressBytes()
{
    std::array<bool, 256> bytes = {};
    for (int c = '0'; c <= '9'; ++c)
        bytes[size_t(c)] = true;
    for (int c = 'a'; c <= 'f'; ++c)
        bytes[size_t(c)] = bytes[size_t(c - 32)] = true;
    bytes['.'] = bytes[':'] = bytes['-'] = true;
    return bytes;
}
constexpr std::array<bool, 256> kAddressBytes = addressBytes();

// After a word: what makes the word pass look further (an encoded form, a base64 run going on);
// the lengths of a MAC's and a DUID's runs.
constexpr std::array<bool, 256> looksOn()
{
    std::array<bool, 256> bytes = EncodedForms::makeStarts();
    bytes['+'] = bytes['/'] = true;
    return bytes;
}
constexpr std::array<bool, 256> kLooksOn = looksOn();
constexpr std::array<bool, 32> macLengths()
{
    std::array<bool, 32> lengths = {};
    lengths[12] = lengths[14] = lengths[20] = lengths[28] = true;
    return lengths;
}
constexpr std::array<bool, 32> kMacLength = macLengths();
// The separator after an address's first part: 1 '.', 2 ':', 3 '-', else 0.
constexpr std::array<quint8, 256> separatorKinds()
{
    std::array<quint8, 256> kinds = {};
    kinds['.'] = 1;
    kinds[':'] = 2;
    kinds['-'] = 3;
    return kinds;
}
constexpr std::array<quint8, 256> kSeparatorKind = separatorKinds();
// The bytes behind which no address begins (a date's or a time's parts): digits, letters, ':', '-';
// '.' may end a word before one ("relay.10.1.2.3").
constexpr std::array<bool, 256> joinsBefore()
{
    std::array<bool, 256> bytes = {};
    for (int c = 0; c < 256; ++c)
        bytes[size_t(c)] = (addressBytes()[size_t(c)] || wordBytes()[size_t(c)]) && c != '.';
    return bytes;
}
constexpr std::array<bool, 256> kJoinsBefore = joinsBefore();
constexpr std::array<bool, 256> hexDigits()
{
    std::array<bool, 256> bytes = {};
    for (int c = 0; c < 256; ++c)
        bytes[size_t(c)] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return bytes;
}
constexpr std::array<bool, 256> kHexDigit = hexDigits();

// The word pass's classes of 64 bytes, one bit a byte: where a word or an encoded form may begin
// (kWordStarts), the bytes of words (kCaseBits not 0), and of those the small and capital letters
// and the bytes beyond ASCII. Past the text's end no byte is in any class.
struct WordBlock
{
    quint64 m_Starts = 0;
    quint64 m_Word = 0;
    quint64 m_Small = 0;
    quint64 m_Capital = 0;
    quint64 m_High = 0;
};

inline WordBlock wordBlock(const uchar *p_Data, int p_Base, int p_Size)
{
    uchar padded[64];
    const uchar *bytes = p_Data + p_Base;
    if (p_Base + 64 > p_Size) {
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, bytes, size_t(p_Size - p_Base));
        bytes = padded;
    }
    WordBlock block;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * k));
        const Classes16 classes = classes16(v);
        const __m128i letter = classes.m_Letter;
        const __m128i digit = classes.m_Digit;
        const __m128i high = classes.m_High;
        const __m128i escape = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('%')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('='))));
        const quint64 letters = uint(_mm_movemask_epi8(letter));
        const quint64 smalls = uint(_mm_movemask_epi8(classes.m_Small));
        const quint64 highs = uint(_mm_movemask_epi8(high));
        const quint64 words = letters | highs | uint(_mm_movemask_epi8(digit));
        const int shift = 16 * k;
        block.m_Word |= words << shift;
        block.m_Starts |= (words | uint(_mm_movemask_epi8(escape))) << shift;
        block.m_Small |= smalls << shift;
        block.m_Capital |= (letters & ~smalls) << shift;
        block.m_High |= highs << shift;
    }
#else
    for (int k = 0; k < 64; ++k) {
        const quint64 bit = 1ull << k;
        const uint cls = kCaseBits[bytes[k]];
        block.m_Starts |= kWordStarts[bytes[k]] ? bit : 0;
        block.m_Word |= cls ? bit : 0;
        block.m_Small |= cls == kSmallBit ? bit : 0;
        block.m_Capital |= cls == kCapitalBit ? bit : 0;
        block.m_High |= cls == kHighBit ? bit : 0;
    }
#endif
    return block;
}
constexpr int kLongestAddress = 64;
} // namespace

// The learned address that the token p_Token (p_Size bytes of hex digits, '.', ':' and '-', its
// "0x" left out where p_Prefixed) begins with: its stand-in, spelled as the token is, with how many
// of its bytes it takes; empty where it is none.
QByteArray ResidualCheck::learnedAddress(const char *p_Token, int p_Size, bool p_Prefixed, int *p_pUsed,
                                         Kind *p_pKind) const
{
    // An IPv4 address, perhaps with a port.
    quint32 v4 = 0;
    int parts = 0;
    int at = 0;
    while (parts < 4 && at < p_Size) {
        int digits = 0;
        uint number = 0;
        while (at < p_Size && digits < 4 && uint(p_Token[at] - '0') < 10u) {
            number = number * 10 + uint(p_Token[at++] - '0');
            ++digits;
        }
        if (!digits || digits > 3 || number > 255)
            break;
        v4 = v4 << 8 | number;
        if (++parts < 4) {
            if (at >= p_Size || p_Token[at] != '.')
                break;
            ++at;
        }
    }
    if (parts == 4 && !p_Prefixed && (at == p_Size || p_Token[at] == ':')) {
        // The stand-ins' own ranges are never learned, and are most of what is here.
        const quint64 found = (v4 & 0xFFC00000u) == 0x64400000u || (v4 >> 28) == 0xF
                                  ? 0
                                  : m_LearnedIpv4.value(v4);
        if (!found)
            return QByteArray();
        *p_pUsed = at;
        *p_pKind = Address;
        const quint32 s = quint32(found);
        return QByteArray::number(s >> 24) + '.' + QByteArray::number(s >> 16 & 0xFF) + '.'
               + QByteArray::number(s >> 8 & 0xFF) + '.' + QByteArray::number(s & 0xFF);
    }
    // A MAC in any spelling of twelve hex digits, also at the end of a DUID written without separators.
    int digits = 0;
    int colons = 0;
    bool separators = false;
    for (int k = 0; k < p_Size; ++k) {
        if (hexDigit(uchar(p_Token[k])) >= 0) {
            ++digits;
        } else {
            separators = true;
            colons += p_Token[k] == ':';
        }
    }
    int from = 0;
    if (!separators && !p_Prefixed && (digits == 20 || digits == 28) && p_Token[0] == '0' && p_Token[1] == '0'
        && p_Token[2] == '0' && (p_Token[3] == '1' || p_Token[3] == '3'))
        from = digits - 12;
    if (m_LearnedMacs.isEmpty())
        digits = 0;
    if (digits == 12 || from) {
        // Twelve hex digits, each pair whole: "3c-52-82-aa-bb-cc", "3c52.82aa.bbcc", "3C5282-AABBCC".
        quint64 mac = 0;
        int run = 0;
        bool pairs = true;
        for (int k = from; k < p_Size; ++k) {
            const int digit = hexDigit(uchar(p_Token[k]));
            if (digit >= 0) {
                mac = mac << 4 | quint64(digit);
                ++run;
            } else {
                pairs = pairs && run % 2 == 0 && (p_Token[k] == '-' || p_Token[k] == ':' || p_Token[k] == '.');
                run = 0;
            }
        }
        const quint64 found = pairs ? m_LearnedMacs.value(mac) : 0;
        if (!found)
            return QByteArray();
        const QString hex = QStringLiteral("%1").arg(found & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0'));
        // In the token's case and with its separators.
        const bool capitals = std::any_of(p_Token + from, p_Token + p_Size, [](char p_C) { return uint(p_C - 'A') < 6u; });
        QByteArray standIn(p_Token, p_Size);
        for (int k = from, d = 0; k < p_Size; ++k) {
            if (hexDigit(uchar(p_Token[k])) < 0)
                continue;
            const char c = hex.at(d++).toLatin1();
            standIn[k] = capitals && c >= 'a' ? char(c - 32) : c;
        }
        *p_pUsed = p_Size;
        *p_pKind = MacAddress;
        return p_Prefixed ? "0x" + standIn : standIn;
    }
    // IPv6: eight groups, or fewer around "::".
    if (p_Prefixed || m_LearnedIpv6.isEmpty() || colons < 2 || colons > 7
        || (colons < 7 && !QByteArray::fromRawData(p_Token, p_Size).contains("::")))
        return QByteArray();
    quint8 v6[16];
    if (!ResidualAddresses::parseIpv6Address(QByteArray::fromRawData(p_Token, p_Size), v6))
        return QByteArray();
    const auto found = m_LearnedIpv6.constFind(QByteArray::fromRawData(reinterpret_cast<const char *>(v6), 16));
    if (found == m_LearnedIpv6.constEnd())
        return QByteArray();
    *p_pUsed = p_Size;
    *p_pKind = Address;
    return found.value();
}

int ResidualCheck::replaceWords(QByteArray &p_Text, int p_From, int p_Limit, const Layout &p_Layout, bool p_Final,
                                Counts &p_Counts)
{
    QVector<int> &escapes = p_Counts.m_Escapes;
    escapes.clear();
    const bool wide = p_Layout.m_Unit == 2;
    const bool addresses = !m_LearnedIpv4.isEmpty() || !m_LearnedMacs.isEmpty() || !m_LearnedIpv6.isEmpty();
    if (m_WordsNarrow.isEmpty() && m_Base64.isEmpty() && !addresses && (wide || m_Patterns.isEmpty()))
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
    // (in 8-bit text every byte beyond ASCII but those of ideographs, kana and punctuation in UTF-8).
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
    char key[kLongestWord + 4];
    ushort wideKey[kLongestWord];
    // An encoded form other than a percent-escape at p_At: where the search for strings stops too,
    // at its place in the text as written back.
    int lastEscape = -1;
    const auto noteEscape = [&](int p_At) {
        if (p_At > lastEscape && data[p_At] != '%'
            && (EncodedForms::at(p_Text, p_At).isValid() || EncodedForms::softBreakAt(p_Text, p_At))) {
            escapes << p_From + out.size() + (p_At - copied);
            lastEscape = p_At;
        }
    };
    // A learned address, MAC or DUID whose token begins at p_Start: replaced; returns where it ends,
    // or -1.
    // Told apart from the replacing, so that the pass over the words that need nothing may ask too.
    struct FoundAddress
    {
        QByteArray m_StandIn; // empty: none
        Kind m_Kind = Address;
        int m_End = -1;
    };
    const auto findAddress = [&](int p_Start) {
        FoundAddress none;
        // After a word and '.' too: "relay.10.20.30.40.log", "host.10.1.2.3".
        const int before = unitAt(p_Start - unit);
        const int beyond = unitAt(p_Start - 2 * unit);
        if (before >= 0 && before < 0x80 && (kAddressBytes[uint(before)] || kWordBytes[uint(before)])
            && !(before == '.' && beyond >= 0 && beyond < 0x80 && uint(lower(uint(beyond)) - 'a') < 26u))
            return none;
        // In 8-bit text the token is read in place.
        char copy[kLongestAddress];
        const char *token = wide ? copy : p_Text.constData() + p_Start;
        int n = 0;
        int at = p_Start;
        bool prefixed = false;
        for (int u; n < kLongestAddress && (u = unitAt(at)) >= 0 && u < 0x80 && kAddressBytes[uint(u)]; at += unit)
            copy[n++] = char(u);
        if (n == 1 && copy[0] == '0' && (unitAt(at) | 0x20) == 'x') {
            prefixed = true;
            n = 0;
            at += unit;
            token += wide ? 0 : 2;
            for (int u; n < kLongestAddress && (u = unitAt(at)) >= 0 && hexDigit(uint(u)) >= 0; at += unit)
                copy[n++] = char(u);
        }
        if (n == 0 || n >= kLongestAddress || (at >= size && !p_Final) || (inWord(unitAt(at)) && token[n - 1] != '.'))
            return none;
        while (n > 0 && (token[n - 1] == '.' || token[n - 1] == '-' || token[n - 1] == ':'))
            --n;
        if (n < 7)
            return none;
        int used = 0;
        Kind kind = Address;
        const QByteArray standIn = learnedAddress(token, n, prefixed, &used, &kind);
        if (standIn.isEmpty())
            return none;
        if (kind == Address) {
            // A version stays, as the count of addresses that slipped leaves it ("Version 10.0.1.2").
            char narrow[64];
            int count = 0;
            for (int k = p_Start - std::min(64, p_Start / unit) * unit; wide && k < p_Start; k += unit) {
                const int u = unitAt(k);
                narrow[count++] = char(u >= 0 && u < 0x80 ? u : '?');
            }
            if (wide ? ResidualAddresses::isVersionBefore(narrow, count)
                     : ResidualAddresses::isVersionBefore(p_Text.constData(), p_Start))
                return none;
        }
        return FoundAddress{standIn, kind, p_Start + (used + (prefixed ? 2 : 0)) * unit};
    };
    const auto addressAt = [&](int p_Start) {
        const FoundAddress found = findAddress(p_Start);
        if (found.m_StandIn.isEmpty())
            return -1;
        out.append(p_Text.constData() + copied, p_Start - copied);
        out.append(wide ? EncodedForms::utf16(QString::fromLatin1(found.m_StandIn), p_Layout.m_BigEndian) : found.m_StandIn);
        ++p_Counts.m_Found[found.m_Kind];
        copied = found.m_End;
        return copied;
    };
    // A name of joined words whose first word is the one at p_Start with the key given: replaced
    // where it stands whole; returns where it ends, or -1.
    const auto joinedAt = [&](int p_Start, int p_Length) {
        const QVector<int> *candidates = nullptr;
        if (wide) {
            const auto found = m_JoinedWide.constFind(QString::fromRawData(reinterpret_cast<const QChar *>(wideKey), p_Length));
            candidates = found == m_JoinedWide.constEnd() ? nullptr : &found.value();
        } else {
            const auto found = m_JoinedNarrow.constFind(QByteArray::fromRawData(key, p_Length));
            candidates = found == m_JoinedNarrow.constEnd() ? nullptr : &found.value();
        }
        if (!candidates)
            return -1;
        for (const int candidate : *candidates) {
            const Joined &joined = m_Joined.at(candidate);
            for (int spelling = 0; spelling < (wide ? 1 : 2); ++spelling) {
                const int units = wide ? joined.m_Wide.size() : joined.m_Narrow[spelling].size();
                const int end = p_Start + units * unit;
                if (end > size)
                    continue;
                int k = 0;
                if (wide) {
                    while (k < units && QChar(ushort(unitAt(p_Start + k * unit))).toLower() == joined.m_Wide.at(k))
                        ++k;
                } else {
                    while (k < units && char(lower(data[p_Start + k])) == joined.m_Narrow[spelling].at(k))
                        ++k;
                }
                const int after = unitAt(end);
                if (k < units || inWord(after) || after == '_' || (!wide && after >= 0x80 && !nonWordSequence(data, end, size)))
                    continue;
                const Identifier &identifier = m_Identifiers.at(joined.m_Identifier);
                out.append(p_Text.constData() + copied, p_Start - copied);
                out.append(wide ? EncodedForms::utf16(QString::fromUtf8(identifier.m_StandIn), p_Layout.m_BigEndian)
                                : identifier.m_StandIn);
                ++p_Counts.m_Found[identifier.m_Kind];
                copied = end;
                return end;
            }
        }
        return -1;
    };
    int base64Seen = 0; // where the last run past '+' or '/' ended
    // A base64 spelling of a known name in the word [p_Start, p_End): the run it stands in cannot
    // be written back with a stand-in inside, so it is masked whole, as far as it is here.
    const auto base64In = [&](int p_Start, int p_End) {
        const int units = (p_End - p_Start) / unit;
        if (m_Base64.isEmpty() || units < 6)
            return -1;
        char window[6];
        for (int at = p_Start; at + 6 * unit <= p_End; at += unit) {
            if (!m_Base64Pairs[uint(unitAt(at) & 0xFF) << 8 | uint(unitAt(at + unit) & 0xFF)])
                continue;
            for (int k = 0; k < 6; ++k)
                window[k] = char(unitAt(at + k * unit));
            const auto heads = m_Base64ByHead.constFind(EncodedForms::base64Head(window));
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
                while (from - unit >= std::max(copied, p_From) && EncodedForms::isBase64Char(uint(unitAt(from - unit))))
                    from -= unit;
                int to = at + k * unit;
                while (to < size && EncodedForms::isBase64Char(uint(unitAt(to))))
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
    // From p_From, the words that need nothing, 64 bytes at a time: ASCII letters and digits with
    // no name's length, first bytes or case mix, and no escape, base64 sign or first part of an
    // address after them. Most words of a log are such; each is told from the masks and a few
    // tables without a branch of its own. Returns where the first word that needs more begins, as
    // the loop below finds it byte by byte, or p_Limit.
    // What the pass over the words that need nothing reads, by a word's length (under 128), its first
    // byte and the byte after it, as bits. By length: kNameLength where a learned word has it,
    // kBase64Length where base64 may stand in it, and kAddressAfter << separator kind where a word
    // of it may be an address's first part as the loop below tells it (up to three digits before
    // '.', a dotted MAC's four, a hex group before ':', a MAC's pair or half before '-'; a MAC, its
    // "0x" or a DUID alone). By first byte: kNameFirst, kHexFirst. After: the separator kind, and
    // kLooksOnAfter.
    enum : quint8 { kNameLength = 1, kBase64Length = 2, kAddressAfter = 4 };
    enum : quint8 { kNameFirst = 1, kHexFirst = 2 };
    enum : quint8 { kKindBits = 3, kLooksOnAfter = 4 };
    // Its tables take some setting up: worth it past a few hundred bytes; less goes the whole way,
    // which tells the same (a stream fed in small pieces passes here for each).
    const bool quick = !wide && m_Wide && p_Limit - p_From >= 256;
    quint8 byLength[128] = {};
    quint8 byFirst[256] = {};
    quint8 byNext[256] = {};
    if (quick) {
        const bool macs = !m_LearnedMacs.isEmpty();
        const bool ipv6 = !m_LearnedIpv6.isEmpty();
        for (int length = 1; length < 128; ++length) {
            const bool alone = macs && length < 32 && kMacLength[size_t(length)];
            const bool begins[4] = {alone, alone || length <= 3 || (macs && length == 4),
                                    alone || (ipv6 && length <= 4) || (macs && length == 2), // "3c:52:82:…"
                                    alone || (macs && (length == 2 || length == 6))};
            quint8 bits = quint8((length <= m_LongestWord && m_WordLengths[size_t(length)] ? kNameLength : 0)
                                 | (length >= 6 ? kBase64Length : 0));
            for (int kind = 0; kind < 4; ++kind)
                bits |= addresses && begins[kind] ? quint8(kAddressAfter << kind) : 0;
            byLength[length] = bits;
        }
        for (int c = 0; c < 256; ++c) {
            byFirst[c] = quint8((m_WordFirst[lower(uint(c))] ? kNameFirst : 0) | (kHexDigit[size_t(c)] ? kHexFirst : 0));
            byNext[c] = quint8(kSeparatorKind[size_t(c)] | (kLooksOn[size_t(c)] ? kLooksOnAfter : 0));
        }
    }
    int blockBase = -64; // of the block last classified: a word that needs more comes back to it
    WordBlock block;
    const auto quietWords = [&](int p_From) {
        int at = p_From;
        while (at < p_Limit) {
            const int base = at & ~63;
            if (base != blockBase) {
                blockBase = base;
                block = wordBlock(data, base, size);
            }
            const quint64 above = ~0ull << (at - base);
            const quint64 firstStart = block.m_Starts & above;
            if (!firstStart) {
                at = base + 64;
                continue;
            }
            // The first place a word may begin, and then each one after a byte of no word.
            const quint64 head = firstStart & (0 - firstStart);
            for (quint64 starts = head | (firstStart & ~(block.m_Word << 1)); starts; starts &= starts - 1) {
                const int p = int(qCountTrailingZeroBits(starts));
                const int start = base + p;
                if (start >= p_Limit)
                    return p_Limit;
                // 0 at an escape; 64 - p where the word reaches the block's end.
                int length = std::min(int(qCountTrailingZeroBits(~block.m_Word >> p)), 64 - p);
                if (length == 0) {
                    // A byte that may begin an encoded form and does not ("22% used", "tls=1"): passed.
                    if (EncodedForms::at(p_Text, start).isValid() || EncodedForms::softBreakAt(p_Text, start))
                        return start;
                    at = start + 1;
                    continue;
                }
                // The word's bytes beyond ASCII, its capitals after the first byte, its small letters.
                quint64 word = ~0ull << p;
                quint64 high = 0;
                quint64 capital = 0;
                quint64 small = 0;
                bool goesOn = p + length >= 64;
                WordBlock after;
                if (goesOn) {
                    // On into the next block, as far as that one holds it.
                    if (base + 64 >= size)
                        return start;
                    after = wordBlock(data, base + 64, size);
                    const int more = int(qCountTrailingZeroBits(~after.m_Word));
                    if (more >= 64)
                        return start;
                    length += more;
                    const quint64 rest = (1ull << more) - 1;
                    high = after.m_High & rest;
                    capital = after.m_Capital & rest;
                    small = after.m_Small & rest;
                } else {
                    word &= (2ull << (p + length - 1)) - 1;
                }
                const int end = start + length;
                if (end >= size)
                    return start;
                high |= block.m_High & word;
                capital |= block.m_Capital & word & ~(1ull << p);
                small |= block.m_Small & word;
                // Where it passed: on after it, in the next block if it went on there.
                const auto passed = [&]() {
                    stop = std::max(stop, end);
                    at = end;
                    if (goesOn) {
                        blockBase = base + 64;
                        block = after;
                    }
                };
                const uint next = data[end];
                const uint before = start > 0 ? data[start - 1] : 0u;
                const uint ofLength = byLength[length];
                const uint ofFirst = byFirst[data[start]];
                const uint ofNext = byNext[next];
                const bool work =
                    (high != 0)
                    | ((ofLength & ofFirst & kNameLength)
                       && m_WordPairs[lower(data[start]) << 8 | (length > 1 ? lower(data[start + 1]) : 0u)])
                    | ((ofLength & kBase64Length) && capital && small);
                const bool mayBeAddress = !kJoinsBefore[before] & ((ofFirst & kHexFirst) != 0)
                                          & ((ofLength >> (ofNext & kKindBits) & kAddressAfter) != 0);
                if (!(work | mayBeAddress | ((ofNext & kLooksOnAfter) != 0))) {
                    passed();
                    if (goesOn)
                        break;
                    continue;
                }
                // Most words that may begin an address (a time's hour, a stand-in's first part) begin
                // none that was learned: asked here, without the whole way.
                if (work || (mayBeAddress && !findAddress(start).m_StandIn.isEmpty()))
                    return start;
                if (kLooksOn[next]) {
                    if (next == '+' || next == '/') {
                        // A path or a base64 run: looked at whole once, as below; passed where it
                        // does not mix the cases.
                        if (start >= base64Seen && !m_Base64.isEmpty() && end + 1 < size && kWordBytes[data[end + 1]]) {
                            bool capitals = capital != 0;
                            bool smalls = small != 0;
                            int runEnd = end;
                            for (; runEnd < size && EncodedForms::isBase64Char(data[runEnd]); ++runEnd) {
                                capitals = capitals || kCaseBits[data[runEnd]] == kCapitalBit;
                                smalls = smalls || kCaseBits[data[runEnd]] == kSmallBit;
                            }
                            if ((runEnd >= size && !p_Final) || (capitals && smalls))
                                return start;
                            base64Seen = runEnd;
                        }
                    } else if (EncodedForms::at(p_Text, end).isValid() || EncodedForms::softBreakAt(p_Text, end)) {
                        return start;
                    }
                }
                passed();
                if (goesOn)
                    break;
            }
            at = std::max(at, base + 64);
        }
        return p_Limit;
    };
    while (i < p_Limit) {
        // The next unit that may begin a word: a letter or digit after none, or an escape.
        if (quick) {
            i = quietWords(i);
        } else if (!wide) {
            while (i < p_Limit && !kWordStarts[data[i]])
                ++i;
        } else {
            while (i < p_Limit && !inWord(unitAt(i)))
                i += unit;
        }
        if (i >= p_Limit)
            break;
        const int start = i;
        if (!wide && data[i] >= 0x80) {
            if (const int n = nonWordSequence(data, i, size)) {
                i += n;
                continue;
            }
        }
        if (!wide && EncodedForms::kStarts[data[i]])
            noteEscape(i);
        if (!wide && !EncodedForms::kStarts[data[i]]) {
            // On to the word's end, by a table; the slower way below only where an encoded form
            // goes on with it.
            const uint first = kCaseBits[data[i]];
            uint seen = 0; // after the first byte
            int end = wordRunEnd(data, i + 1, size, &seen, m_Wide);
            if ((seen | first) & kHighBit) {
                // Ideographs and kana end a word.
                seen = 0;
                for (end = i + 1; end < size; ++end) {
                    const uint cls = kCaseBits[data[end]];
                    if (!cls || (cls == kHighBit && data[end] >= 0xC2 && nonWordSequence(data, end, size)))
                        break;
                    seen |= cls;
                }
            }
            if (end >= size && !p_Final) {
                stop = std::max(start, p_From); // the word may go on in the next piece
                break;
            }
            const uint next = end < size ? data[end] : 0;
            if ((next == '+' || next == '/') && start >= base64Seen && !m_Base64.isEmpty() && end + 1 < size
                && kWordBytes[data[end + 1]]) {
                // A base64 run goes on past '+' or '/': looked at whole, once, where it mixes the cases.
                int runEnd = end;
                uint runSeen = seen;
                while (runEnd < size && EncodedForms::isBase64Char(data[runEnd]))
                    runSeen |= kCaseBits[data[runEnd++]];
                base64Seen = runEnd;
                if (runEnd >= size && !p_Final) {
                    stop = std::max(start, p_From);
                    break;
                }
                const int masked = (runSeen & kCapitalBit) && ((runSeen | first) & kSmallBit) ? base64In(start, runEnd) : -1;
                if (masked > 0) {
                    i = masked;
                    stop = std::max(stop, masked);
                    continue;
                }
            }
            if (!EncodedForms::kStarts[next]
                || (!EncodedForms::at(p_Text, end).isValid() && !EncodedForms::softBreakAt(p_Text, end))) {
                const int length = end - start;
                // The first part of an address: up to three digits before '.', a dotted MAC's four,
                // a hex group before ':', a MAC's pair or half before '-'; a MAC, its "0x" or a DUID
                // alone. Not a date or a time.
                const bool macs = !m_LearnedMacs.isEmpty();
                const auto at = [&](int p_Offset) { return start + p_Offset < size ? data[start + p_Offset] : 0; };
                if (addresses && hexDigit(data[start]) >= 0
                    && ((next == '.' && (length <= 3 || (macs && length == 4)))
                        || (next == ':' && ((!m_LearnedIpv6.isEmpty() && length <= 4)
                                            || (macs && length == 2 && at(5) == ':' && at(8) == ':')))
                        || (macs && ((next == '-' && (length == 2 || length == 6)) || length == 12 || length == 14
                                     || length == 20 || length == 28)))) {
                    const int done = addressAt(start);
                    if (done > 0) {
                        i = done;
                        stop = std::max(stop, done);
                        continue;
                    }
                }
                int index = -1;
                if (length <= m_LongestWord && m_WordLengths[size_t(length)] && m_WordFirst[lower(data[start])]
                    && m_WordPairs[lower(data[start]) << 8 | (length > 1 ? lower(data[start + 1]) : 0u)]) {
                    for (int k = 0; k < length; ++k)
                        key[k] = char(lower(data[start + k]));
                    const auto found = m_WordsNarrow.constFind(QByteArray::fromRawData(key, length));
                    index = found == m_WordsNarrow.constEnd() ? -1 : found.value();
                    int done;
                    if (index < 0 && !m_Joined.isEmpty() && next && (done = joinedAt(start, length)) > 0) {
                        i = done;
                        stop = std::max(stop, done);
                        continue;
                    }
                }
                // A short name joined to a word by '_' or '-' is part of that word.
                const int before = unitAt(start - 1);
                if (index >= 0
                    && (length >= kShortestInWord || (before != '_' && before != '-' && next != '_' && next != '-'))) {
                    out.append(p_Text.constData() + copied, start - copied);
                    out.append(m_Identifiers.at(index).m_StandIn);
                    ++p_Counts.m_Found[m_Identifiers.at(index).m_Kind];
                    copied = end;
                } else if (length >= 6 && (seen & kCapitalBit) && ((seen | first) & kSmallBit) && !m_Base64.isEmpty()) {
                    end = std::max(end, base64In(start, end));
                }
                i = end;
                stop = std::max(stop, end);
                continue;
            }
        }
        if (addresses && hexDigit(uint(unitAt(i))) >= 0) {
            const int end = addressAt(i);
            if (end > 0) {
                i = end;
                stop = std::max(stop, end);
                continue;
            }
        }
        int length = 0;
        int end = i;
        int escapeStep = unit;
        bool capital = false;
        bool small = false;
        for (;;) {
            if (!wide && end > start && end < size && data[end] == '=') {
                noteEscape(end);
                end += EncodedForms::softBreakAt(p_Text, end);
            }
            int u = unitAt(end);
            if (u < 0)
                break;
            int step = unit;
            if (!wide && EncodedForms::kStarts[uint(u)]) {
                noteEscape(end);
                const EncodedForms::Encoded form = EncodedForms::at(p_Text, end);
                if (!form.isValid())
                    break;
                step = form.m_Step;
                if (end == start)
                    escapeStep = step; // what follows an escape of no letter is judged after it
                if (form.m_Value >= 0x80) {
                    // A letter beyond ASCII: its UTF-8 bytes, as the learned words are held.
                    char bytes[4] = {char(form.m_Value)};
                    int count = 1;
                    if (form.m_Character) {
                        if (!TextView<ushort>::isWordCode(uint(form.m_Value)))
                            break;
                        count = EncodedForms::utf8Of(uint(form.m_Value), bytes);
                    }
                    for (int k = 0; k < count; ++k, ++length) {
                        if (length < kLongestWord)
                            key[length] = bytes[k];
                    }
                    end += step;
                    continue;
                }
                if (!kWordBytes[uint(form.m_Value)])
                    break;
                u = form.m_Value;
            } else if (!inWord(u) || (!wide && u >= 0x80 && nonWordSequence(data, end, size))) {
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
            i += escapeStep; // an escape of no letter or digit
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
        if (index < 0 && !tooLong && !m_Joined.isEmpty() && length <= kLongestWord) {
            const int done = joinedAt(start, length);
            if (done > 0) {
                i = done;
                stop = std::max(stop, done);
                continue;
            }
        }
        // A short name joined to a word by '_' or '-' is part of that word.
        const int before = unitAt(start - unit);
        const int after = unitAt(end);
        if (index >= 0 && (length >= kShortestInWord || (before != '_' && before != '-' && after != '_' && after != '-'))) {
            out.append(p_Text.constData() + copied, start - copied);
            const QByteArray &standIn = m_Identifiers.at(index).m_StandIn;
            out.append(wide ? EncodedForms::utf16(QString::fromUtf8(standIn), p_Layout.m_BigEndian) : standIn);
            ++p_Counts.m_Found[m_Identifiers.at(index).m_Kind];
            copied = end;
        } else if (length >= 6 && capital && small && !m_Base64.isEmpty()) {
            end = std::max(end, base64In(start, end));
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
