#include "SystemInfoWin.h"

#include "CommandCapture.h"
#include "ComputerNameReport.h"
#include "ConfigFiles.h"
#include "EventLog.h"
#include "FileVersionsReport.h"
#include "OsVersionReport.h"
#include "ProgressPacer.h"
#include "RegistryExport.h"
#include "ServiceReport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <functional>
#include <utility>

// The base class is built first, so the error log can bind to m_pArchive; p_Archive is already
// moved from by then.
SystemInfoWin::SystemInfoWin(QSharedPointer<ZipArchive> p_Archive, QSharedPointer<Platform> p_Platform)
    : SystemInfo(std::move(p_Archive)), m_pPlatform(std::move(p_Platform)), m_ErrorLog(*m_pArchive)
{
}

void SystemInfoWin::setObfuscation(bool p_Obfuscate)
{
    m_Obfuscate = p_Obfuscate;
}

void SystemInfoWin::setCustomerNames(const QStringList &p_Words, const QStringList &p_ExtraDomains)
{
    m_Words = p_Words;
    m_ExtraDomains = p_ExtraDomains;
    if (!m_Words.isEmpty() || !m_ExtraDomains.isEmpty())
        m_Obfuscate = true;
}

bool SystemInfoWin::collect()
{
    if (m_Obfuscate) {
        ObfuscationNames names = machineNames(*m_pPlatform);
        names.m_Words = m_Words;
        names.m_ExtraDomains = m_ExtraDomains;
        m_pObfuscator.reset(new Obfuscator(names));
        m_pArchive->setObfuscator(m_pObfuscator);
        // Every name is learned from every entry before the first is written, so that a name
        // found late in one log is gone from the logs before it too.
        // The spool holds the names in clear until they are written: in a scratch folder of the
        // run, so that a later run removes what a killed one left.
        m_pSpoolFolder.reset(new ScratchFolder);
        const QString spoolFolder = m_pSpoolFolder->isValid()
                                        ? QFileInfo(m_pSpoolFolder->filePath(QStringLiteral("spool"))).absolutePath()
                                        : QString();
        m_pArchive->setLearnFirst(true, spoolFolder);
    }
    // The secret values of the configuration files are known before the first entry, so that none
    // of them reaches the package in any entry (a log or a registry value that repeats a token).
    QSharedPointer<SecretScrubber> scrubber(new SecretScrubber);
    QString appDataFolder;
    if (m_pPlatform->commonAppDataFolder(appDataFolder))
        scrubber->addValues(configSecretValues(productConfigDirectory(appDataFolder)));
    m_pArchive->setSecretScrubber(scrubber);
    m_Facts.m_Start = QDateTime::currentDateTime();
    emit sigSetProgress(0);
    emit sigWriteText(QStringLiteral("Collecting system data ..."));
    runSteps();
    const int failuresOfSteps = m_ErrorLog.failures().size();
    if (m_pObfuscator) {
        // The steps read and learned; now the kept entries are written, the last tenth of the bar.
        int shown = kLearnedShare;
        const QStringList cut = m_pArchive->writeDeferred([this, &shown](quint64 p_Done, quint64 p_Total) {
            const int value = kLearnedShare + int(p_Total ? p_Done * quint64(100 - kLearnedShare) / p_Total : 0);
            if (value > shown && value < 100) {
                shown = value;
                emit sigSetProgress(value);
            }
        });
        if (!cut.isEmpty())
            m_ErrorLog.addLines(cut);
    }
    // What was replaced or could only be replaced in part: notes, not failures.
    const QStringList replaced = secretReplacementLines(*scrubber);
    if (!replaced.isEmpty())
        m_ErrorLog.addNotes(replaced);
    // After every other entry, so that all of them had their say, and before the package closes.
    if (m_pObfuscator) {
        const QStringList problems = m_pObfuscator->problems();
        if (!problems.isEmpty())
            m_ErrorLog.addNotes(problems);
    }
    m_Facts.m_OtherFailures = m_ErrorLog.failures().mid(failuresOfSteps);
    gatherFacts(*scrubber);
    if (m_pObfuscator) {
        // The summary itself names the machine, the user and the options: what only it holds gets
        // its stand-in now, so that the counts tell it too.
        m_pObfuscator->learn(summaryText(m_Facts));
        m_Facts.m_StandIns = standInCounts(m_pObfuscator->mapText());
    }
    // Last, so that it tells everything the package holds.
    m_pArchive->addText(summaryText(m_Facts), summaryEntryName());
    emit sigWriteText(QString());
    emit sigWriteText(QStringLiteral("Done!"));
    emit sigSetProgress(100);
    // The package must be complete before the user is asked to upload it.
    m_pArchive->close();
    emit sigDone();
    return true;
}

void SystemInfoWin::runSteps()
{
    struct Row
    {
        const char *m_LogLine; // null: the row before covers this one
        const char *m_Label;   // how the summary and the last line name it
        const char *m_Entry;   // the entry the step writes; for the configuration step, what it writes
        std::function<bool(const QString &p_EntryName)> m_Step;
        int m_Progress;
    };
    const Row rows[] = {
        {">> Adding Ombrion file versions ...", "file versions", "info\\fileversions.txt",
         [this](const QString &p_Entry) { return addFileVersions(p_Entry); }, 10},
        {">> Adding Ombrion service info ...", "service ombrion", "info\\ombrionsrv.txt",
         [this](const QString &p_Entry) { return addServiceInfo(QStringLiteral("ombrion"), p_Entry); }, 20},
        {">> Adding OS version information ...", "OS version", "info\\osversion.txt",
         [this](const QString &p_Entry) { return addOsVersion(p_Entry); }, 30},
        {">> Adding computer name information ...", "computer name", "info\\computername.txt",
         [this](const QString &p_Entry) { return addComputerName(p_Entry); }, 40},
        {">> Adding net stat info ...", "netstat", "info\\netstat.txt",
         [this](const QString &p_Entry) { return addCommandOutput(QStringLiteral("netstat -an"), p_Entry); }, 50},
        {">> Adding registry info ...", "registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane", "reg\\veltrane_machine.reg",
         [this](const QString &p_Entry) {
             return addRegistryKey(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"), p_Entry);
         },
         60},
        {nullptr, "registry HKEY_CURRENT_USER\\SOFTWARE\\Veltrane", "reg\\veltrane_user.reg",
         [this](const QString &p_Entry) {
             return addRegistryKey(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Veltrane"), p_Entry);
         },
         70},
        {">> Adding Ombrion configuration files ...", "configuration files and logs", "ombrino\\*.cfg, log\\",
         [this](const QString &) { return addConfigFiles(); }, 80},
        {">> Adding application event log information ...", "event log Application", "evt/application.evt",
         [this](const QString &p_Entry) { return addEventLog(QStringLiteral("Application"), p_Entry); }, 85},
        {">> Adding system event log information ...", "event log System", "evt/system.evt",
         [this](const QString &p_Entry) { return addEventLog(QStringLiteral("System"), p_Entry); }, 90},
        {">> Adding System information ...", "systeminfo", "info\\systeminfo.txt",
         [this](const QString &p_Entry) { return addCommandOutput(QStringLiteral("systeminfo"), p_Entry); }, 100},
    };

    m_StepTo = 0;
    for (const Row &row : rows) {
        if (row.m_LogLine)
            emit sigWriteText(QString::fromLatin1(row.m_LogLine));
        m_StepFrom = m_StepTo;
        m_StepTo = stepProgress(row.m_Progress);
        m_StepFailure.clear();
        m_StepLeftOut.clear();
        const int failuresBefore = m_ErrorLog.failures().size();
        StepOutcome step;
        step.m_Label = QString::fromLatin1(row.m_Label);
        step.m_Entry = QString::fromLatin1(row.m_Entry);
        const bool written = row.m_Step(step.m_Entry);
        if (!m_StepFailure.isEmpty())
            step.m_Failures << step.m_Label + QLatin1String(": ") + m_StepFailure;
        step.m_Failures += m_ErrorLog.failures().mid(failuresBefore);
        if (!m_StepLeftOut.isEmpty()) {
            step.m_State = StepOutcome::LeftOut;
            step.m_Reason = m_StepLeftOut;
        } else if (!step.m_Failures.isEmpty()) {
            step.m_State = StepOutcome::Failed;
            const int recorded = step.m_Failures.size() - (m_StepFailure.isEmpty() ? 0 : 1);
            step.m_Reason = m_StepFailure;
            if (recorded > 0)
                step.m_Reason += (m_StepFailure.isEmpty() ? QString() : QStringLiteral("; "))
                                 + QStringLiteral("%1 recorded in ombrino\\error.txt").arg(recorded);
        } else if (!written && !m_pArchive->errorString().isEmpty()) {
            step.m_State = StepOutcome::Failed;
            step.m_Reason = QStringLiteral("the package could not take its entry: ") + m_pArchive->errorString();
        }
        m_Facts.m_Steps << step;
        emit sigSetProgress(stepProgress(row.m_Progress));
    }
}

// An obfuscated package is written after the steps, which then only read and learn: they take
// the bar up to kLearnedShare.
int SystemInfoWin::stepProgress(int p_Progress) const
{
    return m_pObfuscator ? p_Progress * kLearnedShare / 100 : p_Progress;
}

void SystemInfoWin::gatherFacts(const SecretScrubber &p_Scrubber)
{
    const QString label = m_pArchive->runLabel(); // "run <id>, <start time>"
    m_Facts.m_RunId = label.section(QLatin1Char(','), 0, 0).mid(4);
    m_Facts.m_Started = label.section(QLatin1String(", "), 1);
    m_Facts.m_End = QDateTime::currentDateTime();
    quint32 error = 0;
    // COMPUTER_NAME_FORMAT 0 and 3: the NetBIOS name and the fully qualified DNS name.
    if (!m_pPlatform->computerNameEx(0, m_Facts.m_Machine, error))
        m_Facts.m_Machine = QStringLiteral("unknown (%1)").arg(error);
    if (!m_pPlatform->computerNameEx(3, m_Facts.m_FullName, error))
        m_Facts.m_FullName = QStringLiteral("unknown (%1)").arg(error);
    m_Facts.m_User = m_pPlatform->userName();
    if (m_Facts.m_User.isEmpty())
        m_Facts.m_User = QStringLiteral("unknown");
    m_Facts.m_Obfuscated = m_pArchive->obfuscates();
    m_Facts.m_ProductFound = productOnMachine(*m_pPlatform);
    m_Facts.m_Masked = m_Masked;
    m_Facts.m_SecretsReplaced = p_Scrubber.replacements();
    if (m_pObfuscator) {
        m_Facts.m_StandIns = standInCounts(m_pObfuscator->mapText());
        m_Facts.m_ResidualReplaced = m_pObfuscator->residualReplaced();
    }
    for (const LoggedOmission &omission : m_pArchive->folderOmissions()) {
        if (omission.m_Reason == LoggedOmission::TailOnly)
            ++m_Facts.m_LogsCut;
        else
            ++m_Facts.m_LogsLeftOut;
    }
    m_Facts.m_Notes.clear();
    for (const QString &note : m_ErrorLog.notes()) {
        if (!m_Facts.m_Notes.contains(note))
            m_Facts.m_Notes << note;
    }
}

namespace
{
// The report's lines that say what it could not find out, without their padding: "Open Service:
// Error 1060", "ComputerNameDnsDomain: failed: 234", "Ombrion.exe: <Failed to retrieve version info!>".
QString failedLines(const QByteArray &p_Report, const QRegularExpression &p_Failed)
{
    QStringList lines;
    for (const QString &line : QString::fromLocal8Bit(p_Report).split(QLatin1Char('\n'))) {
        if (p_Failed.match(line).hasMatch())
            lines << line.simplified().replace(QStringLiteral(" :"), QStringLiteral(":"));
    }
    return lines.join(QStringLiteral("; "));
}
} // namespace

bool SystemInfoWin::addFileVersions(const QString &p_EntryName)
{
    // Fixed file names and version numbers only, which would pass for addresses.
    const QByteArray report = fileVersionsReport(*m_pPlatform);
    m_StepFailure = failedLines(report, QRegularExpression(QStringLiteral("<Failed to retrieve version info!>")));
    keepReportedVersions(report);
    return m_pArchive->addText(report, p_EntryName, ZipArchive::Content::VersionNumbers);
}

bool SystemInfoWin::addServiceInfo(const QString &p_ServiceName, const QString &p_EntryName)
{
    const QByteArray report = serviceReport(*m_pPlatform, p_ServiceName);
    m_StepFailure = failedLines(report, QRegularExpression(QStringLiteral(":\\s+Error \\d+")));
    // ERROR_SERVICE_DOES_NOT_EXIST, the usual one: said in words for support.
    if (m_StepFailure.endsWith(QLatin1String("Error 1060")))
        m_StepFailure += QStringLiteral(" (no such service)");
    return m_pArchive->addText(report, p_EntryName);
}

bool SystemInfoWin::addOsVersion(const QString &p_EntryName)
{
    const QByteArray report = osVersionReport(*m_pPlatform);
    // This report is added without the VersionNumbers mark, so its version has to be registered
    // before addText().
    keepReportedVersions(report);
    return m_pArchive->addText(report, p_EntryName);
}

// The versions the reports found are known before the logs are read, which name them too.
void SystemInfoWin::keepReportedVersions(const QByteArray &p_Report)
{
    if (!m_pObfuscator)
        return;
    for (const QString &version : reportedVersions(p_Report))
        m_pObfuscator->keepVersion(version);
}

bool SystemInfoWin::addComputerName(const QString &p_EntryName)
{
    const QByteArray report = computerNameReport(*m_pPlatform);
    m_StepFailure = failedLines(report, QRegularExpression(QStringLiteral(":\\s+failed: \\d+$")));
    return m_pArchive->addText(report, p_EntryName);
}

bool SystemInfoWin::addCommandOutput(const QString &p_Command, const QString &p_EntryName)
{
    const QByteArray output = captureCommandOutput(p_Command, &m_StepFailure);
    if (m_StepFailure.isEmpty() && output.trimmed().isEmpty())
        m_StepFailure = QStringLiteral("%1 wrote nothing").arg(p_Command);
    return m_pArchive->addText(output, p_EntryName);
}

bool SystemInfoWin::addRegistryKey(const QString &p_KeyPath, const QString &p_EntryName)
{
    return addRegistryExport(*m_pArchive, *m_pPlatform, p_KeyPath, p_EntryName, &m_StepFailure);
}

bool SystemInfoWin::addConfigFiles()
{
    // The log folder may hold many GiB: the bar follows the bytes packed, so that it does not
    // stand still for minutes.
    ProgressPacer pacer(m_StepFrom, m_StepTo, [this](int p_Value) { emit sigSetProgress(p_Value); });
    m_pArchive->setFolderProgress([&pacer](quint64 p_Done, quint64 p_Total) { pacer.update(p_Done, p_Total); });
    const bool result = addProductConfigFiles(*m_pArchive, *m_pPlatform, m_ErrorLog, &m_Masked);
    m_pArchive->setFolderProgress(nullptr);
    return result;
}

bool SystemInfoWin::addEventLog(const QString &p_LogName, const QString &p_EntryName)
{
    if (m_pArchive->obfuscates()) {
        // As asked: a note, not a failure.
        m_StepLeftOut = QStringLiteral("its backup is binary, so the names and addresses in it cannot be obfuscated");
        m_ErrorLog.addNote(QLatin1String("Event log ") + p_LogName
                           + QLatin1String(" was left out: its backup is binary, so the names and addresses in it "
                                           "cannot be obfuscated!"));
        return false;
    }
    QString leftOut;
    const bool added = addEventLogBackup(*m_pArchive, *m_pPlatform, p_LogName, p_EntryName, &m_StepFailure, &leftOut);
    if (!added && !leftOut.isEmpty()) {
        // Left out on purpose: a note, not a failure.
        m_StepLeftOut = leftOut;
        m_ErrorLog.addNote(QLatin1String("Event log ") + p_LogName + QLatin1String(" was left out: ") + leftOut);
    }
    return added;
}

// One trace is enough: a non-empty InstallDir under either key, or an existing configuration
// directory. The directory is looked at last, when neither key has given a value.
bool productOnMachine(Platform &p_Platform)
{
    for (const char *key : {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion-SA"}) {
        if (!p_Platform.registryString(QLatin1String(key), QStringLiteral("InstallDir")).isEmpty())
            return true;
    }
    QString appDataFolder;
    return p_Platform.commonAppDataFolder(appDataFolder) && QDir(productConfigDirectory(appDataFolder)).exists();
}

// Gathers the names and addresses that identify this machine, each list without exact duplicates.
// A query that fails or gives an empty name adds nothing, so the result may be partly empty.
ObfuscationNames machineNames(Platform &p_Platform)
{
    // COMPUTER_NAME_FORMAT: 2 and 6 are the DNS domain, the others name the host.
    constexpr int kDnsDomain = 2;
    constexpr int kPhysicalDnsDomain = 6;
    ObfuscationNames names;
    for (int format = 0; format < 8; ++format) {
        QString name;
        quint32 error = 0;
        if (!p_Platform.computerNameEx(format, name, error) || name.isEmpty())
            continue;
        if (format == kDnsDomain || format == kPhysicalDnsDomain) {
            // The first non-empty domain wins, so format 2 goes before format 6.
            if (names.m_DnsDomain.isEmpty())
                names.m_DnsDomain = name;
        } else if (!names.m_HostNames.contains(name)) {
            // The comparison is case-sensitive: "SRV07" and "srv07" are both kept, while a name
            // returned for several formats is stored once.
            names.m_HostNames << name;
        }
    }
    names.m_UserName = p_Platform.userName();
    names.m_NetbiosDomain = p_Platform.netbiosDomain();
    for (const NetworkAdapter &adapter : p_Platform.networkAdapters()) {
        // A MAC of zero is skipped, but the adapter's addresses are still taken below.
        if (adapter.m_Mac && !names.m_Macs.contains(adapter.m_Mac))
            names.m_Macs << adapter.m_Mac;
        for (const QString &address : adapter.m_Addresses) {
            if (!names.m_Addresses.contains(address))
                names.m_Addresses << address;
        }
    }
    return names;
}

// Finds versions in either report by their shape, so one method serves both: four dotted numbers
// anywhere in the text, or the three named fields joined into one. Each version is returned once.
QStringList reportedVersions(const QByteArray &p_Report)
{
    const QString text = QString::fromUtf8(p_Report);
    QStringList versions;
    // The file-version report's "a.b.c.d".
    const QRegularExpression dotted(QStringLiteral("(?<![\\d.])\\d+(?:\\.\\d+){3}(?![\\d.])"));
    // The pattern's lookarounds refuse part of a longer chain: "10.0.19041.1" is taken whole,
    // while "1.2.3.4.5" gives nothing.
    for (QRegularExpressionMatchIterator it = dotted.globalMatch(text); it.hasNext();) {
        const QString version = it.next().captured(0);
        if (!versions.contains(version))
            versions << version;
    }
    // The OS report's fields, as the system writes its version: "major.minor.build".
    const QRegularExpression field(QStringLiteral("^(MajorVersion|MinorVersion|BuildNumber):\\s+(\\d+)$"),
                                   QRegularExpression::MultilineOption);
    // Keyed by field name, so a repeated field keeps its last value and a size of 3 means that all
    // three were found.
    QMap<QString, QString> fields;
    for (QRegularExpressionMatchIterator it = field.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        fields.insert(match.captured(1), match.captured(2));
    }
    // A missing field or a major version of "0" gives no version. With 10, 0 and 19045 the result
    // is "10.0.19045".
    if (fields.size() == 3 && fields.value(QStringLiteral("MajorVersion")) != QLatin1String("0")) {
        const QString version = fields.value(QStringLiteral("MajorVersion")) + QLatin1Char('.')
                                + fields.value(QStringLiteral("MinorVersion")) + QLatin1Char('.')
                                + fields.value(QStringLiteral("BuildNumber"));
        if (!versions.contains(version))
            versions << version;
    }
    return versions;
}

QSharedPointer<SystemInfo> createSystemInfo(QSharedPointer<ZipArchive> p_Archive, bool p_Obfuscate,
                                            const QStringList &p_Words, const QStringList &p_ExtraDomains)
{
    SystemInfoWin *collector = new SystemInfoWin(std::move(p_Archive), createPlatform());
    collector->setObfuscation(p_Obfuscate);
    collector->setCustomerNames(p_Words, p_ExtraDomains);
    return QSharedPointer<SystemInfo>(collector);
}
