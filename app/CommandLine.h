#pragma once

#include "LogSelection.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The program's exit codes.
enum ExitCode
{
    kExitWritten = 0,       // the package was written (or the user declined in the window run)
    kExitNotWritten = 1,    // the package could not be written completely
    kExitBadArguments = 2,  // the command line asks for something the program does not know
};

// What the command line asks for.
struct CommandLine
{
    bool m_Yes = false;     // consent given: no window, no question, lines on standard output
    QString m_OutputFolder; // where the package goes; empty for the Desktop
    bool m_Obfuscate = false;
    QStringList m_ObfuscationWords;   // from the files of --obfuscate-words, one word or phrase a line
    QStringList m_ObfuscationDomains; // --obfuscate-domain, as often as given
    bool m_Background = true; // --priority: background, or normal for a fast package on an idle machine
    int m_Threads = 0;        // --threads: the most deflate workers; 0 for one per core
    LogLimits m_LogLimits;    // --logs-since and --logs-max-size
    bool m_Help = false;
    bool m_Version = false;
    QString m_Error; // why the arguments are wrong, in one line; empty when they are right
};

// The most deflate workers --threads accepts: more only hold more data in memory.
constexpr int kMaxThreads = 256;

// Reads the program's arguments, the first being the program itself. Qt's own options (-style
// fusion, -platform offscreen, -reverse, ...) are let through for the window run, which hands all
// arguments to QApplication; with --yes, --help or --version they are bad arguments. As Windows
// tools do, /? and -? ask for the help, and option names are matched in any letter case; an
// option given twice (but --obfuscate-domain) is a bad argument.
CommandLine parseCommandLine(const QStringList &p_Arguments);

// p_Arguments without Qt's own options and their values; those go to p_QtOptions when given.
QStringList withoutQtOptions(const QStringList &p_Arguments, QStringList *p_QtOptions = nullptr);

// The text of --help, made from the list of options. Needs the application object, which names
// the program.
QString commandLineHelp();

// Each option of the list as --help shows it.
struct CommandLineOptionHelp
{
    QString m_Name;
    QString m_ValueName; // empty for a switch
    QString m_Description;
};
QVector<CommandLineOptionHelp> commandLineOptions();
