// The real platform of this host: the Windows implementation against Windows (or Wine), the
// stand-in against what the host has.
#include "Console.h"
#include "Platform.h"
#include "WinErrors.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <functional>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
[[maybe_unused]] bool underWine()
{
    // Whoever starts the tests under Wine must set this variable; without it the Windows tests
    // expect what a real Windows answers.
    return !qEnvironmentVariableIsEmpty("OMBRION_WINEPREFIX");
}

// The host's network interfaces in sysfs, as this program sees the folder.
QString sysfsNetFolder()
{
#ifdef Q_OS_WIN
    // Wine shows the host's root as Z:. On a real Windows this folder is normally missing, so
    // hostMacs returns an empty list and there is nothing to compare.
    return QStringLiteral("Z:/sys/class/net");
#else
    return QStringLiteral("/sys/class/net");
#endif
}

// The hardware addresses of the host's interfaces that are up, loopback aside, from sysfs; under
// Wine through its drive Z:, so that the Windows call is compared with what Linux knows.
QVector<quint64> hostMacs()
{
    QVector<quint64> macs;
    const QDir net(sysfsNetFolder());
    for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        QFile state(net.filePath(name + QLatin1String("/operstate")));
        QFile address(net.filePath(name + QLatin1String("/address")));
        // An interface whose files cannot be opened, for instance because it has just gone, is
        // passed over rather than failing the test.
        if (name == QLatin1String("lo") || !state.open(QIODevice::ReadOnly) || !address.open(QIODevice::ReadOnly))
            continue;
        // Some virtual interfaces report "unknown" here even while in use. They are left out, so
        // the result is what must at least be found, not a full list.
        if (state.readAll().trimmed() != "up")
            continue;
        // The text 00:1a:2b:3c:4d:5e becomes 001a2b3c4d5e and is read as the number 0x1A2B3C4D5E.
        const QByteArray hex = address.readAll().trimmed().replace(':', "");
        bool ok = false;
        const quint64 mac = hex.toULongLong(&ok, 16);
        // Twelve digits are the six bytes of an Ethernet address; longer hardware addresses do not
        // fit the comparison, and an address of all zeros is none.
        if (ok && hex.size() == 12 && mac)
            macs << mac;
    }
    return macs;
}

// IPv4 in dotted decimal, or IPv6 in hexadecimal groups (the last two may be dotted), no zone id.
bool looksLikeAddress(const QString &p_Text)
{
    // The alternatives cover 250 to 255, 200 to 249 and 0 to 199, so 256 does not match. The
    // second group repeats three times, which makes four numbers.
    static const QRegularExpression ipv4(QStringLiteral("^(25[0-5]|2[0-4]\\d|1?\\d?\\d)(\\.(25[0-5]|2[0-4]\\d|1?\\d?\\d)){3}$"));
    // A loose form: at least one colon, and otherwise only hexadecimal digits, colons and dots. A
    // zone id as in fe80::1%eth0 fails on the percent sign. Seven colons are enough to part eight
    // groups.
    static const QRegularExpression ipv6(QStringLiteral("^[0-9a-fA-F:]*:[0-9a-fA-F:.]*$"));
    return ipv4.match(p_Text).hasMatch() || (ipv6.match(p_Text).hasMatch() && p_Text.count(QLatin1Char(':')) <= 7);
}

#ifdef Q_OS_LINUX
// The calling thread's I/O class (IOPRIO_CLASS_*), read back from the kernel.
int ioClass()
{
    // Called by number, since glibc has no wrapper for it; the last argument, 0, means the calling
    // thread.
    const long priority = syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, 0);
    // The class sits above the lowest 13 bits: 0x6000 >> 13 gives 3, the idle class. -1 stands for
    // a failed call.
    return priority < 0 ? -1 : int(priority >> 13);
}

// Takes CAP_SYS_NICE from the calling thread only: capabilities belong to threads.
bool dropNiceCapability()
{
    // The 0 selects the calling thread. Version 3 of the interface uses two 32-bit words for each
    // set, hence the array, and CAP_SYS_NICE lies in the first.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // The present sets are read first, so that writing them back changes this one capability and
    // no other.
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Cleared in both sets: the effective set must stay within the permitted one, and while the
    // capability is permitted the thread could switch it on again.
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    data[0].permitted &= ~(1u << CAP_SYS_NICE);
    return syscall(SYS_capset, &header, data) == 0;
}
#endif

// Runs p_Work on a thread of its own, so that what it does to its thread stays there.
void onOwnThread(const std::function<void()> &p_Work)
{
    // QThread::create hands the thread to the caller without starting it. Waiting comes before the
    // scoped pointer deletes it, as a running QThread must not be destroyed. It also means that
    // locals captured by reference outlive the work and can be read afterwards without a lock.
    QScopedPointer<QThread> thread(QThread::create(p_Work));
    thread->start();
    thread->wait();
}

[[maybe_unused]] int run(const QString &p_Program, const QStringList &p_Arguments)
{
    QProcess process;
    process.start(p_Program, p_Arguments);
    // Also false when the program could not be started, so -1 covers that as well as the time
    // limit of 60 seconds.
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitCode();
}
} // namespace

// Qt Test calls initTestCase first and then the other private slots in the order of their
// declaration. They share the platform object and one temporary folder. Tests that work on a
// thread of their own only collect results there and check them after it has ended, since a
// failing QVERIFY merely returns from the function it stands in.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileTimes();
    void foldersAndFilesThatAreRefused();
    void reparsePoints();
    void versionRecord();
    void computerNames();
    void domainProbe();
    void registry();
    void fileVersion();
    void serviceManager();
    void commonAppData_data();
    void commonAppData();
    void eventLog();
    void sharedFileReadAcrossRename();
    void sharedFileMissing();
    void consoleDeviceWritesWholeCharacters();
    void networkAdapters();
    void netbiosDomain();
    void backgroundMode();
    void backgroundModeRefusedWithoutWayBack();
    void threadPriorityRestored();
    void processorCount();

private:
    // Made together with the test object, so before initTestCase sets the environment: the fixture
    // works only as long as creating the platform does not yet read the settings.
    QSharedPointer<Platform> m_pPlatform = createPlatform();
    // Shared by nearly all tests, so each uses file names of its own, and nobody may create
    // missing.log, which two tests expect to be absent. The folder goes away with the test object.
    QTemporaryDir m_Dir;
};

void TestPlatform::initTestCase()
{
    QVERIFY(m_Dir.isValid());
#ifndef Q_OS_WIN
    // Qt reads the system settings path once; point it at a fixture before the first use.
    const QString config = m_Dir.filePath(QStringLiteral("xdg"));
    // Organisation as folder and application as file name: this is where QSettings looks for
    // system-wide settings below XDG_CONFIG_DIRS.
    QDir().mkpath(config + QStringLiteral("/Veltrane"));
    QFile settings(config + QStringLiteral("/Veltrane/Ombrion.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // Keys without a group belong under [General]. The registry test expects this very path back.
    settings.write("[General]\nInstallDir=/opt/Veltrane/Ombrion\n");
    settings.close();
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config));
    // A folder that is never created, so that settings of the user who runs the tests cannot come
    // into the result.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_Dir.filePath(QStringLiteral("home-config"))));
#endif
}

void TestPlatform::fileTimes()
{
    const QString path = m_Dir.filePath(QStringLiteral("stamped.log"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    quint32 dosDateTime = 0;
    // The time is local, as DOS times are, and its seconds are odd on purpose: DOS counts in steps
    // of two seconds, so 31 has to come out as 30.
    QVERIFY(file.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 31), Qt::LocalTime),
                             QFileDevice::FileModificationTime));
    file.close();
    // The date word is (2024 - 1980) << 9 | 3 << 5 | 5 = 0x5865, the time word 10 << 11 | 20 << 5
    // | 15 = 0x528F, where 15 is half of the 30 seconds.
    QVERIFY(m_pPlatform->fileDosDateTime(path, dosDateTime));
    // 2024-03-05 in the high word, 10:20:30 in the low one.
    QCOMPARE(dosDateTime, 0x5865528Fu);

    // An arbitrary mark: a failed call must leave the caller's value alone.
    dosDateTime = 7;
    QVERIFY(!m_pPlatform->fileDosDateTime(m_Dir.filePath(QStringLiteral("missing.log")), dosDateTime));
    QCOMPARE(dosDateTime, 7u);

    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(1975, 6, 1), QTime(12, 0), Qt::LocalTime),
                             QFileDevice::FileModificationTime));
    file.close();
    // DOS dates start in 1980: an earlier time is clamped to the first moment they hold.
    QVERIFY(m_pPlatform->fileDosDateTime(path, dosDateTime));
    // Year 0, month 1 and day 1 give 1 << 5 | 1 = 0x21 in the high word; the low word is 0 for
    // midnight.
    QCOMPARE(dosDateTime, 0x00210000u);
}

void TestPlatform::reparsePoints()
{
    const QString target = m_Dir.filePath(QStringLiteral("target.log"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    quint32 tag = 0;
    // An ordinary file carries no tag, and the call says so by returning false.
    QVERIFY(!m_pPlatform->reparseTag(target, tag));
#ifndef Q_OS_WIN
    QVERIFY(QFile::link(target, m_Dir.filePath(QStringLiteral("link.log"))));
    // Off Windows a symbolic link is reported with the tag Windows uses for one, so callers need
    // to know only one set of values.
    QVERIFY(m_pPlatform->reparseTag(m_Dir.filePath(QStringLiteral("link.log")), tag));
    QCOMPARE(tag, 0xA000000Cu); // IO_REPARSE_TAG_SYMLINK
#else
    const QString folder = m_Dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder));
    const QString junction = QDir::toNativeSeparators(m_Dir.filePath(QStringLiteral("junction")));
    // mklink is built into cmd and is no program of its own. /J makes a junction, which needs no
    // special right, unlike a symbolic link. The exit code is not used, since the next check looks
    // for the junction itself.
    run(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("mklink"), QStringLiteral("/J"), junction,
                                    QDir::toNativeSeparators(folder)});
    if (!QFileInfo::exists(junction))
        QSKIP("mklink /J made no junction (Wine 8 cannot make one)");
    QVERIFY(m_pPlatform->reparseTag(junction, tag));
    QCOMPARE(tag, 0xA0000003u); // IO_REPARSE_TAG_MOUNT_POINT
#endif
}

void TestPlatform::versionRecord()
{
    OsVersionInfo info;
    quint32 productType = 0;
#ifdef Q_OS_WIN
    QVERIFY(m_pPlatform->versionEx(info));
    // 2 is VER_PLATFORM_WIN32_NT, the platform id of every Windows of the NT line.
    QCOMPARE(info.m_PlatformId, 2u);
    QVERIFY(info.m_MajorVersion >= 6);
    // 9 is PROCESSOR_ARCHITECTURE_AMD64, so on Windows this test expects a 64-bit x86 machine.
    QCOMPARE(m_pPlatform->nativeProcessorArchitecture(), quint16(9));
    QVERIFY(m_pPlatform->productInfo(info.m_MajorVersion, info.m_MinorVersion, 0, 0, productType));
    if (underWine()) { // Wine's default: Windows 7 SP1
        QCOMPARE(info.m_MajorVersion, 6u);
        QCOMPARE(info.m_MinorVersion, 1u);
        QCOMPARE(info.m_BuildNumber, 7601u);
        QCOMPARE(info.m_CsdVersion, QStringLiteral("Service Pack 1"));
        QCOMPARE(info.m_ServicePackMajor, quint16(1));
        // 1 is VER_NT_WORKSTATION, as opposed to a server or a domain controller.
        QCOMPARE(info.m_ProductType, quint8(1));
        QCOMPARE(productType, 28u);
    }
#else
    // Off Windows there is no such record, and the platform must refuse instead of making up a
    // version.
    QVERIFY(!m_pPlatform->versionEx(info));
    QVERIFY(!m_pPlatform->productInfo(10, 0, 0, 0, productType));
    const QString cpu = QSysInfo::currentCpuArchitecture();
    // The values are Windows' PROCESSOR_ARCHITECTURE_ numbers: 9 for AMD64, 0 for INTEL, 12 for
    // ARM64 and 0xFFFF for unknown.
    const quint16 expected = cpu == QLatin1String("x86_64") ? 9 : cpu == QLatin1String("i386") ? 0 : cpu == QLatin1String("arm64") ? 12 : 0xFFFF;
    QCOMPARE(m_pPlatform->nativeProcessorArchitecture(), expected);
#endif
}

void TestPlatform::computerNames()
{
    QString names[8];
    // The index is Windows' COMPUTER_NAME_FORMAT: 0 NetBIOS name, 1 host name, 2 domain, 3 full
    // name, and 4 to 7 the same four for the physical machine.
    for (int format = 0; format < 8; ++format) {
        quint32 error = 0;
        QVERIFY2(m_pPlatform->computerNameEx(format, names[format], error), qPrintable(QString::number(error)));
    }
    QVERIFY(!names[1].isEmpty());
    // NetBIOS names are in capitals and hold 15 characters: a host build-server-number-7 becomes
    // BUILD-SERVER-NU.
    QCOMPARE(names[0], names[1].toUpper().left(15));
    // The physical names differ from the others only on a node of a cluster, which the test host
    // is taken not to be.
    for (int format = 0; format < 4; ++format)
        QCOMPARE(names[format + 4], names[format]);
    // Host pc in the domain corp.local is pc.corp.local; without a domain no dot may be left at
    // the end.
    QCOMPARE(names[3], names[2].isEmpty() ? names[1] : names[1] + QLatin1Char('.') + names[2]);
#ifndef Q_OS_WIN
    // The host name may be set with its domain attached, so only the part before the first dot is
    // compared.
    QCOMPARE(names[1], QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0));
#endif
}

void TestPlatform::domainProbe()
{
#ifdef Q_OS_WIN
    if (!underWine())
        QSKIP("the result depends on the machine");
    QCOMPARE(m_pPlatform->domainProbeStatus(), WinError::CallNotImplemented);
#else
    QCOMPARE(m_pPlatform->domainProbeStatus(), WinError::SetupNotJoined);
#endif
}

void TestPlatform::registry()
{
    // Off Windows the last two parts of the key stand for the organisation and application of the
    // settings file written in initTestCase.
    const QString product = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion");
    const QString manager = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion-SA");
#ifdef Q_OS_WIN
    // Writing below HKEY_LOCAL_MACHINE needs administrator rights. /f overwrites without asking,
    // so a value left by an earlier run does not make reg.exe wait for an answer.
    QCOMPARE(run(QStringLiteral("reg.exe"), {QStringLiteral("add"), product, QStringLiteral("/v"), QStringLiteral("InstallDir"),
                                             QStringLiteral("/d"), QStringLiteral("C:\\Program Files\\Veltrane\\Ombrion"),
                                             QStringLiteral("/f")}),
             0);
    QCOMPARE(m_pPlatform->registryString(product, QStringLiteral("InstallDir")),
             QStringLiteral("C:\\Program Files\\Veltrane\\Ombrion"));
    // A missing key gives an empty text. The query below then exits with 1, which reg.exe does for
    // a key it cannot find, so the read did not create it.
    QCOMPARE(m_pPlatform->registryString(manager, QStringLiteral("InstallDir")), QString());
    // Reading leaves no key behind.
    QCOMPARE(run(QStringLiteral("reg.exe"), {QStringLiteral("query"), manager}), 1);
    QVERIFY(m_pPlatform->registryKeyView(product) == RegistryView::Native);

    // A 32-bit product keeps its keys in the 32-bit view; the 64-bit program falls back to it.
    const QString product32 = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Veltrane\\Ombrion32");
    // /reg:32 puts the key only where 32-bit programs see it, so a lookup in the 64-bit view finds
    // nothing and the second view has to be tried.
    QCOMPARE(run(QStringLiteral("reg.exe"), {QStringLiteral("add"), product32, QStringLiteral("/v"), QStringLiteral("InstallDir"),
                                             QStringLiteral("/d"), QStringLiteral("C:\\Program Files (x86)\\Ombrion"),
                                             QStringLiteral("/reg:32"), QStringLiteral("/f")}),
             0);
    QCOMPARE(m_pPlatform->registryString(product32, QStringLiteral("InstallDir")),
             QStringLiteral("C:\\Program Files (x86)\\Ombrion"));
    QVERIFY(m_pPlatform->registryKeyView(product32) == RegistryView::Only32Bit);
    // Where both views hold the key, the program's own wins.
    QCOMPARE(run(QStringLiteral("reg.exe"), {QStringLiteral("add"), product, QStringLiteral("/v"), QStringLiteral("InstallDir"),
                                             QStringLiteral("/d"), QStringLiteral("C:\\x86"), QStringLiteral("/reg:32"),
                                             QStringLiteral("/f")}),
             0);
    // The 32-bit view now holds C:\x86 under the same key, yet the earlier native value must come
    // back.
    QCOMPARE(m_pPlatform->registryString(product, QStringLiteral("InstallDir")),
             QStringLiteral("C:\\Program Files\\Veltrane\\Ombrion"));
#else
    QCOMPARE(m_pPlatform->registryString(product, QStringLiteral("InstallDir")), QStringLiteral("/opt/Veltrane/Ombrion"));
    QCOMPARE(m_pPlatform->registryString(manager, QStringLiteral("InstallDir")), QString());
    // The three lookups that follow each miss in another way, by an unknown value name, another
    // root key and a path without a root, and each must give an empty text, not the fixture's
    // value.
    QCOMPARE(m_pPlatform->registryString(product, QStringLiteral("Other")), QString());
    QCOMPARE(m_pPlatform->registryString(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Veltrane\\Ombrion"),
                                         QStringLiteral("InstallDir")),
             QString());
    QCOMPARE(m_pPlatform->registryString(QStringLiteral("Veltrane\\Ombrion"), QStringLiteral("InstallDir")), QString());
#endif
}

void TestPlatform::fileVersion()
{
    const QString text = m_Dir.filePath(QStringLiteral("plain.txt"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no resources here");
    file.close();
    FileVersionQuery query = m_pPlatform->fileVersion(text);
    // A file without version data already fails at the first stage, where its size is asked for,
    // and the error is kept with that stage.
    QCOMPARE(query.m_Stage, FileVersionQuery::SizeFailed);
    QVERIFY(query.m_Error != 0);
#ifdef Q_OS_WIN
    // The build must place this program beside the test; its version resource has to be 2.3.0.117.
    query = m_pPlatform->fileVersion(QCoreApplication::applicationDirPath() + QStringLiteral("/versioned.exe"));
    QCOMPARE(query.m_Stage, FileVersionQuery::Queried);
    // 52 bytes are the 13 double words of VS_FIXEDFILEINFO, and the next value is the fixed
    // signature at its start.
    QCOMPARE(query.m_Length, 52u);
    QCOMPARE(query.m_Signature, 0xFEEF04BDu);
    // Each double word packs two parts, the higher one in the upper half: 2 << 16 | 3 is
    // 0x00020003, and the other half of the version, 0.117, is 0x00000075.
    QCOMPARE(query.m_FileVersionMS, 2u << 16 | 3u);
    QCOMPARE(query.m_FileVersionLS, 0u << 16 | 117u);
#else
    QCOMPARE(query.m_Error, WinError::ResourceTypeNotFound);
#endif
}

void TestPlatform::serviceManager()
{
    quint32 error = 0;
    const PlatformHandle manager = m_pPlatform->openServiceManager(error);
#ifdef Q_OS_WIN
    QVERIFY2(manager, qPrintable(QString::number(error)));
    // Plug and Play is a service both Windows and Wine have, so no service must be installed for
    // the test.
    const PlatformHandle plugPlay = m_pPlatform->openService(manager, QStringLiteral("PlugPlay"), error);
    QVERIFY2(plugPlay, qPrintable(QString::number(error)));
    quint32 state = 0;
    QVERIFY(m_pPlatform->queryServiceStatus(plugPlay, state, error));
    // 4 is SERVICE_RUNNING.
    QCOMPARE(state, 4u);
    m_pPlatform->closeServiceHandle(plugPlay);
    // An unknown service must give a null handle, which needs no closing, and the precise error,
    // so that "not installed" can be told from "no access".
    QVERIFY(!m_pPlatform->openService(manager, QStringLiteral("ombrion"), error));
    QCOMPARE(error, WinError::ServiceDoesNotExist);
    m_pPlatform->closeServiceHandle(manager);
#else
    // Without a service manager the handle is null, and the error tells that the host lacks the
    // feature, not that access was refused.
    QVERIFY(!manager);
    QCOMPARE(error, WinError::NotSupported);
#endif
}

void TestPlatform::commonAppData_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("folder");
#ifdef Q_OS_WIN
    // On Windows the folder comes from the system, so the variable has no say in it.
    QTest::newRow("the system's folder") << QByteArray("ignored") << "C:\\ProgramData";
#else
    // A null QByteArray stands for an unset variable and differs from the empty one in the next
    // row, which is set without a value; both must lead to the default.
    QTest::newRow("unset") << QByteArray() << "/var/lib";
    QTest::newRow("empty") << QByteArray("") << "/var/lib";
    QTest::newRow("set") << QByteArray("/srv/program data") << "/srv/program data";
    // Every trailing separator goes, not just one.
    QTest::newRow("trailing separator") << QByteArray("/srv/pd//") << "/srv/pd";
#endif
}

void TestPlatform::commonAppData()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, folder);
    const QByteArray saved = qgetenv("PROGRAMDATA");
#ifndef Q_OS_WIN
    if (variable.isNull())
        qunsetenv("PROGRAMDATA");
    else
        qputenv("PROGRAMDATA", variable);
#endif
    QString path;
    const bool ok = m_pPlatform->commonAppDataFolder(path);
    // Written back before the checks, since a failing check returns at once and would leave this
    // row's value to the tests that follow.
    qputenv("PROGRAMDATA", saved);
    QVERIFY(ok);
    QCOMPARE(path, folder);
}

void TestPlatform::eventLog()
{
    quint32 error = 0;
    const PlatformHandle log = m_pPlatform->openEventLog(QStringLiteral("Application"), error);
#ifdef Q_OS_WIN
    QVERIFY2(log, qPrintable(QString::number(error)));
    // A new name, because Windows refuses to back up an event log into a file that already exists.
    const QString backup = m_Dir.filePath(QStringLiteral("application.evt"));
    const bool written = m_pPlatform->backupEventLog(log, backup, error);
    // Closed before the checks, so that a failing one does not leave the handle open.
    m_pPlatform->closeEventLog(log);
    if (underWine()) { // Wine claims a backup it never writes; the platform says so
        QVERIFY(!written);
        QCOMPARE(error, WinError::CallNotImplemented);
    } else {
        QVERIFY(written);
        QVERIFY(QFileInfo(backup).size() > 0);
    }
#else
    QVERIFY(!log);
    QCOMPARE(error, WinError::NotSupported);
#endif
}

// Renamed and then deleted halfway through, the file is read to its end through the open handle.
void TestPlatform::sharedFileReadAcrossRename()
{
    const QString path = m_Dir.filePath(QStringLiteral("rotating.log"));
    QByteArray data;
    for (int line = 0; line < 5000; ++line)
        data += "line " + QByteArray::number(line) + "\r\n";
    {
        // The inner block closes the writer, so all the data is in the file before the reader
        // opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(data), qint64(data.size()));
    }
    QFile file;
    QString reason;
    QVERIFY2(m_pPlatform->openSharedForReading(path, file, reason), qPrintable(reason));
    QCOMPARE(file.size(), qint64(data.size()));
    QByteArray read = file.read(data.size() / 2);
    const QString rotated = path + QStringLiteral(".1");
    // On Windows this works only if the reading handle was opened to share deletion as well;
    // otherwise both the rename and the removal would be refused.
    QVERIFY(QFile::rename(path, rotated));
    // A small read between rename and removal: the position has to carry on from the middle
    // without a gap or a repeat.
    read += file.read(100);
    QVERIFY(QFile::remove(rotated));
    read += file.readAll();
    QCOMPARE(read, data); // also no text-mode translation of line ends
    QVERIFY(file.atEnd());
    file.close();
    // Checked after closing, because Windows keeps the name of a deleted file until its last
    // handle is closed.
    QVERIFY(!QFile::exists(path) && !QFile::exists(rotated));
}

void TestPlatform::sharedFileMissing()
{
    QFile file;
    QString reason;
    QVERIFY(!m_pPlatform->openSharedForReading(m_Dir.filePath(QStringLiteral("missing.log")), file, reason));
    QVERIFY(!reason.isEmpty());
    // A refused open must not leave the caller with a half-opened file.
    QVERIFY(!file.isOpen());
}

// A QTextStream may hand over a character in two writes; it goes out whole, as a single write does.
void TestPlatform::consoleDeviceWritesWholeCharacters()
{
    const QString split = m_Dir.filePath(QStringLiteral("split.txt"));
    const QString whole = m_Dir.filePath(QStringLiteral("whole.txt"));
    // Binary mode keeps the C library from changing line ends, so the files hold exactly what was
    // written.
    std::FILE *splitFile = std::fopen(QFile::encodeName(split).constData(), "wb");
    std::FILE *wholeFile = std::fopen(QFile::encodeName(whole).constData(), "wb");
    QVERIFY(splitFile && wholeFile);
    {
        // The device lives in a block of its own, so it is gone before the FILE it writes to is
        // closed.
        ConsoleDevice device(splitFile);
        // The letter ü is C3 BC in UTF-8, and this write ends between the two bytes. It must still
        // count all 5 bytes as taken, or the stream would see a short write.
        QCOMPARE(device.write("C:\\J\xc3"), qint64(5));
        QCOMPARE(device.write("\xbcrgen"), qint64(5));
    }
    writeConsoleText(wholeFile, QStringLiteral("C:\\J\u00fcrgen"));
    std::fclose(splitFile);
    std::fclose(wholeFile);
    QFile splitRead(split);
    QFile wholeRead(whole);
    QVERIFY(splitRead.open(QIODevice::ReadOnly) && wholeRead.open(QIODevice::ReadOnly));
    const QByteArray bytes = wholeRead.readAll();
    QCOMPARE(splitRead.readAll(), bytes);
#ifdef Q_OS_WIN
    // The text has 9 characters; UTF-8 would need 10 bytes, as ü takes two.
    QCOMPARE(bytes.size(), 9); // a file gets a one-byte code page, not UTF-8
#else
    QCOMPARE(bytes, QStringLiteral("C:\\J\u00fcrgen").toLocal8Bit());
#endif
}

void TestPlatform::networkAdapters()
{
    const QVector<NetworkAdapter> adapters = m_pPlatform->networkAdapters();
    QVector<quint64> macs;
    for (const NetworkAdapter &adapter : adapters) {
        // An address of 0 means the adapter has no hardware address; such an adapter is listed
        // only for its IP addresses.
        QVERIFY2(adapter.m_Mac || !adapter.m_Addresses.isEmpty(), "an adapter with nothing to tell is left out");
        // A hardware address is 48 bits, so nothing may stand above them.
        QVERIFY(adapter.m_Mac <= Q_UINT64_C(0xFFFFFFFFFFFF));
        macs << adapter.m_Mac;
        for (const QString &address : adapter.m_Addresses) {
            QVERIFY2(looksLikeAddress(address), qPrintable(address));
            QVERIFY2(!address.startsWith(QLatin1String("127.")) && address != QLatin1String("::1"),
                     "loopback adapters are left out");
        }
    }
    // Without this folder hostMacs would return nothing, and the comparison below would pass
    // without having compared anything.
    if (underWine())
        QVERIFY2(QFileInfo::exists(sysfsNetFolder()), "Wine shows the host's root as drive Z:");
    // Compared in one direction: each interface that is up must be listed, while the list may hold
    // others, such as adapters that are down.
    const QVector<quint64> expected = hostMacs();
    for (quint64 mac : expected)
        QVERIFY2(macs.contains(mac), qPrintable(QString::number(mac, 16)));
    // The counts go to the log, so that a run with nothing to compare can be seen there.
    qInfo("%d adapters, %d of the host's interfaces are up", int(adapters.size()), int(expected.size()));
}

void TestPlatform::netbiosDomain()
{
    const QString domain = m_pPlatform->netbiosDomain();
#ifdef Q_OS_WIN
    // A NetBIOS name: at most 15 characters, none of them a separator. Wine's workstation
    // belongs to a workgroup.
    QVERIFY2(!domain.isEmpty() && domain.size() <= 15, qPrintable(domain));
    QVERIFY2(!domain.contains(QLatin1Char('\\')) && !domain.contains(QLatin1Char('.')), qPrintable(domain));
    if (underWine())
        qInfo("Wine's NetBIOS domain: %s", qPrintable(domain));
#else
    const QByteArray saved = qgetenv("USERDOMAIN");
    qputenv("USERDOMAIN", "CORP");
    // The variable is changed between the calls and each call must see the change, so the answer
    // may not be kept from the first one.
    QCOMPARE(m_pPlatform->netbiosDomain(), QStringLiteral("CORP"));
    qunsetenv("USERDOMAIN");
    QCOMPARE(m_pPlatform->netbiosDomain(), QString());
    // A null value means the variable was not set before, and it then stays unset.
    if (!saved.isNull())
        qputenv("USERDOMAIN", saved);
    Q_UNUSED(domain)
#endif
}

void TestPlatform::backgroundMode()
{
    bool begun = false;
    bool ended = false;
    quint32 beginError = 0;
    quint32 endError = 0;
    QStringList seen;
    onOwnThread([&] {
        ThreadPriority saved = 0;
#ifdef Q_OS_LINUX
        // Scheduling policy, I/O class and nice value are noted first, as all three have to be the
        // same again at the end.
        const int policy = sched_getscheduler(0);
        const int io = ioClass();
        // On Linux the nice value belongs to the thread, so it is asked for by thread id.
        const int nice = getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)));
#endif
        begun = m_pPlatform->beginBackgroundMode(saved, beginError);
        // After a refusal there is nothing to end; ended stays false and the error is judged on
        // the main thread.
        if (!begun)
            return;
#ifdef Q_OS_LINUX
        seen << QStringLiteral("policy %1 nice %2 io %3")
                    .arg(sched_getscheduler(0))
                    .arg(getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid))))
                    .arg(ioClass());
#else
        // A second begin on the same thread keeps the mode; its end leaves it to the first.
        ThreadPriority again = 0;
        quint32 error = 0;
        // Windows reports an error when a thread already in the mode begins it again; the platform
        // must turn that into success. A failure puts its error number in the text, where the
        // comparison shows it.
        seen << QStringLiteral("again %1").arg(m_pPlatform->beginBackgroundMode(again, error) ? 0 : int(error));
        seen << QStringLiteral("end again %1").arg(m_pPlatform->endBackgroundMode(again, error) ? 0 : int(error));
#endif
        // Takes the value saved by the first begin, the one that really changed the thread.
        ended = m_pPlatform->endBackgroundMode(saved, endError);
#ifdef Q_OS_LINUX
        seen << QStringLiteral("restored %1")
                    .arg(sched_getscheduler(0) == policy && ioClass() == io
                         && getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid))) == nice);
#endif
    });
#ifdef Q_OS_WIN
    if (!begun && underWine()) {
        // Wine may not know the mode; it must say why, as Windows would.
        QVERIFY(beginError != 0);
        QSKIP(qPrintable(QStringLiteral("Wine refused THREAD_MODE_BACKGROUND_BEGIN with error %1").arg(beginError)));
    }
#endif
    QVERIFY2(begun, qPrintable(QStringLiteral("error %1").arg(beginError)));
    QVERIFY2(ended, qPrintable(QStringLiteral("error %1").arg(endError)));
#ifdef Q_OS_LINUX
    // An ordinary thread at nice 13, which keeps a small share of a busy core, and the idle I/O class.
    QCOMPARE(seen, (QStringList{QStringLiteral("policy %1 nice 13 io 3").arg(SCHED_OTHER), QStringLiteral("restored 1")}));
#else
    QCOMPARE(seen, (QStringList{QStringLiteral("again 0"), QStringLiteral("end again 0")}));
#endif
}

void TestPlatform::backgroundModeRefusedWithoutWayBack()
{
#ifndef Q_OS_LINUX
    QSKIP("a Windows thread may always leave background mode");
#else
    // Without CAP_SYS_NICE a thread cannot come back from nice 13, and everything it did after
    // would crawl: the platform leaves it as it is and says so.
    bool dropped = false;
    // Starts as true, as policy starts at -1, so a thread that never ran its work cannot pass for
    // a proper refusal.
    bool begun = true;
    quint32 error = 0;
    int policy = -1;
    onOwnThread([&] {
        // Only this short-lived thread loses the capability; the later tests still have it on the
        // main thread.
        dropped = dropNiceCapability();
        ThreadPriority saved = 0;
        begun = m_pPlatform->beginBackgroundMode(saved, error);
        policy = sched_getscheduler(0);
    });
    rlimit limit = {};
    // Without the capability a thread may lower its nice value to 20 - rlim_cur. With a limit of
    // 20 or more it could get back to 0 by itself, and there would be no reason to refuse.
    if (!dropped || getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur >= 20)
        QSKIP("the test cannot take the way back from a raised nice value");
    QVERIFY(!begun);
    QCOMPARE(error, quint32(EPERM));
    // The refusal has to come before any change, so the thread still has the ordinary policy.
    QCOMPARE(policy, int(SCHED_OTHER));
#endif
}

// A thread that began lowered (as a pool thread started by a lowered one does) takes the normal
// priority as its own, once: outside background mode, through the system's own calls.
void TestPlatform::threadPriorityRestored()
{
    // The main thread, which no test lowers, supplies the value that counts as normal.
    ThreadPriority normal = 0;
    quint32 error = 0;
    QVERIFY2(m_pPlatform->threadPriority(normal, error), qPrintable(QString::number(error)));
    bool read = false;
    bool lowered = false;
    bool first = false;
    bool changed = false;
    // Starts as true because false is the expected answer: only a call that really writes it can
    // pass.
    bool again = true;
    bool restored = false;
    onOwnThread([&] {
        // Stands for the inherited low priority. Where this has no effect, lowered stays false and
        // the test is skipped.
        QThread::currentThread()->setPriority(QThread::IdlePriority);
        ThreadPriority now = 0;
        quint32 failed = 0;
        read = m_pPlatform->threadPriority(now, failed);
        lowered = read && now != normal;
        first = m_pPlatform->restoreThreadPriority(normal, changed, failed);
        // The priority is normal by now, so the second call must report that it changed nothing.
        m_pPlatform->restoreThreadPriority(normal, again, failed);
        restored = m_pPlatform->threadPriority(now, failed) && now == normal;
    });
    QVERIFY(read);
    if (!lowered)
        QSKIP("the thread could not be lowered");
    QVERIFY(first);
    QVERIFY(changed);
    QVERIFY(!again);
    QVERIFY(restored);
}

// The deflate workers are as many as the processors the process may run on. Its ctest twin runs
// it confined to one processor (taskset), also under Wine, and says so in OMBRION_EXPECTED_PROCESSORS.
void TestPlatform::processorCount()
{
    const int count = m_pPlatform->processorCount();
    const QByteArray expected = qgetenv("OMBRION_EXPECTED_PROCESSORS");
    // Without the variable only the range below is checked, as the right number depends on the
    // host.
    if (!expected.isEmpty())
        QCOMPARE(count, expected.toInt());
    // Zero would leave no worker at all, and more than Qt's own count would crowd the processors.
    QVERIFY2(count >= 1 && count <= std::max(1, QThread::idealThreadCount()), qPrintable(QString::number(count)));
}

// A folder that can be listed, one that is missing; a file opened for reading, and a folder in a
// file's place, which is refused with a reason, never read.
void TestPlatform::foldersAndFilesThatAreRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QSharedPointer<Platform> platform = createPlatform();
    QString reason;
    QVERIFY2(platform->folderListable(dir.path(), reason), qPrintable(reason));
    // A separator at the end must make no difference.
    QVERIFY(platform->folderListable(dir.path() + QStringLiteral("/"), reason));
    QVERIFY(!platform->folderListable(dir.filePath(QStringLiteral("missing")), reason));
    QVERIFY(!reason.isEmpty());
    QFile file;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    reason.clear();
    // On Unix a plain open for reading succeeds on a folder and only the read fails, so the
    // refusal has to come from the platform's own check.
    QVERIFY(!platform->openSharedForReading(dir.filePath(QStringLiteral("folder")), file, reason));
    QVERIFY(!reason.isEmpty());
    // The only entry is "folder", plain ASCII, which every file name encoding can decode.
    QVERIFY(platform->undecodableFileNames(dir.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
