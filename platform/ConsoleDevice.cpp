/*
 * Decodes UTF-8 writes through one lasting decoder, which keeps an unfinished character's bytes
 * for the next write.
 */
#include "Console.h"

#include <QTextCodec>

ConsoleDevice::ConsoleDevice(std::FILE *p_Stream)
    : m_pStream(p_Stream), m_pDecoder(QTextCodec::codecForName("UTF-8")->makeDecoder())
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

ConsoleDevice::~ConsoleDevice() = default;

qint64 ConsoleDevice::readData(char *, qint64)
{
    return -1;
}

qint64 ConsoleDevice::writeData(const char *p_Data, qint64 p_Size)
{
    const QString text = m_pDecoder->toUnicode(p_Data, int(p_Size));
    if (!text.isEmpty())
        writeConsoleText(m_pStream, text);
    // Includes bytes the decoder still holds; a smaller count could make the caller send them
    // again.
    return p_Size;
}
