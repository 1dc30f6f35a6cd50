#include "SecretMasker.h"

#include "ConfigText.h"
#include "SecretScrubber.h"
#include "SecretSpans.h"
#include "TextEncoding.h"

#include <QTextCodec>

#include <algorithm>
#include <memory>

namespace
{
QTextCodec *codecOf(TextEncoding::Encoding p_Encoding)
{
    switch (p_Encoding) {
    case TextEncoding::Encoding::Utf8: return QTextCodec::codecForMib(106);
    case TextEncoding::Encoding::Utf16Le: return QTextCodec::codecForMib(1014);
    case TextEncoding::Encoding::Utf16Be: return QTextCodec::codecForMib(1013);
    case TextEncoding::Encoding::Ansi: break;
    }
    return QTextCodec::codecForLocale();
}

void addUnique(QStringList &p_List, QSet<QString> &p_Known, const QStringList &p_Values)
{
    for (const QString &value : p_Values) {
        if (p_Known.contains(value))
            continue;
        p_Known.insert(value);
        p_List << value;
    }
}

// The secrets of a piece: overlapping ones (an element and its attributes) count as one.
int secretCount(const SecretFindings &p_Findings)
{
    QVector<QPair<int, int>> spans;
    for (const SecretSpan &span : p_Findings.m_Spans)
        spans.append({span.m_Start, span.m_End});
    std::sort(spans.begin(), spans.end());
    int count = 0;
    int end = -1;
    for (const auto &span : qAsConst(spans)) {
        if (span.first >= end)
            ++count;
        end = qMax(end, span.second);
    }
    return count;
}

// The most characters a piece grows to where no cut can be found sooner.
constexpr int kLongestPiece = 1 << 20;

// One reading of a file, in pieces cut between lines where no secret and no markup runs on.
class Reading
{
public:
    Reading(const QVector<MaskRule> &p_Rules, int p_Window, QIODevice *p_Copy, MaskedConfig &p_Result)
        : m_Rules(p_Rules), m_Window(p_Window), m_pCopy(p_Copy), m_Result(p_Result)
    {
    }

    // False when the device could not be read to its end.
    // p_Start: where the reading begins, behind the mark of its encoding or at another byte.
    bool run(QIODevice &p_Device, qint64 p_Start, TextEncoding::Encoding p_Encoding, SecretScrubber *p_Before,
             bool p_WithCopy);
    QStringList m_Skipped;
    // The bytes where a reading found secrets: another reading of the same file hides them.
    QVector<QPair<qint64, qint64>> m_SecretBytes;
    QVector<QPair<qint64, qint64>> m_Hide;

private:
    void process(bool p_Final);
    void hide(QByteArray &p_Piece, qint64 p_Offset) const;
    void noteSecretBytes(const QString &p_Text, const SecretFindings &p_Findings);
    int safeCut(const QString &p_Text) const;
    // p_MidLine: the last line goes on in the next piece.
    void output(const QString &p_Text, bool p_MidLine);

    const QVector<MaskRule> &m_Rules;
    int m_Window;
    QIODevice *m_pCopy;
    MaskedConfig &m_Result;
    QString m_Pending;
    QString m_Carry; // the start tag of a secret element that a forced cut split
    QSet<QString> m_KnownValues;
    QSet<QString> m_KnownSkipped;
    bool m_WithCopy = false;
    bool m_First = true;
    TextEncoding::Encoding m_Encoding = TextEncoding::Encoding::Utf8;
    qint64 m_TextOffset = 0; // where the first character of m_Pending stands in the file
};

void Reading::hide(QByteArray &p_Piece, qint64 p_Offset) const
{
    const bool wide = m_Encoding == TextEncoding::Encoding::Utf16Le || m_Encoding == TextEncoding::Encoding::Utf16Be;
    const int textByte = m_Encoding == TextEncoding::Encoding::Utf16Be ? 1 : 0;
    for (const auto &range : m_Hide) {
        qint64 from = qMax(range.first, p_Offset), to = qMin(range.second, p_Offset + p_Piece.size());
        if (wide) {
            from &= ~qint64(1);
            to = (to + 1) & ~qint64(1);
            from = qMax(from, p_Offset);
            to = qMin(to, p_Offset + p_Piece.size());
        }
        for (qint64 at = from; at < to; ++at)
            p_Piece[int(at - p_Offset)] = !wide || (at & 1) == textByte ? 'X' : '\0';
    }
}

void Reading::noteSecretBytes(const QString &p_Text, const SecretFindings &p_Findings)
{
    // Where each character begins in the file: two bytes a unit in UTF-16, one in an 8-bit code
    // page, as many as it takes in UTF-8 (the file is valid UTF-8 where it is read so).
    QVector<qint64> at(p_Text.size() + 1);
    qint64 offset = m_TextOffset;
    for (int i = 0; i < p_Text.size(); ++i) {
        at[i] = offset;
        const ushort c = p_Text.at(i).unicode();
        if (m_Encoding == TextEncoding::Encoding::Utf16Le || m_Encoding == TextEncoding::Encoding::Utf16Be)
            offset += 2;
        else if (m_Encoding == TextEncoding::Encoding::Ansi || c < 0x80)
            offset += 1;
        else
            offset += c < 0x800 ? 2 : (c >= 0xD800 && c < 0xE000 ? 2 : 3);
    }
    at[p_Text.size()] = offset;
    m_TextOffset = offset;
    for (const SecretSpan &span : p_Findings.m_Spans) {
        const int start = span.m_ValueStart >= 0 ? span.m_ValueStart : span.m_Start;
        const int end = span.m_ValueStart >= 0 ? span.m_ValueEnd : span.m_End;
        if (end > start)
            m_SecretBytes.append({at.at(start), at.at(end)});
    }
}

bool Reading::run(QIODevice &p_Device, qint64 p_Start, TextEncoding::Encoding p_Encoding, SecretScrubber *p_Before,
                  bool p_WithCopy)
{
    m_WithCopy = p_WithCopy;
    m_Pending.clear();
    m_Carry.clear();
    m_First = true;
    m_Encoding = p_Encoding;
    m_TextOffset = p_Start;
    qint64 offset = p_Start;
    if (!p_Device.seek(p_Start))
        return false;
    const std::unique_ptr<QTextDecoder> decoder(codecOf(p_Encoding)->makeDecoder(QTextCodec::IgnoreHeader));
    std::unique_ptr<SecretScrubber::Stream> before = p_Before ? p_Before->stream(QString()) : nullptr;
    bool whole = true;
    for (;;) {
        QByteArray piece = p_Device.read(qMax(m_Window, 4096));
        if (piece.isEmpty()) {
            whole = p_Device.atEnd();
            break;
        }
        hide(piece, offset);
        offset += piece.size();
        if (before)
            piece = before->feed(piece);
        m_Pending += decoder->toUnicode(piece);
        if (m_Pending.size() >= m_Window)
            process(false);
    }
    if (before)
        m_Pending += decoder->toUnicode(before->finish());
    process(true);
    return whole;
}

int Reading::safeCut(const QString &p_Text) const
{
    const QVector<TextLine> lines = splitLines(p_Text);
    if (lines.size() < 2)
        return 0;
    SecretFindings findings;
    findings.m_SpansOnly = true;
    findSecrets(p_Text, findings);
    // The last line may go on in the next piece.
    int cut = lines.last().m_Start;
    if (findings.m_OpenFrom >= 0)
        cut = qMin(cut, lines.at(lineOf(lines, findings.m_OpenFrom)).m_Start);
    bool moved = true;
    while (moved && cut > 0) {
        moved = false;
        for (const SecretSpan &span : qAsConst(findings.m_Spans)) {
            if (span.m_Start < cut && span.m_End > cut) {
                cut = lines.at(lineOf(lines, span.m_Start)).m_Start;
                moved = true;
            }
        }
    }
    return cut;
}

void Reading::process(bool p_Final)
{
    int cut = m_Pending.size();
    bool forced = false;
    if (!p_Final) {
        cut = safeCut(m_Pending);
        // A secret or a line longer than the piece: more text is read, up to a bound, then it is
        // cut at the last line start or, for a single line, where the piece ends.
        if (cut <= 0 && m_Pending.size() < qMax(4 * m_Window, kLongestPiece))
            return;
        if (cut <= 0) {
            const QVector<TextLine> lines = splitLines(m_Pending);
            cut = lines.size() > 1 ? lines.last().m_Start : m_Pending.size();
            forced = true;
        }
    }
    // A secret element that a forced cut split goes on in this piece: its start tag, written
    // again in front, lets it be masked up to its end.
    const QString carried = m_Carry;
    m_Carry.clear();
    const QString text = carried + m_Pending.left(cut);
    m_Pending.remove(0, cut);
    const bool midLine = !p_Final && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r'));
    SecretFindings findings;
    findSecrets(text, findings);
    for (const SecretSpan &span : qAsConst(findings.m_Spans)) {
        if ((forced || !carried.isEmpty()) && span.m_Unended && !span.m_InComment && span.m_End >= text.size())
            m_Carry = QLatin1Char('<') + span.m_Name + QLatin1Char('>');
    }
    m_Result.m_HasSecret = m_Result.m_HasSecret || !findings.m_Spans.isEmpty();
    addUnique(m_Result.m_Values, m_KnownValues, findings.m_Values);
    addUnique(m_Skipped, m_KnownSkipped, findings.m_Skipped);
    if (!m_WithCopy) {
        for (SecretSpan &span : findings.m_Spans) {
            for (int *at : {&span.m_Start, &span.m_End, &span.m_ValueStart, &span.m_ValueEnd})
                *at = *at < 0 ? *at : qMax(0, *at - carried.size());
        }
        noteSecretBytes(text.mid(carried.size()), findings);
        return;
    }
    m_Result.m_Problems += findings.m_Problems;
    m_Result.m_SecretCount += secretCount(findings);
    QString masked = maskedText(text, findings, m_Rules);
    if (!carried.isEmpty()) {
        // The start tag written again goes, and so does a second mask line for the same element.
        const int after = carried.size() + valueMask().size();
        if (masked.startsWith(carried + valueMask()) && (masked.size() == after || masked.at(after) != QLatin1Char('X')))
            masked.remove(0, carried.size());
        else
            masked.remove(0, qMax(0, masked.indexOf(QLatin1Char('\n')) + 1));
    }
    output(masked, midLine);
}

void Reading::output(const QString &p_Text, bool p_MidLine)
{
    const QString text = m_First ? withOwnDeclaration(p_Text) : p_Text;
    m_First = false;
    QByteArray bytes;
    const QVector<TextLine> lines = splitLines(text);
    for (const TextLine &line : lines) {
        bytes += text.midRef(line.m_Start, line.m_End - line.m_Start).toUtf8();
        if (!p_MidLine || &line != &lines.last())
            bytes += '\n';
    }
    if (m_pCopy)
        m_pCopy->write(bytes);
    else
        m_Result.m_Copy += bytes;
}
} // namespace

MaskedConfig maskConfigDevice(QIODevice &p_Device, const QVector<MaskRule> &p_Rules, QIODevice *p_Copy, int p_Window)
{
    MaskedConfig result;
    // The evidence of the encoding, from the whole file.
    if (!p_Device.seek(0)) {
        result.m_ReadError = p_Device.errorString();
        return result;
    }
    TextEncoding::Evidence evidence(p_Device.size());
    // Behind a mark, text of another encoding (a tool that marked a file it did not read): zero
    // bytes behind a UTF-8 mark, none behind a UTF-16 one.
    bool zeros = false;
    qint64 readSoFar = 0;
    QTextCodec::ConverterState utf8State(QTextCodec::IgnoreHeader);
    QTextCodec *const utf8 = QTextCodec::codecForMib(106);
    for (;;) {
        const QByteArray piece = p_Device.read(1 << 20);
        if (piece.isEmpty())
            break;
        evidence.feed(piece.constData(), piece.size());
        zeros = zeros || piece.contains('\0');
        // Of the bytes behind a UTF-16 mark, only where the mark is one.
        const int skip = int(qBound<qint64>(0, 2 - readSoFar, piece.size()));
        if (!zeros)
            utf8->toUnicode(piece.constData() + skip, piece.size() - skip, &utf8State);
        readSoFar += piece.size();
    }
    if (!p_Device.atEnd()) {
        result.m_ReadError = p_Device.errorString();
        return result;
    }
    TextEncoding::Decision decision = evidence.decision();
    int otherStart = 0;
    if (decision.m_MarkSize == 3 && zeros) {
        decision.m_Weak = true;
        decision.m_Other = TextEncoding::Encoding::Utf16Le;
    } else if (decision.m_MarkSize == 2 && !zeros && p_Device.size() > 2) {
        decision.m_Weak = true;
        decision.m_Other = utf8State.invalidChars == 0 && utf8State.remainingChars == 0 ? TextEncoding::Encoding::Utf8
                                                                                        : TextEncoding::Encoding::Ansi;
        otherStart = 2;
    }

    Reading reading(p_Rules, p_Window, p_Copy, result);
    // Weak evidence: what the other readings hold is hidden in this one too, where it stands and
    // wherever its values stand. UTF-16 is read in both byte orders and from both alignments, for
    // a file that is partly UTF-16.
    SecretScrubber other;
    if (decision.m_Weak) {
        using Encoding = TextEncoding::Encoding;
        QVector<QPair<Encoding, int>> others{{decision.m_Other, otherStart}};
        if (decision.m_Other == Encoding::Utf16Le || decision.m_Other == Encoding::Utf16Be)
            others = {{Encoding::Utf16Le, 0}, {Encoding::Utf16Le, 1}, {Encoding::Utf16Be, 0}, {Encoding::Utf16Be, 1}};
        for (const auto &other : qAsConst(others)) {
            if (!reading.run(p_Device, other.second, other.first, nullptr, false)) {
                result.m_ReadError = p_Device.errorString();
                return result;
            }
        }
        other.addValues(result.m_Values);
        reading.m_Hide = reading.m_SecretBytes;
        std::sort(reading.m_Hide.begin(), reading.m_Hide.end());
    }
    if (!reading.run(p_Device, decision.m_MarkSize, decision.m_Encoding, other.isEmpty() ? nullptr : &other, true))
        result.m_ReadError = p_Device.errorString();
    result.m_NotLookedFor = reading.m_Skipped.size();
    return result;
}
