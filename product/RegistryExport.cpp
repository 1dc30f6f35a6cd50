#include "RegistryExport.h"

#include "CommandCapture.h"

#include "ScratchFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

bool addRegistryExport(ZipArchive &p_Archive, Platform &p_Platform, const QString &p_KeyPath,
                       const QString &p_EntryName, QString *p_pFailure)
{
    const auto failed = [p_pFailure](const QString &p_Reason) {
        if (p_pFailure)
            *p_pFailure = p_Reason;
    };
    // A file of our own: a stale or planted file in the shared temporary folder would be
    // packed as the export whenever reg.exe writes nothing.
    ScratchFolder exportFolder;
    if (!exportFolder.isValid()) {
        QByteArray errorText;
        QTextStream errors(&errorText, QIODevice::ReadWrite);
        errors << "Failed to create a temporary file" << Qt::endl;
        failed(QStringLiteral("Failed to create a temporary file"));
        return p_Archive.addText(errorText, p_EntryName);
    }
    const QString exportPath = exportFolder.filePath(QStringLiteral("zolvtemp.tmp"));
    const QString program = QStringLiteral("reg.exe");
    QStringList arguments{QStringLiteral("export"), p_KeyPath, exportPath, QStringLiteral("/y")};
    if (p_Platform.registryKeyView(p_KeyPath) == RegistryView::Only32Bit)
        arguments << QStringLiteral("/reg:32");
    const QString commandLine = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));

    // Declared after the folder, so that a reg.exe still running is killed before it goes.
    QProcess process;
    if (!startCommand(process, program, arguments)) {
        const QByteArray line = commandFailureLine(commandLine, process);
        failed(QString::fromLocal8Bit(line).trimmed());
        return p_Archive.addText(line, p_EntryName);
    }

    readUntilSilent(process); // the output tells nothing the export does not
    if (!QFileInfo::exists(exportPath))
        failed(process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
                   ? QStringLiteral("reg.exe wrote no export (exit code %1); the key may not exist").arg(process.exitCode())
                   : QStringLiteral("reg.exe wrote no export"));
    const bool added = p_Archive.addFile(exportPath, p_EntryName);
    QFile::remove(exportPath);
    return added;
}
