#include "Console.h"

QStringList commandLineArguments(int p_Argc, char *p_Argv[])
{
    QStringList arguments;
    for (int i = 0; i < p_Argc; ++i)
        arguments << QString::fromLocal8Bit(p_Argv[i]);
    return arguments;
}

void addWindowStationFacts(DisplayFacts &)
{
    // No window stations here: the display decides.
}

void attachParentConsole()
{
    // Standard output and error already reach the terminal.
}

void writeConsoleText(std::FILE *p_Stream, const QString &p_Text)
{
    const QByteArray bytes = p_Text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), p_Stream);
    std::fflush(p_Stream);
}
