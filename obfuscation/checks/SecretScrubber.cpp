#include "SecretScrubber.h"

#include "ObfuscationPolicy.h"
#include "TextEncoding.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{
// How often a byte turns up in logs and other text, roughly: the anchor of a value is the byte
// with the lowest score, so that few places need a closer look.
int commonness(uchar p_Byte)
{
    if (p_Byte == 0 || p_Byte == ' ' || p_Byte == '\n' || p_Byte == '\r')
        return 100;
    if (p_Byte >= 'a' && p_Byte <= 'z')
        return QByteArray("etaoinsrlcd").contains(char(p_Byte)) ? 90 : 70;
    if ((p_Byte >= '0' && p_Byte <= '9') || QByteArray(".:-/=,_\"<>").contains(char(p_Byte)))
        return 80;
    if (p_Byte >= 'A' && p_Byte <= 'Z')
        return 40;
    return p_Byte < 0x80 ? 30 : 20;
}

} // namespace

bool SecretScrubber::isWorthLookingFor(const QString &p_Value)
{
    const QString value = p_Value.trimmed();
    if (value.size() < kShortestValue)
        return false;
    // Masks need no guarding.
    if (value.count(QLatin1Char('X')) == value.size())
        return false;
    // "none", "null", "****", "''": the same placeholders that are no names.
    if (ObfuscationPolicy::isPlaceholder(value))
        return false;
    const bool digitsOnly = std::all_of(value.cbegin(), value.cend(),
                                        [](QChar p_C) { return p_C >= QLatin1Char('0') && p_C <= QLatin1Char('9'); });
    return !(digitsOnly && value.size() < 6);
}

void SecretScrubber::addValues(const QStringList &p_Values)
{
    for (const QString &value : p_Values) {
        if (!isWorthLookingFor(value) || m_Values.contains(value))
            continue;
        m_Values.insert(value);
        addForms(value);
        // A log or an export of XML may repeat it escaped.
        QString escaped = value;
        escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
            .replace(QLatin1Char('<'), QLatin1String("&lt;"))
            .replace(QLatin1Char('>'), QLatin1String("&gt;"))
            .replace(QLatin1Char('"'), QLatin1String("&quot;"));
        if (escaped != value)
            addForms(escaped);
    }
}

void SecretScrubber::addForms(const QString &p_Value)
{
    const QString mask(p_Value.size(), QLatin1Char('X'));
    const QByteArray utf8 = p_Value.toUtf8();
    addPattern(utf8, QByteArray(utf8.size(), 'X'));
    QTextCodec *locale = QTextCodec::codecForLocale();
    if (locale && locale->canEncode(p_Value)) {
        const QByteArray local = locale->fromUnicode(p_Value);
        addPattern(local, QByteArray(local.size(), 'X'));
    }
    addPattern(TextEncoding::utf16Bytes(p_Value, false), TextEncoding::utf16Bytes(mask, false));
    addPattern(TextEncoding::utf16Bytes(p_Value, true), TextEncoding::utf16Bytes(mask, true));
}

void SecretScrubber::addPattern(const QByteArray &p_Bytes, const QByteArray &p_Mask)
{
    if (m_PatternBytes.contains(p_Bytes))
        return;
    m_PatternBytes.insert(p_Bytes);
    Pattern pattern{p_Bytes, p_Mask, 0};
    // The rarest byte, the one already an anchor when it is as rare: fewer bytes to look for.
    int best = 1000;
    for (int i = 0; i < p_Bytes.size(); ++i) {
        const uchar b = uchar(p_Bytes.at(i));
        const int score = commonness(b) * 2 - (m_Anchors.contains(char(b)) ? 1 : 0);
        if (score < best) {
            best = score;
            pattern.m_Anchor = i;
        }
    }
    const uchar anchor = uchar(p_Bytes.at(pattern.m_Anchor));
    if (!m_Anchors.contains(char(anchor)))
        m_Anchors += char(anchor);
    m_ByAnchor[anchor].append(m_Patterns.size());
    m_Patterns.append(pattern);
    m_Longest = qMax(m_Longest, p_Bytes.size());
}

bool SecretScrubber::isEmpty() const
{
    return m_Patterns.isEmpty();
}

int SecretScrubber::scan(QByteArray &p_Data, int p_Limit) const
{
    // Every match is found in the data as it came, and replaced only then: a value that holds
    // another one goes whole, wherever their anchors are.
    QVector<QPair<int, int>> matches; // start, pattern
    const char *data = p_Data.constData();
    const int size = p_Data.size();
    const auto check = [&](int p_At) {
        for (const int index : m_ByAnchor[uchar(data[p_At])]) {
            const Pattern &pattern = m_Patterns.at(index);
            const int start = p_At - pattern.m_Anchor;
            const int length = pattern.m_Bytes.size();
            if (start < 0 || start >= p_Limit || start + length > size)
                continue;
            if (std::memcmp(data + start, pattern.m_Bytes.constData(), size_t(length)) == 0)
                matches.append({start, index});
        }
    };
    int at = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time against every anchor byte, while there are few of them.
    constexpr int kMostVectorAnchors = 8;
    if (m_Anchors.size() <= kMostVectorAnchors) {
        __m128i anchors[kMostVectorAnchors];
        const int anchorCount = m_Anchors.size();
        for (int i = 0; i < anchorCount; ++i)
            anchors[i] = _mm_set1_epi8(m_Anchors.at(i));
        for (; at + 16 <= size; at += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
            __m128i hits = _mm_cmpeq_epi8(block, anchors[0]);
            for (int i = 1; i < anchorCount; ++i)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, anchors[i]));
            unsigned bits = unsigned(_mm_movemask_epi8(hits));
            while (bits) {
                const int bit = __builtin_ctz(bits);
                bits &= bits - 1;
                check(at + bit);
            }
        }
    }
#endif
    for (; at < size; ++at) {
        if (!m_ByAnchor[uchar(data[at])].isEmpty())
            check(at);
    }
    if (matches.isEmpty())
        return 0;
    // Overlapping matches are one value found (a UTF-16 value matches in both byte orders).
    std::sort(matches.begin(), matches.end());
    char *out = p_Data.data();
    int count = 0;
    int end = -1;
    for (const auto &match : qAsConst(matches)) {
        const Pattern &pattern = m_Patterns.at(match.second);
        std::memcpy(out + match.first, pattern.m_Mask.constData(), size_t(pattern.m_Mask.size()));
        if (match.first >= end)
            ++count;
        end = qMax(end, match.first + pattern.m_Mask.size());
    }
    return count;
}

void SecretScrubber::record(const QString &p_Name, int p_Count)
{
    if (p_Count == 0)
        return;
    for (auto &replacement : m_Replacements) {
        if (replacement.first == p_Name) {
            replacement.second += p_Count;
            return;
        }
    }
    m_Replacements.append({p_Name, p_Count});
}

std::unique_ptr<SecretScrubber::Stream> SecretScrubber::stream(const QString &p_Name)
{
    return std::unique_ptr<Stream>(new Stream(*this, p_Name));
}

QByteArray SecretScrubber::scrub(const QByteArray &p_Data, const QString &p_Name)
{
    if (isEmpty())
        return p_Data;
    QByteArray data = p_Data;
    record(p_Name, scan(data, data.size()));
    return data;
}

QVector<QPair<QString, int>> SecretScrubber::replacements() const
{
    return m_Replacements;
}

SecretScrubber::Stream::Stream(SecretScrubber &p_Scrubber, const QString &p_Name)
    : m_Scrubber(p_Scrubber), m_Name(p_Name)
{
}

QByteArray SecretScrubber::Stream::feed(const QByteArray &p_Piece)
{
    QByteArray data = m_Held.isEmpty() ? p_Piece : m_Held + p_Piece;
    // A value that begins in the last longest - 1 bytes may go on in the next piece.
    const int limit = qMax(0, data.size() - (m_Scrubber.longest() - 1));
    m_Replaced += m_Scrubber.scan(data, limit);
    m_Held = data.mid(limit);
    data.truncate(limit);
    return data;
}

QByteArray SecretScrubber::Stream::finish()
{
    QByteArray data = m_Held;
    m_Held.clear();
    m_Replaced += m_Scrubber.scan(data, data.size());
    if (!m_Name.isEmpty())
        m_Scrubber.record(m_Name, m_Replaced);
    return data;
}
