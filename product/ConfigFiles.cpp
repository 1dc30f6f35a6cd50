#include "ConfigFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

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

QByteArray maskedConfigCopy(const QString &p_FilePath, const QVector<MaskRule> &p_Rules)
{
    QFile file(p_FilePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return maskConfigData(file.readAll(), p_Rules);
}

bool addProductConfigFiles(ZipArchive &p_Archive, Platform &p_Platform)
{
    const QString errorEntry = QStringLiteral("ombrino\\error.txt");
    QByteArray errorText;
    QTextStream errors(&errorText, QIODevice::ReadWrite);
    // Each problem stores the whole text so far as one more entry of the same name.
    const auto addError = [&](const QString &p_Line) {
        errors << p_Line << Qt::endl;
        p_Archive.addText(errorText, errorEntry);
    };

    QString appDataFolder;
    if (!p_Platform.commonAppDataFolder(appDataFolder)) {
        addError(QStringLiteral("SHGetFolderPathW for  CSIDL_COMMON_APPDATA failed!"));
        return false;
    }
    const QString directory = productConfigDirectory(appDataFolder);

    p_Archive.addFolder(directory + QLatin1String("log") + QDir::separator(), QStringLiteral("log\\"),
                        QStringLiteral("*.*"), QDirIterator::NoIteratorFlags);

    if (!QDir(directory).exists()) {
        addError(QLatin1String("Ombrion configuration directory ") + directory + QLatin1String(" does not exist!"));
        return false;
    }

    bool result = false;
    for (const ConfigFile &file : productConfigFiles()) {
        const QFileInfo info(QDir(directory), file.m_FileName);
        if (!info.exists()) {
            addError(file.m_MissingLabel + info.absoluteFilePath() + QLatin1String(" does not exist!"));
            continue;
        }
        const QString entryName = QLatin1String("ombrino\\") + file.m_FileName;
        if (file.m_Rules.isEmpty())
            result = p_Archive.addFile(info.absoluteFilePath(), entryName);
        else
            result = p_Archive.addText(maskedConfigCopy(info.absoluteFilePath(), file.m_Rules), entryName);
    }
    return result;
}
