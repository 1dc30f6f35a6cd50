/*
 * Decodes a configuration file's bytes to text and maps positions in that text to lines, where
 * lineOf relies on the ascending starts that splitLines yields.
 */
#include "ConfigText.h"

#include "TextEncoding.h"

#include <QTextCodec>

#include <algorithm>

QString decodeConfigText(const QByteArray &p_Data)
{
    const TextEncoding::Decision decision = TextEncoding::decide(p_Data);
    // The mark goes before decoding, so that it is no character of the text.
    const QByteArray data = p_Data.mid(decision.m_MarkSize);
    switch (decision.m_Encoding) {
    case TextEncoding::Encoding::Utf16Le: return QTextCodec::codecForMib(1014)->toUnicode(data);
    case TextEncoding::Encoding::Utf16Be: return QTextCodec::codecForMib(1013)->toUnicode(data);
    // With the size given: Qt 5's QByteArray overload would end the text at its first NUL.
    case TextEncoding::Encoding::Utf8: return QString::fromUtf8(data.constData(), data.size());
    case TextEncoding::Encoding::Ansi: break;
    }
    return QTextCodec::codecForLocale()->toUnicode(data);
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
        // CRLF counts as one line end: "a\r\nb" gives {0, 1} and {3, 4}, with no empty line
        // between.
        if (c == QLatin1Char('\r') && i + 1 < size && p_Text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append({start, size});
    return lines;
}

int lineOf(const QVector<TextLine> &p_Lines, int p_Position)
{
    const auto it = std::upper_bound(p_Lines.cbegin(), p_Lines.cend(), p_Position,
                                     [](int p_At, const TextLine &p_Line) { return p_At < p_Line.m_Start; });
    return qMax(0, int(it - p_Lines.cbegin()) - 1);
}
