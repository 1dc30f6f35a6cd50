#pragma once

#include "CommandLine.h"

// The run with the consent question, the progress window and the final question.
int runWithWindow(int &p_Argc, char **p_Argv, const CommandLine &p_CommandLine);

// Everything that needs no display: help, version, bad arguments and the unattended run, which
// writes the collector's lines and then the outcome to standard output.
int runWithoutWindow(int &p_Argc, char **p_Argv, const CommandLine &p_CommandLine);
