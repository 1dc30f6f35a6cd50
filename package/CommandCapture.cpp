#include "CommandCapture.h"

#include <QTextStream>

bool startCommand(QProcess &p_Process, const QString &p_Program, const QStringList &p_Arguments)
{
    p_Process.setProcessChannelMode(QProcess::MergedChannels);
    p_Process.start(p_Program, p_Arguments, QIODevice::ReadWrite);
    return p_Process.waitForStarted(kCommandWaitMs);
}

QByteArray readUntilSilent(QProcess &p_Process)
{
    QByteArray output;
    while (p_Process.waitForReadyRead(kCommandWaitMs))
        output += p_Process.readAll();
    return output;
}

QByteArray commandFailureLine(const QString &p_CommandLine, const QProcess &p_Process)
{
    // Qt on Unix reports the status of the child that could not start the program; the
    // command itself never ran.
    const int exitCode = p_Process.error() == QProcess::FailedToStart ? 0 : p_Process.exitCode();
    QByteArray text;
    QTextStream stream(&text, QIODevice::ReadWrite);
    stream << "Failed to run command " << p_CommandLine << " (ExitCode: " << exitCode
           << ", Error: " << p_Process.errorString() << ")" << Qt::endl;
    return text;
}

QByteArray captureCommandOutput(const QString &p_Command, QString *p_pFailure)
{
    QStringList arguments = QProcess::splitCommand(p_Command);
    const QString program = arguments.isEmpty() ? QString() : arguments.takeFirst();
    QProcess process;
    if (!startCommand(process, program, arguments)) {
        const QByteArray line = commandFailureLine(p_Command, process);
        if (p_pFailure)
            *p_pFailure = QString::fromLocal8Bit(line).trimmed();
        return line;
    }
    // A command still running after 30 s of silence is killed when the process object goes.
    return readUntilSilent(process);
}
