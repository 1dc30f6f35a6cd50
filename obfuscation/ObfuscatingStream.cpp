#include "ObfuscatingStream.h"

#include "CharClass.h"
#include "FieldShapes.h"
#include "Scanner.h"
#include "TextEncoding.h"

#include <algorithm>
#include <vector>

namespace
{
// Whether the line end at p_At continues a line ("\\" before it), as the hex values of a
// registry export do: the value is scanned whole.
template <typename Unit>
bool continued(const Unit *p_Data, int p_From, int p_At)
{
    int at = p_At - 1;
    if (at >= p_From && p_Data[at] == '\r')
        --at;
    return at >= p_From && p_Data[at] == '\\';
}

// After the last line end that ends its line; -1 where there is none.
template <typename Unit>
int lineCut(const Unit *p_Data, int p_From, int p_Size)
{
    for (int i = p_Size; i > p_From; --i) {
        if (p_Data[i - 1] == '\n' && !continued(p_Data, p_From, i - 1))
            return i;
    }
    return -1;
}

template <typename Unit>
int cutPoint(const Unit *p_Data, int p_From, int p_Size)
{
    const int line = lineCut(p_Data, p_From, p_Size);
    if (line >= 0)
        return line;
    for (int i = p_Size; i > p_From; --i) {
        const uint u = p_Data[i - 1];
        if (u < 0x80 && (CharClass::kTable.m_Class[u] & CharClass::kSpace))
            return i;
    }
    return -1;
}

// A place to cut a line longer than kLongestCarry, where no value can straddle: after ASCII
// punctuation that no address, host name or shaped name holds, else between two letters or digits
// with no joining character, '\\', '@' or '=' near. p_To leaves room to look ahead. -1 when there
// is none (a run of such characters, 64 KiB long).
template <typename Unit>
int forcedCut(const Unit *p_Data, int p_From, int p_To)
{
    using namespace CharClass;
    const auto hard = [](uint p_Unit) {
        // Not inside a mail address's local part either ("o'brien", "j.doe+tag", "\"jdoe\""), which
        // the scanner finds from the '@' after it.
        return p_Unit < 0x80 && !(kTable.m_Class[p_Unit] & (kAlnum | kLabel | kJoin | kTrigger)) && p_Unit != '%'
               && p_Unit != '.' && p_Unit != '\'' && p_Unit != '+' && p_Unit != '"' && p_Unit >= 0x20;
    };
    for (int i = p_To; i > p_From; --i) {
        if (hard(p_Data[i - 1]))
            return i;
    }
    constexpr int kNear = 128;
    int clear = 0; // units before i - 1 without a joining character or trigger
    for (int i = p_From + 1; i <= p_To; ++i) {
        const uint u = p_Data[i - 1];
        const bool quiet = u < 0x80 && (kTable.m_Class[u] & kAlnum);
        clear = quiet ? clear + 1 : 0;
        if (clear >= 2 * kNear) {
            // i - kNear - 1 and i - kNear are quiet and so is everything kNear either side.
            int last = -1;
            for (int j = i; j <= p_To; ++j) {
                const uint v = p_Data[j - 1];
                if (!(v < 0x80 && (kTable.m_Class[v] & kAlnum)))
                    break;
                last = j;
            }
            return last - kNear;
        }
    }
    return -1;
}

const uchar *unitsOf(const QByteArray &p_Text)
{
    return reinterpret_cast<const uchar *>(p_Text.constData());
}

const ushort *unitsOf(const QString &p_Text)
{
    return p_Text.utf16();
}

// How many bytes at the end begin a UTF-8 sequence that the next piece completes: the character
// they belong to decides whether a name before them ends as a whole word.
int incompleteTail(const QByteArray &p_Bytes)
{
    const int size = p_Bytes.size();
    for (int k = 1; k <= 3 && k <= size; ++k) {
        const uchar b = uchar(p_Bytes.at(size - k));
        if ((b & 0xC0) == 0x80)
            continue;
        const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > k ? k : 0;
    }
    return 0;
}

// A high surrogate at the end waits for its other half.
int incompleteTail(const QString &p_Units)
{
    return !p_Units.isEmpty() && p_Units.at(p_Units.size() - 1).isHighSurrogate() ? 1 : 0;
}

// How much of a line without any white space the stream holds back before it cuts it elsewhere.
constexpr int kLongestCarry = 64 * 1024;
// What a forced cut leaves after it, for the recognisers to look ahead.
constexpr int kLookAhead = 4096;

// Where a block that is replaced on its own may end (see blockCut()): after a line end that ends
// its line and is no soft line break of quoted-printable text ("=\r\n", across which the check
// after obfuscation reads a name on); in a line without one, only where it holds no white space
// (a name of the customer's words may hold blanks) and forcedCut() finds a place no value can
// straddle. -1 where there is none.
template <typename Unit>
int blockCutIn(const Unit *p_Data, int p_Size)
{
    for (int end = p_Size; end > 0;) {
        const int cut = lineCut(p_Data, 0, end);
        if (cut < 0)
            break;
        int at = cut - 2;
        if (at >= 0 && p_Data[at] == '\r')
            --at;
        if (at < 0 || p_Data[at] != '=')
            return cut;
        end = cut - 1;
    }
    const int from = std::max(0, p_Size - kLongestCarry);
    for (int i = from; i < p_Size; ++i) {
        const uint u = p_Data[i];
        if (u < 0x80 && (CharClass::kTable.m_Class[u] & CharClass::kSpace))
            return -1;
    }
    return forcedCut(p_Data, from, p_Size - kLookAhead);
}
// The look-back a piece keeps of the text before it: enough for a version word or tag and the
// shapes around a name ("CORP\\", "\\Users\\").
constexpr int kContext = 64;
} // namespace

ObfuscatingStream::ObfuscatingStream(Obfuscator &p_Obfuscator, const QString &p_EntryName,
                                     const TextEncoding::Guess *p_Encoding, Use p_Use)
    : m_Obfuscator(p_Obfuscator), m_Told(p_Encoding != nullptr), m_Learning(p_Use == Use::Learning),
      m_pLookback(new ScanLookback), m_pFields(new FieldShapes::Context)
{
    if (p_Encoding)
        m_Guess = *p_Encoding;
    // Only a named stream is checked; the check learns the map when one is.
    if (p_EntryName.isEmpty())
        return;
    p_Obfuscator.teachResidual();
    if (!m_Learning && !p_Obfuscator.m_pResidual->isEmpty())
        m_pResidual.reset(new ResidualCheck::Stream(*p_Obfuscator.m_pResidual, p_EntryName, p_Encoding));
}

ObfuscatingStream::~ObfuscatingStream() = default;

int ObfuscatingStream::blockCut(const QByteArray &p_Text, int p_From, const TextEncoding::Guess &p_Encoding)
{
    const int size = p_Text.size() - p_From;
    if (size <= 0)
        return -1;
    if (!TextEncoding::isUtf16(p_Encoding)) {
        const int cut = blockCutIn(reinterpret_cast<const uchar *>(p_Text.constData()) + p_From, size);
        return cut < 0 ? -1 : p_From + cut;
    }
    const int units = size / 2;
    const bool bigEndian = p_Encoding.m_Kind == TextEncoding::Kind::Utf16Be;
    const uchar *bytes = reinterpret_cast<const uchar *>(p_Text.constData()) + p_From;
    std::vector<ushort> text(size_t(units) + 1);
    for (int i = 0; i < units; ++i)
        text[size_t(i)] = bigEndian ? ushort(bytes[2 * i] << 8 | bytes[2 * i + 1]) : ushort(bytes[2 * i] | bytes[2 * i + 1] << 8);
    const int cut = blockCutIn(text.data(), units);
    return cut < 0 ? -1 : p_From + 2 * cut;
}

void ObfuscatingStream::resume(const QByteArray &p_Before, const FieldShapes::Context &p_Fields)
{
    *m_pFields = p_Fields;
    if (!TextEncoding::isUtf16(m_Guess)) {
        m_Encoding = Encoding::Bytes;
        m_Bytes = p_Before.right(kContext);
        m_Context = m_Bytes.size();
        *m_pLookback = m_Obfuscator.lookbackBefore(m_Bytes);
    } else {
        m_Encoding = Encoding::Utf16;
        m_BigEndian = m_Guess.m_Kind == TextEncoding::Kind::Utf16Be;
        const int size = std::min(p_Before.size() / 2, kContext) * 2; // whole units end it
        appendUnits(p_Before.constData() + p_Before.size() - size, size);
        m_Context = m_Units.size();
        *m_pLookback = m_Obfuscator.lookbackBefore(m_Units);
    }
    m_Searched = m_Context;
}

QByteArray ObfuscatingStream::feed(const QByteArray &p_Piece)
{
    const QByteArray out = scanned(p_Piece);
    if (m_Learning)
        return QByteArray();
    if (!m_pResidual)
        return out;
    m_Obfuscator.teachResidual();
    return m_pResidual->feed(out);
}

QByteArray ObfuscatingStream::finish()
{
    const QByteArray out = scannedRest();
    if (m_Learning)
        return QByteArray();
    if (!m_pResidual)
        return out;
    m_Obfuscator.teachResidual();
    QByteArray checked = m_pResidual->feed(out);
    checked += m_pResidual->finish();
    return checked;
}

QByteArray ObfuscatingStream::scanned(const QByteArray &p_Piece)
{
    switch (m_Encoding) {
    case Encoding::Unknown:
        m_Bytes += p_Piece;
        // A known encoding waits only for its mark.
        if (m_Bytes.size() < (m_Told ? m_Guess.m_MarkSize : TextEncoding::kSniffSize))
            return {};
        return begin(false);
    case Encoding::Bytes:
        m_Bytes += p_Piece;
        return process(m_Bytes, false);
    case Encoding::Utf16:
        appendUnits(p_Piece.constData(), p_Piece.size());
        return process(m_Units, false);
    }
    return {};
}

// Takes the encoding handed over, else decides it from the bytes held so far.
QByteArray ObfuscatingStream::begin(bool p_Final)
{
    const TextEncoding::Guess guess = m_Told ? m_Guess : TextEncoding::guess(m_Bytes);
    if (!TextEncoding::isUtf16(guess)) {
        m_Encoding = Encoding::Bytes;
        return process(m_Bytes, p_Final);
    }
    m_Encoding = Encoding::Utf16;
    m_BigEndian = guess.m_Kind == TextEncoding::Kind::Utf16Be;
    const QByteArray mark = m_Bytes.left(guess.m_MarkSize);
    const QByteArray rest = m_Bytes.mid(guess.m_MarkSize);
    m_Bytes.clear();
    appendUnits(rest.constData(), rest.size());
    QByteArray out = mark + process(m_Units, p_Final);
    if (p_Final && m_HasOddByte) {
        out += m_OddByte;
        m_HasOddByte = false;
    }
    return out;
}

QByteArray ObfuscatingStream::scannedRest()
{
    if (m_Encoding == Encoding::Unknown)
        return begin(true);
    if (m_Encoding == Encoding::Bytes)
        return process(m_Bytes, true);
    QByteArray out = process(m_Units, true);
    if (m_HasOddByte) {
        out += m_OddByte;
        m_HasOddByte = false;
    }
    return out;
}

// Processes the held text (8-bit or UTF-16) up to the last line end, else up to the last white
// space: no replacement reaches across either, so pieces come out as the whole text would. A
// name that holds blanks may still reach across; the scanner then stops before it.
template <typename Text>
QByteArray ObfuscatingStream::process(Text &p_Held, bool p_Final)
{
    const auto *units = unitsOf(p_Held);
    const int unitSize = int(sizeof *units);
    const int size = p_Final ? p_Held.size() : p_Held.size() - incompleteTail(p_Held);
    int limit = size;
    bool final = p_Final;
    if (!final) {
        int cut = cutPoint(units, qMax(m_Context, m_Searched), size);
        if (cut < 0 && (size - m_Context) * unitSize <= kLongestCarry) {
            m_Searched = size;
            return {};
        }
        if (cut < 0)
            cut = forcedCut(units, m_Context, size - kLookAhead);
        if (cut < 0)
            final = true; // 64 KiB of letters, digits and joining characters: bounded memory wins
        else
            limit = cut;
    }
    Text out;
    // Learning, the output is needed only where something was replaced, and then not kept.
    bool replaced = false;
    const int stop = m_Obfuscator.scan(p_Held, m_Context, limit, size, final, *m_pLookback, *m_pFields, out,
                                       m_Learning ? &replaced : nullptr);
    const int keep = qMax(0, stop - kContext);
    p_Held.remove(0, keep);
    m_Context = stop - keep;
    m_Searched = m_Context;
    return m_Learning ? QByteArray() : encoded(out);
}

QByteArray ObfuscatingStream::encoded(const QByteArray &p_Out) const
{
    return p_Out;
}

QByteArray ObfuscatingStream::encoded(const QString &p_Out) const
{
    return TextEncoding::utf16Bytes(p_Out, m_BigEndian);
}

void ObfuscatingStream::appendUnits(const char *p_Data, int p_Size)
{
    int at = 0;
    const int low = m_BigEndian ? 1 : 0;
    if (m_HasOddByte && p_Size > 0) {
        const char pair[2] = {m_OddByte, p_Data[0]};
        m_Units += QChar(ushort(uchar(pair[low]) | uchar(pair[1 - low]) << 8));
        m_HasOddByte = false;
        at = 1;
    }
    const int units = (p_Size - at) / 2;
    const int old = m_Units.size();
    m_Units.resize(old + units);
    QChar *out = m_Units.data() + old;
    for (int i = 0; i < units; ++i, at += 2)
        out[i] = QChar(ushort(uchar(p_Data[at + low]) | uchar(p_Data[at + 1 - low]) << 8));
    if (at < p_Size) {
        m_OddByte = p_Data[at];
        m_HasOddByte = true;
    }
}
