#include "RegistryExport.h"

#include "CommandCapture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

bool addRegistryExport(ZipArchive &p_Archive, const QString &p_KeyPath, const QString &p_EntryName)
{
    // A file of our own: a stale or planted file in the shared temporary folder would be
    // packed as the export whenever reg.exe writes nothing.
    QTemporaryDir exportFolder;
    if (!exportFolder.isValid()) {
        QByteArray errorText;
        QTextStream errors(&errorText, QIODevice::ReadWrite);
        errors << "Failed to create a temporary file" << Qt::endl;
        return p_Archive.addText(errorText, p_EntryName);
    }
    const QString exportPath = exportFolder.filePath(QStringLiteral("zolvtemp.tmp"));
    const QString program = QStringLiteral("reg.exe");
    const QString commandLine =
        program + QLatin1String(" export ") + p_KeyPath + QLatin1Char(' ') + exportPath + QLatin1String(" /y");

    // Declared after the folder, so that a reg.exe still running is killed before it goes.
    QProcess process;
    if (!startCommand(process, program, {QStringLiteral("export"), p_KeyPath, exportPath, QStringLiteral("/y")}))
        return p_Archive.addText(commandFailureLine(commandLine, process), p_EntryName);

    readUntilSilent(process); // the output tells nothing the export does not
    const bool added = p_Archive.addFile(exportPath, p_EntryName);
    QFile::remove(exportPath);
    return added;
}
