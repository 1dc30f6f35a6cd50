#pragma once

#include <QIODevice>
#include <QStringList>

#include <cstdio>
#include <memory>

class QTextDecoder;

// The program's arguments as the system passed them, the first being the program itself. On
// Windows they come from the wide-character command line, so any Unicode folder name arrives
// whole; elsewhere from argv in the locale's encoding.
QStringList commandLineArguments(int p_Argc, char *p_Argv[]);

// Whether a window can be shown: on Windows always; elsewhere when Qt is told a platform, or an X
// or Wayland display is named.
bool hasDisplay(const QStringList &p_Arguments);

// A program without a console of its own (a Windows GUI program) writes its standard output and
// error into the console of the process that started it, unless they are already redirected.
void attachParentConsole();

// Writes p_Text to p_Stream (stdout or stderr) as its reader decodes it. On Windows a console
// gets the text as UTF-16 (WriteConsoleW); a file or a pipe gets it in the console's output code
// page, or the OEM code page when there is no console, which is what cmd and PowerShell read
// from a program. Elsewhere the locale's encoding.
void writeConsoleText(std::FILE *p_Stream, const QString &p_Text);

// A write-only device over stdout or stderr for a QTextStream set to UTF-8: every write goes out
// at once through writeConsoleText. A character split between two writes goes out whole.
class ConsoleDevice : public QIODevice
{
public:
    explicit ConsoleDevice(std::FILE *p_Stream);
    ~ConsoleDevice() override;

protected:
    qint64 readData(char *p_Data, qint64 p_MaxSize) override;
    qint64 writeData(const char *p_Data, qint64 p_Size) override;

private:
    std::FILE *m_pStream;
    std::unique_ptr<QTextDecoder> m_pDecoder;
};
