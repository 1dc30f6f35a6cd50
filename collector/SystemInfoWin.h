#pragma once

#include "ErrorLog.h"
#include "Platform.h"
#include "ScratchFolder.h"
#include "SystemInfo.h"

#include <memory>

// The collector for Windows machines: a fixed sequence of steps, each writing its entries into
// the package. Every service of the machine is reached through the platform.
class SystemInfoWin : public SystemInfo
{
public:
    SystemInfoWin(QSharedPointer<ZipArchive> p_Archive, QSharedPointer<Platform> p_Platform);

    // Replace the machine's names, addresses and user name in every entry by stand-ins; event
    // log backups, which cannot be rewritten, are left out. Set before collect().
    void setObfuscation(bool p_Obfuscate);
    // What the customer names beyond what the machine tells: words or phrases, and further DNS
    // domains whose hosts are replaced. Either turns obfuscation on.
    void setCustomerNames(const QStringList &p_Words, const QStringList &p_ExtraDomains);

    bool collect() override;

    bool addFileVersions(const QString &p_EntryName);
    bool addServiceInfo(const QString &p_ServiceName, const QString &p_EntryName);
    bool addOsVersion(const QString &p_EntryName);
    bool addComputerName(const QString &p_EntryName);
    bool addCommandOutput(const QString &p_Command, const QString &p_EntryName);
    bool addRegistryKey(const QString &p_KeyPath, const QString &p_EntryName);
    bool addConfigFiles();
    bool addEventLog(const QString &p_LogName, const QString &p_EntryName);

private:
    void runSteps();
    // The facts of the run that the steps did not note, for the summary and the last line.
    void gatherFacts(const SecretScrubber &p_Scrubber);

    // What the running step could not collect, or why it left its entry out on purpose; the
    // steps set them, runSteps() reads them.
    QString m_StepFailure;
    QString m_StepLeftOut;
    NamedCounts m_Masked;

    void keepReportedVersions(const QByteArray &p_Report);

    QSharedPointer<Platform> m_pPlatform;
    // The progress shown before the running step, and the step's own value.
    int m_StepFrom = 0;
    int m_StepTo = 0;
    static constexpr int kLearnedShare = 90;
    int stepProgress(int p_Progress) const;
    ErrorLog m_ErrorLog; // the run's "ombrino\error.txt"
    bool m_Obfuscate = false;
    QStringList m_Words;
    QStringList m_ExtraDomains;
    QSharedPointer<Obfuscator> m_pObfuscator; // while collect() runs with obfuscation
    std::unique_ptr<ScratchFolder> m_pSpoolFolder; // where an obfuscated run keeps its entries back
};

// What the obfuscator must know of this machine: its names as the computer-name report sees
// them, its NetBIOS domain, its adapters' MAC and IP addresses, and the user's name.
ObfuscationNames machineNames(Platform &p_Platform);

// Whether the product is on this machine at all: an installation folder in the registry, or its
// configuration directory.
bool productOnMachine(Platform &p_Platform);

// The dotted versions in the text of the file-version or the OS report.
QStringList reportedVersions(const QByteArray &p_Report);

// The collector for this machine, writing into p_Archive. Words or further domains of the
// customer turn obfuscation on.
QSharedPointer<SystemInfo> createSystemInfo(QSharedPointer<ZipArchive> p_Archive, bool p_Obfuscate = false,
                                            const QStringList &p_Words = QStringList(),
                                            const QStringList &p_ExtraDomains = QStringList());
