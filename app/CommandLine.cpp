#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace
{
struct Options
{
    QCommandLineOption m_Yes{QStringLiteral("yes"),
                             QStringLiteral("Collect without asking and without a window, for administrators and "
                                            "machines without a display. Progress goes to standard output.")};
    QCommandLineOption m_Output{QStringLiteral("output"),
                                QStringLiteral("Write the package into <folder> instead of the Desktop; the folder "
                                               "is created when it is missing."),
                                QStringLiteral("folder")};
    QCommandLineOption m_Obfuscate{QStringLiteral("obfuscate"),
                                   QStringLiteral("Replace host names, addresses and user names in the package by "
                                                  "stand-ins; the map back to them is written beside the package.")};
    QCommandLineOption m_Priority{QStringLiteral("priority"),
                                  QStringLiteral("background (the default): pack at the lowest CPU and I/O priority, "
                                                 "leaving the machine to its services; normal: pack as fast as "
                                                 "the machine allows."),
                                  QStringLiteral("background|normal")};
    QCommandLineOption m_Threads{QStringLiteral("threads"),
                                 QStringLiteral("Compress on at most <n> threads (1 to %1); the default is one per "
                                                "core. The package is the same for any number.")
                                     .arg(kMaxThreads),
                                 QStringLiteral("n")};
};

void setUp(QCommandLineParser &p_Parser, const Options &p_Options)
{
    p_Parser.setApplicationDescription(
        QStringLiteral("Collects technical information about this machine and Ombrion into the support "
                       "package Veltrane-Ombrion.zolv.\nExit codes: 0 written, 1 not written completely, "
                       "2 bad arguments."));
    p_Parser.addHelpOption();
    p_Parser.addVersionOption();
    p_Parser.addOption(p_Options.m_Yes);
    p_Parser.addOption(p_Options.m_Output);
    p_Parser.addOption(p_Options.m_Obfuscate);
    p_Parser.addOption(p_Options.m_Priority);
    p_Parser.addOption(p_Options.m_Threads);
}
} // namespace

CommandLine parseCommandLine(const QStringList &p_Arguments)
{
    QCommandLineParser parser;
    const Options options;
    setUp(parser, options);
    CommandLine commandLine;
    if (!parser.parse(p_Arguments)) {
        commandLine.m_Error = parser.errorText();
        return commandLine;
    }
    if (!parser.positionalArguments().isEmpty()) {
        commandLine.m_Error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return commandLine;
    }
    commandLine.m_Help = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    commandLine.m_Version = parser.isSet(QStringLiteral("version"));
    commandLine.m_Yes = parser.isSet(options.m_Yes);
    commandLine.m_Obfuscate = parser.isSet(options.m_Obfuscate);
    if (parser.isSet(options.m_Output)) {
        commandLine.m_OutputFolder = parser.value(options.m_Output);
        if (commandLine.m_OutputFolder.isEmpty())
            commandLine.m_Error = QStringLiteral("The folder after '--output' is empty.");
    }
    if (parser.isSet(options.m_Priority)) {
        const QString priority = parser.value(options.m_Priority);
        if (priority == QLatin1String("normal"))
            commandLine.m_Background = false;
        else if (priority != QLatin1String("background"))
            commandLine.m_Error =
                QStringLiteral("'--priority' takes background or normal, not '%1'.").arg(priority);
    }
    if (parser.isSet(options.m_Threads)) {
        const QString threads = parser.value(options.m_Threads);
        bool ok = false;
        commandLine.m_Threads = threads.toInt(&ok);
        if (!ok || commandLine.m_Threads < 1 || commandLine.m_Threads > kMaxThreads)
            commandLine.m_Error =
                QStringLiteral("'--threads' takes a number from 1 to %1, not '%2'.").arg(kMaxThreads).arg(threads);
    }
    return commandLine;
}

QString commandLineHelp()
{
    QCommandLineParser parser;
    const Options options;
    setUp(parser, options);
    return parser.helpText();
}
