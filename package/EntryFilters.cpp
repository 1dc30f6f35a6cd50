/*
 * Tells from a file's first bytes whether it is gzip, ZIP, text or binary, and runs text through a
 * chain of filters. A caller feeds the pieces in order and calls finish() once at the end, since a
 * link may hold text back between pieces. Data that cannot be rewritten is instead searched for
 * secret values, with the filtered output thrown away.
 */
#include "EntryFilters.h"

#include "ObfuscatingStream.h"
#include "Obfuscator.h"
#include "SecretScrubber.h"

#include <algorithm>

EntryContent tellContent(const QByteArray &p_Head)
{
    EntryContent content;
    if (p_Head.startsWith("\x1F\x8B\x08")) {
        content.m_Kind = EntryContent::Gzip;
        return content;
    }
    // The second signature is the end record, with which a ZIP file without entries begins.
    if (p_Head.startsWith("PK\x03\x04") || p_Head.startsWith("PK\x05\x06")) {
        content.m_Kind = EntryContent::Zip;
        return content;
    }
    content.m_Encoding = TextEncoding::guess(p_Head);
    content.m_Kind = content.m_Encoding.m_Kind == TextEncoding::Kind::Binary ? EntryContent::Binary : EntryContent::Text;
    return content;
}

EntryFilters::EntryFilters(SecretScrubber *p_Scrubber, Obfuscator *p_Obfuscator, const QString &p_EntryName,
                           const QString &p_StoredName, const TextEncoding::Guess *p_Encoding)
{
    if (p_Scrubber && !p_Scrubber->isEmpty())
        m_Filters.push_back(p_Scrubber->stream(p_EntryName));
    // The obfuscator's link holds the residual check behind it, which learns from the obfuscator's
    // map as the text goes through.
    if (p_Obfuscator)
        m_Filters.emplace_back(new ObfuscatingStream(*p_Obfuscator, p_StoredName, p_Encoding));
}

QByteArray EntryFilters::feed(const QByteArray &p_Piece)
{
    QByteArray data = p_Piece;
    for (const auto &filter : m_Filters) {
        // Empty output means this link gave nothing for now, so later links have nothing to take.
        if (data.isEmpty())
            break;
        data = filter->feed(data);
    }
    return data;
}

QByteArray EntryFilters::finish()
{
    // Each link gets what the one before gave at its end, and then ends itself: two statements,
    // since finish() before feed() would lose what feed() holds back.
    QByteArray data;
    for (const auto &filter : m_Filters) {
        QByteArray out = data.isEmpty() ? QByteArray() : filter->feed(data);
        out += filter->finish();
        data = out;
    }
    return data;
}

bool holdsSecretValue(SecretScrubber &p_Scrubber, QIODevice &p_Device, quint64 p_Length, bool &p_Holds,
                      QString &p_Reason)
{
    p_Holds = false;
    if (p_Scrubber.isEmpty())
        return true;
    const std::unique_ptr<SecretScrubber::Stream> stream = p_Scrubber.stream(QString());
    constexpr qint64 kBlock = 1 << 20;
    QByteArray block(int(kBlock), Qt::Uninitialized);
    quint64 total = 0;
    while (total < p_Length) {
        // The minimum is taken unsigned, so even the largest p_Length asks for at most 1 MiB; 1.5
        // MiB left gives reads of up to 1048576 bytes, then the rest.
        const qint64 count = p_Device.read(block.data(), qint64(std::min<quint64>(kBlock, p_Length - total)));
        if (count < 0) {
            p_Reason = p_Device.errorString();
            return false;
        }
        // Data that ends before p_Length is no error: what was read decides.
        if (count == 0)
            break;
        total += quint64(count);
        stream->feed(block.left(int(count)));
        if (stream->found() > 0)
            break;
    }
    // Ending the stream comes before the last count, as a value held back may be found only here.
    stream->finish();
    p_Holds = stream->found() > 0;
    return true;
}
