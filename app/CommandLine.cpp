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
    return commandLine;
}

QString commandLineHelp()
{
    QCommandLineParser parser;
    const Options options;
    setUp(parser, options);
    return parser.helpText();
}
