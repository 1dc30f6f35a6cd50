#include "ConfigFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QVector<ConfigFile> &productConfigFiles()
{
    static const QVector<ConfigFile> files = {
        {QStringLiteral("Relay.cfg"), QStringLiteral("Relay config file "), {}},
        {QStringLiteral("Portal.cfg"), QStringLiteral("Portal config file "),
         {{QStringLiteral("<password>"),
           QByteArrayLiteral("<password>XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX</password>")}}},
        {QStringLiteral("Ombrion.cfg"), QStringLiteral("Ombrion config file "),
         {{QStringLiteral("<sha256key>"),
           QByteArrayLiteral("    <sha256key>XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX</sha256key>")}}},
        {QStringLiteral("Logon.cfg"), QStringLiteral("Ombrion config file "),
         {{QStringLiteral("<token>"), QByteArrayLiteral("    <token>XXXXXXXXX</token>")},
          {QStringLiteral("<secretBase32>"),
           QByteArrayLiteral("    <secretBase32>XXXXXXXXXXXXXXXXXXXXXXXXXX</secretBase32>")}}},
        {QStringLiteral("Shield.cfg"), QStringLiteral("Ombrion config file "),
         {{QStringLiteral("<geoipToken>"), QByteArrayLiteral("    <geoipToken>XXXXXXXXX</geoipToken>")}}},
        {QStringLiteral("Viewer.cfg"), QStringLiteral("Ombrion config file "),
         {{QStringLiteral("<token>"),
           QByteArrayLiteral("            <token>XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX</token>")}}},
    };
    return files;
}

QString productConfigDirectory(const QString &p_AppDataFolder)
{
    const QChar separator = QDir::separator();
    return p_AppDataFolder + separator + QLatin1String("Veltrane") + separator + QLatin1String("Ombrion")
           + separator;
}

QByteArray maskedConfigCopy(const QString &p_FilePath, const QVector<MaskRule> &p_Rules, QString &p_OpenElement)
{
    QFile file(p_FilePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return maskConfigData(file.readAll(), p_Rules, &p_OpenElement);
}

bool addProductConfigFiles(ZipArchive &p_Archive, Platform &p_Platform, ErrorLog &p_Errors)
{
    QString appDataFolder;
    if (!p_Platform.commonAppDataFolder(appDataFolder)) {
        p_Errors.addLine(QStringLiteral("SHGetFolderPathW for  CSIDL_COMMON_APPDATA failed!"));
        return false;
    }
    const QString directory = productConfigDirectory(appDataFolder);

    // A log file that cannot be read is left out with a line saying why; the others still go in.
    QVector<FileProblem> logProblems;
    p_Archive.addFolder(directory + QLatin1String("log") + QDir::separator(), QStringLiteral("log\\"),
                        QStringLiteral("*.*"), QDirIterator::NoIteratorFlags, &logProblems);
    for (const FileProblem &problem : qAsConst(logProblems))
        p_Errors.addLine(QLatin1String("Ombrion log file ") + QDir::fromNativeSeparators(problem.m_FilePath)
                         + (problem.m_LeftOut ? QLatin1String(" was left out: ") : QLatin1String(" could not be read: "))
                         + problem.m_Reason);

    if (!QDir(directory).exists()) {
        p_Errors.addLine(QLatin1String("Ombrion configuration directory ") + directory + QLatin1String(" does not exist!"));
        return false;
    }

    bool result = false;
    for (const ConfigFile &file : productConfigFiles()) {
        const QFileInfo info(QDir(directory), file.m_FileName);
        if (!info.exists()) {
            p_Errors.addLine(file.m_MissingLabel + info.absoluteFilePath() + QLatin1String(" does not exist!"));
            continue;
        }
        const QString entryName = QLatin1String("ombrino\\") + file.m_FileName;
        if (file.m_Rules.isEmpty()) {
            result = p_Archive.addFile(info.absoluteFilePath(), entryName);
            continue;
        }
        QString openElement;
        result = p_Archive.addText(maskedConfigCopy(info.absoluteFilePath(), file.m_Rules, openElement), entryName);
        if (!openElement.isEmpty())
            p_Errors.addLine(file.m_MissingLabel + info.absoluteFilePath() + QLatin1String(" has a <") + openElement
                             + QLatin1String("> element that does not end; the lines after its start were left out!"));
    }
    return result;
}
