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
#include <QMap>
#include <QRegularExpression>

#include <functional>
#include <utility>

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
    }
    // The secret values of the configuration files are known before the first entry, so that none
    // of them reaches the package in any entry (a log or a registry value that repeats a token).
    QSharedPointer<SecretScrubber> scrubber(new SecretScrubber);
    QString appDataFolder;
    if (m_pPlatform->commonAppDataFolder(appDataFolder))
        scrubber->addValues(configSecretValues(productConfigDirectory(appDataFolder)));
    m_pArchive->setSecretScrubber(scrubber);
    emit sigSetProgress(0);
    emit sigWriteText(QStringLiteral("Collecting system data ..."));
    runSteps();
    const QStringList replaced = secretReplacementLines(*scrubber);
    if (!replaced.isEmpty())
        m_ErrorLog.addLines(replaced);
    // After every other entry, so that all of them had their say, and before the package closes.
    if (m_pObfuscator) {
        const QStringList problems = m_pObfuscator->problems();
        if (!problems.isEmpty())
            m_ErrorLog.addLines(problems);
    }
    m_RecordedProblems = m_ErrorLog.lineCount();
    m_ErrorLog.write();
    m_ProductFound = productOnMachine(*m_pPlatform);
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
        std::function<bool()> m_Step;
        int m_Progress;
    };
    const Row rows[] = {
        {">> Adding Ombrion file versions ...",
         [this] { return addFileVersions(QStringLiteral("info\\fileversions.txt")); }, 10},
        {">> Adding Ombrion service info ...",
         [this] { return addServiceInfo(QStringLiteral("ombrion"), QStringLiteral("info\\ombrionsrv.txt")); },
         20},
        {">> Adding OS version information ...",
         [this] { return addOsVersion(QStringLiteral("info\\osversion.txt")); }, 30},
        {">> Adding computer name information ...",
         [this] { return addComputerName(QStringLiteral("info\\computername.txt")); }, 40},
        {">> Adding net stat info ...",
         [this] { return addCommandOutput(QStringLiteral("netstat -an"), QStringLiteral("info\\netstat.txt")); },
         50},
        {">> Adding registry info ...",
         [this] {
             return addRegistryKey(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane"),
                                   QStringLiteral("reg\\veltrane_machine.reg"));
         },
         60},
        {nullptr,
         [this] {
             return addRegistryKey(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Veltrane"),
                                   QStringLiteral("reg\\veltrane_user.reg"));
         },
         70},
        {">> Adding Ombrion configuration files ...", [this] { return addConfigFiles(); }, 80},
        {">> Adding application event log information ...",
         [this] { return addEventLog(QStringLiteral("Application"), QStringLiteral("evt/application.evt")); },
         85},
        {">> Adding system event log information ...",
         [this] { return addEventLog(QStringLiteral("System"), QStringLiteral("evt/system.evt")); }, 90},
        {">> Adding System information ...",
         [this] { return addCommandOutput(QStringLiteral("systeminfo"), QStringLiteral("info\\systeminfo.txt")); },
         100},
    };

    m_StepTo = 0;
    for (const Row &row : rows) {
        if (row.m_LogLine)
            emit sigWriteText(QString::fromLatin1(row.m_LogLine));
        m_StepFrom = m_StepTo;
        m_StepTo = row.m_Progress;
        row.m_Step();
        emit sigSetProgress(row.m_Progress);
    }
}

bool SystemInfoWin::addFileVersions(const QString &p_EntryName)
{
    // Fixed file names and version numbers only, which would pass for addresses.
    const QByteArray report = fileVersionsReport(*m_pPlatform);
    keepReportedVersions(report);
    return m_pArchive->addText(report, p_EntryName, ZipArchive::Content::VersionNumbers);
}

bool SystemInfoWin::addServiceInfo(const QString &p_ServiceName, const QString &p_EntryName)
{
    return m_pArchive->addText(serviceReport(*m_pPlatform, p_ServiceName), p_EntryName);
}

bool SystemInfoWin::addOsVersion(const QString &p_EntryName)
{
    const QByteArray report = osVersionReport(*m_pPlatform);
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
    return m_pArchive->addText(computerNameReport(*m_pPlatform), p_EntryName);
}

bool SystemInfoWin::addCommandOutput(const QString &p_Command, const QString &p_EntryName)
{
    return m_pArchive->addText(captureCommandOutput(p_Command), p_EntryName);
}

bool SystemInfoWin::addRegistryKey(const QString &p_KeyPath, const QString &p_EntryName)
{
    return addRegistryExport(*m_pArchive, *m_pPlatform, p_KeyPath, p_EntryName);
}

bool SystemInfoWin::addConfigFiles()
{
    // The log folder may hold many GiB: the bar follows the bytes packed, so that it does not
    // stand still for minutes.
    ProgressPacer pacer(m_StepFrom, m_StepTo, [this](int p_Value) { emit sigSetProgress(p_Value); });
    m_pArchive->setFolderProgress([&pacer](quint64 p_Done, quint64 p_Total) { pacer.update(p_Done, p_Total); });
    const bool result = addProductConfigFiles(*m_pArchive, *m_pPlatform, m_ErrorLog);
    m_pArchive->setFolderProgress(nullptr);
    return result;
}

bool SystemInfoWin::addEventLog(const QString &p_LogName, const QString &p_EntryName)
{
    if (m_pArchive->obfuscates()) {
        m_ErrorLog.addLine(QLatin1String("Event log ") + p_LogName
                           + QLatin1String(" was left out: its backup is binary, so the names and addresses in it "
                                           "cannot be obfuscated!"));
        return false;
    }
    QString leftOut;
    const bool added = addEventLogBackup(*m_pArchive, *m_pPlatform, p_LogName, p_EntryName, &leftOut);
    if (!added && !leftOut.isEmpty())
        m_ErrorLog.addLine(QLatin1String("Event log ") + p_LogName + QLatin1String(" was left out: ") + leftOut);
    return added;
}

bool productOnMachine(Platform &p_Platform)
{
    for (const char *key : {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion-SA"}) {
        if (!p_Platform.registryString(QLatin1String(key), QStringLiteral("InstallDir")).isEmpty())
            return true;
    }
    QString appDataFolder;
    return p_Platform.commonAppDataFolder(appDataFolder) && QDir(productConfigDirectory(appDataFolder)).exists();
}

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
            if (names.m_DnsDomain.isEmpty())
                names.m_DnsDomain = name;
        } else if (!names.m_HostNames.contains(name)) {
            names.m_HostNames << name;
        }
    }
    names.m_UserName = p_Platform.userName();
    names.m_NetbiosDomain = p_Platform.netbiosDomain();
    for (const NetworkAdapter &adapter : p_Platform.networkAdapters()) {
        if (adapter.m_Mac && !names.m_Macs.contains(adapter.m_Mac))
            names.m_Macs << adapter.m_Mac;
        for (const QString &address : adapter.m_Addresses) {
            if (!names.m_Addresses.contains(address))
                names.m_Addresses << address;
        }
    }
    return names;
}

QStringList reportedVersions(const QByteArray &p_Report)
{
    const QString text = QString::fromUtf8(p_Report);
    QStringList versions;
    // The file-version report's "a.b.c.d".
    const QRegularExpression dotted(QStringLiteral("(?<![\\d.])\\d+(?:\\.\\d+){3}(?![\\d.])"));
    for (QRegularExpressionMatchIterator it = dotted.globalMatch(text); it.hasNext();) {
        const QString version = it.next().captured(0);
        if (!versions.contains(version))
            versions << version;
    }
    // The OS report's fields, as the system writes its version: "major.minor.build".
    const QRegularExpression field(QStringLiteral("^(MajorVersion|MinorVersion|BuildNumber):\\s+(\\d+)$"),
                                   QRegularExpression::MultilineOption);
    QMap<QString, QString> fields;
    for (QRegularExpressionMatchIterator it = field.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        fields.insert(match.captured(1), match.captured(2));
    }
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
