#include "ConfigFiles.h"

#include "ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

const QVector<ConfigFile> &productConfigFiles()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid. The
    // order also matters to addProductConfigFiles, whose result comes from the last entry found on
    // disk.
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
    // With "C:\ProgramData" on Windows this gives "C:\ProgramData\Veltrane\Ombrion\". Callers
    // append names straight after the trailing separator.
    const QChar separator = QDir::separator();
    return p_AppDataFolder + separator + QLatin1String("Veltrane") + separator + QLatin1String("Ombrion")
           + separator;
}

MaskedConfig maskedConfigCopy(const QString &p_FilePath, const QVector<MaskRule> &p_Rules, QIODevice *p_Copy)
{
    // A pipe or a device in its place could block the run or never end.
    if (!QFileInfo(p_FilePath).isFile()) {
        MaskedConfig result;
        result.m_ReadError = QStringLiteral("it is not a regular file");
        return result;
    }
    QFile file(p_FilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        MaskedConfig result;
        result.m_ReadError = file.errorString();
        return result;
    }
    return maskConfigDevice(file, p_Rules, p_Copy);
}

namespace
{
// Takes a copy that is not needed, whatever its size.
class Discard : public QIODevice
{
protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 p_Size) override { return p_Size; }
};

QString notLookedForLine(int p_Count)
{
    return (p_Count == 1 ? QStringLiteral("has 1 secret value that was masked in its copy but not looked for in the "
                                          "other entries")
                         : QStringLiteral("has %1 secret values that were masked in its copy but not looked for in the "
                                          "other entries")
                               .arg(p_Count))
           + QStringLiteral(": placeholders (none, null, true, false, default or no letter and no digit), numbers of "
                            "fewer than six digits and values of fewer than four characters would replace the same text "
                            "in every log.");
}
} // namespace

QStringList configSecretValues(const QString &p_Directory)
{
    QStringList values;
    for (const ConfigFile &file : productConfigFiles()) {
        Discard discard;
        discard.open(QIODevice::WriteOnly);
        values += maskedConfigCopy(QFileInfo(QDir(p_Directory), file.m_FileName).absoluteFilePath(), file.m_Rules, &discard)
                      .m_Values;
    }
    return values;
}

QStringList secretReplacementLines(const SecretScrubber &p_Scrubber)
{
    QStringList lines;
    const auto replacements = p_Scrubber.replacements();
    for (const auto &replacement : replacements)
        lines << QStringLiteral("Secret values of the configuration files found in %1 were replaced by X: %2")
                     .arg(replacement.first)
                     .arg(replacement.second);
    return lines;
}

bool addProductConfigFiles(ZipArchive &p_Archive, Platform &p_Platform, ErrorLog &p_Errors,
                           QVector<QPair<QString, int>> *p_pMasked)
{
    QString appDataFolder;
    if (!p_Platform.commonAppDataFolder(appDataFolder)) {
        p_Errors.addLine(QStringLiteral("SHGetFolderPathW for  CSIDL_COMMON_APPDATA failed!"));
        return false;
    }
    const QString directory = productConfigDirectory(appDataFolder);

    // Before the logs: a log may repeat a token or a password of the configuration.
    if (SecretScrubber *scrubber = p_Archive.secretScrubber())
        scrubber->addValues(configSecretValues(directory));

    // A log file that cannot be read is left out with a line saying why; the others still go in.
    QVector<FileProblem> logProblems;
    p_Archive.addFolder(directory + QLatin1String("log") + QDir::separator(), QStringLiteral("log\\"),
                        QStringLiteral("*.*"), QDirIterator::NoIteratorFlags, &logProblems);
    // A file left out on purpose (what an obfuscated package cannot rewrite, a binary file that
    // holds a secret value) or packed under another name is a note, one that could not be read a
    // failure.
    // Handed over at once: a folder of thousands of such files must not store its lines again
    // with each one.
    QStringList logNotes;
    QStringList logFailures;
    for (const FileProblem &problem : qAsConst(logProblems)) {
        const QString what = !problem.m_PackedAs.isEmpty() ? QLatin1String(" was packed as ") + problem.m_PackedAs + QLatin1String(": ")
                             : problem.m_LeftOut            ? QStringLiteral(" was left out: ")
                                                            : QStringLiteral(" could not be read: ");
        const QString line = QLatin1String("Ombrion log file ") + QDir::fromNativeSeparators(problem.m_FilePath) + what
                             + problem.m_Reason;
        if (problem.m_LeftOut || !problem.m_PackedAs.isEmpty())
            logNotes << line;
        else
            logFailures << line;
    }
    if (!logFailures.isEmpty())
        p_Errors.addLines(logFailures);
    if (!logNotes.isEmpty())
        p_Errors.addNotes(logNotes);
    // Support must see at once which logs are missing or incomplete.
    const QVector<LoggedOmission> omitted = p_Archive.folderOmissions();
    if (!omitted.isEmpty())
        p_Archive.addText(logOmissionRecord(omitted, p_Archive.folderLimits()), logOmissionEntryName());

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
        const QString path = info.absoluteFilePath();
        const QString label = file.m_MissingLabel + path + QLatin1Char(' ');
        // A large file is masked into a scratch file, never whole into memory.
        std::unique_ptr<ScratchFolder> scratch;
        QFile scratchCopy;
        if (info.size() > kLargestCopyInMemory) {
            scratch.reset(new ScratchFolder);
            scratchCopy.setFileName(scratch->filePath(file.m_FileName));
            if (!scratch->isValid() || !scratchCopy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                p_Errors.addLine(label + QLatin1String("could not be masked: no scratch file for its copy: ")
                                 + scratchCopy.errorString());
                continue;
            }
        }
        const MaskedConfig copy = maskedConfigCopy(path, file.m_Rules, scratch ? &scratchCopy : nullptr);
        scratchCopy.close();
        if (!copy.m_ReadError.isEmpty())
            p_Errors.addLine(label + QLatin1String("could not be read: ") + copy.m_ReadError);
        if (SecretScrubber *scrubber = p_Archive.secretScrubber())
            scrubber->addValues(copy.m_Values);
        const bool nothingRead = !scratch && copy.m_Copy.isEmpty() && !copy.m_ReadError.isEmpty();
        if (file.m_Rules.isEmpty() && !copy.m_HasSecret && copy.m_ReadError.isEmpty()) {
            result = p_Archive.addFile(path, entryName);
        } else if (file.m_Rules.isEmpty() && nothingRead) {
            // Nothing of it could be read: there is nothing to add.
        } else {
            result = scratch ? p_Archive.addFile(scratchCopy.fileName(), entryName) : p_Archive.addText(copy.m_Copy, entryName);
            if (p_pMasked && copy.m_SecretCount > 0)
                p_pMasked->append({entryName, copy.m_SecretCount});
        }
        // Masked as far as it could be told: the secret is gone, the file's text around it maybe too.
        for (const QString &problem : copy.m_Problems)
            p_Errors.addNote(label + problem);
        // Masked all the same: what support should know, no failure.
        if (copy.m_NotLookedFor > 0)
            p_Errors.addNote(label + notLookedForLine(copy.m_NotLookedFor));
    }
    return result;
}
