/*
 * Gathers problem lines through a stream over m_Text, which must be flushed before the text is
 * stored, or buffered lines would be missing.
 */
#include "ErrorLog.h"

ErrorLog::ErrorLog(ZipArchive &p_Archive) : m_Archive(p_Archive), m_Stream(&m_Text, QIODevice::ReadWrite) {}

void ErrorLog::addLine(const QString &p_Line)
{
    addLines(QStringList{p_Line});
}

void ErrorLog::addLines(const QStringList &p_Lines)
{
    for (const QString &line : p_Lines)
        m_Stream << line << '\n';
    m_Stream.flush();
    m_LineCount += p_Lines.size();
    m_Archive.addText(m_Text, QStringLiteral("ombrino\\error.txt"));
}
