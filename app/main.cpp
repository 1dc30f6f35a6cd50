#include "CommandLine.h"
#include "Console.h"
#include "Run.h"

int main(int argc, char *argv[])
{
    const CommandLine commandLine = parseCommandLine(commandLineArguments(argc, argv));
    // Only the run that asks for consent needs a display.
    const bool withWindow = commandLine.m_Error.isEmpty() && !commandLine.m_Help && !commandLine.m_Version
                            && !commandLine.m_Yes;
    return withWindow ? runWithWindow(argc, argv, commandLine) : runWithoutWindow(argc, argv, commandLine);
}
