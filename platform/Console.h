#pragma once

#include <QStringList>

// The program's arguments as the system passed them, the first being the program itself. On
// Windows they come from the wide-character command line, so any Unicode folder name arrives
// whole; elsewhere from argv in the locale's encoding.
QStringList commandLineArguments(int p_Argc, char *p_Argv[]);

// A program without a console of its own (a Windows GUI program) writes its standard output and
// error into the console of the process that started it, unless they are already redirected.
void attachParentConsole();
