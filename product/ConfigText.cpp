#include "ConfigText.h"

#include <QTextCodec>

namespace
{
bool isValidUtf8(const QByteArray &p_Data)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(p_Data.constData(), p_Data.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// UTF-16 without a byte-order mark: XML markup is ASCII, so most files have many units that are
// a printable ASCII byte beside a zero byte, on the low side for UTF-16LE and the high side for
// UTF-16BE. Other units do not count: an emoji's low surrogate (DE00) or U+0100 ends in a zero
// byte too, but never beside a printable ASCII byte. Returns the MIB of UTF-16LE or UTF-16BE, or 0.
int bomlessUtf16(const QByteArray &p_Data)
{
    const auto ascii = [](char p_Byte) {
        const uchar byte = uchar(p_Byte);
        return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || byte == '\r';
    };
    const int units = p_Data.size() / 2;
    int little = 0, big = 0;
    for (int i = 0; i < units; ++i) {
        const char first = p_Data.at(2 * i), second = p_Data.at(2 * i + 1);
        little += second == '\0' && ascii(first);
        big += first == '\0' && ascii(second);
    }
    // 8-bit text holds no zero bytes; the order whose ASCII units clearly outnumber the other's wins.
    if (little > 0 && big * 4 <= little)
        return 1014; // UTF-16LE
    if (big > 0 && little * 4 <= big)
        return 1013; // UTF-16BE
    return 0;
}
} // namespace

QString decodeConfigText(const QByteArray &p_Data)
{
    QTextCodec *codec = QTextCodec::codecForUtfText(p_Data, nullptr);
    if (codec) {
        // The codec drops the byte-order mark.
        return codec->toUnicode(p_Data);
    }
    if (const int mib = bomlessUtf16(p_Data))
        return QTextCodec::codecForMib(mib)->toUnicode(p_Data);
    // Without a byte-order mark the locale's code page would garble UTF-8 text.
    // With the size given: Qt 5's QByteArray overload would end the text at its first NUL.
    if (isValidUtf8(p_Data))
        return QString::fromUtf8(p_Data.constData(), p_Data.size());
    return QTextCodec::codecForLocale()->toUnicode(p_Data);
}

QVector<TextLine> splitLines(const QString &p_Text)
{
    QVector<TextLine> lines;
    const int size = p_Text.size();
    int start = 0;
    for (int i = 0; i < size; ++i) {
        const QChar c = p_Text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append({start, i});
        if (c == QLatin1Char('\r') && i + 1 < size && p_Text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append({start, size});
    return lines;
}
