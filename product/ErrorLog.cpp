/*
 * Keeps the run's failures and notes as separate lists and as one growing text, which store packs
 * anew on every call.
 */
#include "ErrorLog.h"

#include <QRegularExpression>

namespace
{
QStringList oneLineEach(const QStringList &p_Lines)
{
    QStringList lines;
    for (const QString &line : p_Lines)
        lines << oneLogLine(line);
    return lines;
}
} // namespace

QString oneLogLine(const QString &p_Text)
{
    static const QRegularExpression kLineBreaks(QStringLiteral("[\\r\\n]+"));
    // "a\r\n\nb" becomes "a b"; a text of line breaks alone becomes empty.
    return p_Text.split(kLineBreaks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

ErrorLog::ErrorLog(ZipArchive &p_Archive) : m_Archive(p_Archive), m_Stream(&m_Text, QIODevice::ReadWrite) {}

void ErrorLog::addLine(const QString &p_Line)
{
    addLines(QStringList{p_Line});
}

void ErrorLog::addLines(const QStringList &p_Lines)
{
    const QStringList lines = oneLineEach(p_Lines);
    m_Failures += lines;
    store(lines);
}

void ErrorLog::addNote(const QString &p_Line)
{
    addNotes(QStringList{p_Line});
}

void ErrorLog::addNotes(const QStringList &p_Lines)
{
    const QStringList lines = oneLineEach(p_Lines);
    m_Notes += lines;
    store(lines);
}

void ErrorLog::store(const QStringList &p_Lines)
{
    for (const QString &line : p_Lines)
        m_Stream << line << '\n';
    // The stream buffers what it is given; without the flush m_Text could lack the newest lines
    // when it is packed.
    m_Stream.flush();
    m_Archive.addText(m_Text, QStringLiteral("ombrino\\error.txt"));
}
