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

// What tells whether the program can show its window to somebody who can answer it.
struct DisplayFacts
{
    bool m_PlatformGiven = false;  // Qt is told a platform plugin (-platform, QT_QPA_PLATFORM)
    bool m_DisplayNamed = false;   // an X or Wayland display is named (DISPLAY, WAYLAND_DISPLAY)
    bool m_Windows = false;        // the Windows program
    bool m_Wine = false;           // ... under Wine, which shows its windows on the X display
    bool m_StationKnown = false;   // the process's window station told its flags
    bool m_StationVisible = false; // ... and it has visible surfaces (WSF_VISIBLE)
};

// The facts of this process: the arguments and the environment here, the window station through
// the platform's part.
DisplayFacts displayFacts(const QStringList &p_Arguments);
// The platform's part: on Windows the window station (a service, or a task that runs whether
// the user is logged on or not, has one that nobody sees); nothing elsewhere.
void addWindowStationFacts(DisplayFacts &p_Facts);
// Why no window can be shown here, in a few words; empty when one can. A window that nobody can
// see would wait for an answer for ever.
QString windowUnavailable(const DisplayFacts &p_Facts);
// Whether a window can be shown: windowUnavailable() of this process's facts is empty.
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
