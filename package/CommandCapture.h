#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Console commands are run the same way by every step: standard output and standard error in
// one channel, started read-write, 30 s to start, then read until 30 s pass without output.
constexpr int kCommandWaitMs = 30000;

// Sets p_Process up, starts it and waits for the start; false when it did not start.
bool startCommand(QProcess &p_Process, const QString &p_Program, const QStringList &p_Arguments);

// Everything the command writes until a wait brings nothing new: it ended, or was silent for 30 s.
QByteArray readUntilSilent(QProcess &p_Process);

// "Failed to run command <p_CommandLine> (ExitCode: <code>, Error: <reason>)" and a line feed.
QByteArray commandFailureLine(const QString &p_CommandLine, const QProcess &p_Process);

// The output of p_Command exactly as received, or the failure line when it could not start; then
// p_pFailure, when given, gets that line without its line feed.
QByteArray captureCommandOutput(const QString &p_Command, QString *p_pFailure = nullptr);
