#include "RegistryExport.h"

#include "CommandCapture.h"

#include "ScratchFolder.h"

#include <QFile>
#include <QTextStream>

bool addRegistryExport(ZipArchive &p_Archive, Platform &p_Platform, const QString &p_KeyPath,
                       const QString &p_EntryName)
{
    // A file of our own: a stale or planted file in the shared temporary folder would be
    // packed as the export whenever reg.exe writes nothing.
    ScratchFolder exportFolder;
    if (!exportFolder.isValid()) {
        QByteArray errorText;
        QTextStream errors(&errorText, QIODevice::ReadWrite);
        errors << "Failed to create a temporary file" << Qt::endl;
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
    if (!startCommand(process, program, arguments))
        return p_Archive.addText(commandFailureLine(commandLine, process), p_EntryName);

    readUntilSilent(process); // the output tells nothing the export does not
    const bool added = p_Archive.addFile(exportPath, p_EntryName);
    QFile::remove(exportPath);
    return added;
}
