#include "Run.h"

#include "AppSetup.h"
#include "Console.h"
#include "PackageLock.h"
#include "ProgressDlg.h"
#include "ScratchFolder.h"
#include "SystemInfoWin.h"
#include "WorkerThread.h"
#include "ZipArchive.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QSharedPointer>
#include <QSysInfo>
#include <QTextStream>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// Keeps other runs out of the package's folder, then clears what killed runs left behind there
// and in the temporary folder. False with the reason when the folder is taken or not writable.
bool takeFolder(PackageLock &p_Lock, const QString &p_Folder, QString &p_Reason)
{
    const QFileInfo folder(p_Folder);
    if (folder.exists() && !folder.isDir()) {
        p_Reason = QStringLiteral("%1 is a file, not a folder.").arg(QDir::toNativeSeparators(p_Folder));
        return false;
    }
    if (!p_Lock.lock(p_Reason))
        return false;
    p_Lock.removeLeftovers();
    ScratchFolder::removeAbandoned();
    return true;
}

// The package as the command line asks for it: its deflate workers and its priority.
QSharedPointer<ZipArchive> createArchive(const QString &p_PackagePath, const CommandLine &p_CommandLine)
{
    QSharedPointer<ZipArchive> archive(new ZipArchive(p_PackagePath, createPlatform(), p_CommandLine.m_Threads));
    archive->setRunComment(true);
    archive->setBackgroundPriority(p_CommandLine.m_Background);
    archive->setFolderLimits(p_CommandLine.m_LogLimits);
    return archive;
}

// The tool, its build and the arguments as given, for the package's summary.
RunDescription runDescription(const QStringList &p_Arguments)
{
    RunDescription description;
    description.m_Tool = QStringLiteral("ombrion-support ") + QStringLiteral(OMBRION_VERSION);
    description.m_Build = QStringLiteral(OMBRION_BUILD ", Qt %1, %2").arg(QLatin1String(qVersion()), QSysInfo::buildAbi());
    for (const QString &argument : p_Arguments.mid(1))
        description.m_Options << (argument.contains(QLatin1Char(' ')) ? QLatin1Char('"') + argument + QLatin1Char('"')
                                                                      : argument);
    return description;
}

// The collector of this run, with what the summary tells about the program.
QSharedPointer<SystemInfo> createCollector(const QSharedPointer<ZipArchive> &p_Archive, const CommandLine &p_CommandLine,
                                           const QStringList &p_Arguments)
{
    QSharedPointer<SystemInfo> systemInfo = createSystemInfo(
        p_Archive, p_CommandLine.m_Obfuscate, p_CommandLine.m_ObfuscationWords, p_CommandLine.m_ObfuscationDomains);
    systemInfo->setRunDescription(runDescription(p_Arguments));
    return systemInfo;
}
// While QApplication is made: a display that is named but cannot be reached (a closed session, a
// stale DISPLAY) makes Qt end the process with a fatal message about its plugins; the run ends
// instead as one without a display does. Other messages go out as Qt writes them.
void windowSystemMessage(QtMsgType p_Type, const QMessageLogContext &p_Context, const QString &p_Message)
{
    const QByteArray line = qFormatLogMessage(p_Type, p_Context, p_Message).toLocal8Bit() + '\n';
    if (p_Type != QtFatalMsg) {
        std::fputs(line.constData(), stderr);
        return;
    }
    QStringList named;
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            named << QLatin1String(variable) + QLatin1Char('=') + qEnvironmentVariable(variable);
    }
    const QString reason = named.isEmpty() ? QStringLiteral("Qt's platform plugin could not be started")
                                           : QStringLiteral("the display %1 cannot be opened").arg(named.join(QLatin1String(", ")));
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QByteArray text = (program.isEmpty() ? QStringLiteral("ombrion-support") : program).toLocal8Bit()
                            + " cannot show its window here; use --yes (" + reason.toLocal8Bit() + ")\n";
    std::fputs(text.constData(), stderr);
    std::fflush(stderr);
    // Inside Qt's constructor, before consent: nothing was touched that needs tidying.
    std::_Exit(kExitNotWritten);
}
} // namespace

int runWithWindow(int &p_Argc, char **p_Argv, const CommandLine &p_CommandLine)
{
    // Without a display Qt would end the process with a message about its plugins; on a desktop
    // nobody sees, the consent question would wait for ever.
    const QString unavailable = windowUnavailable(displayFacts(commandLineArguments(p_Argc, p_Argv)));
    if (!unavailable.isEmpty()) {
        attachParentConsole();
        ConsoleDevice errDevice(stderr);
        QTextStream err(&errDevice);
        err.setCodec("UTF-8");
        err << QFileInfo(QString::fromLocal8Bit(p_Argv[0])).completeBaseName()
            << " cannot show its window here; use --yes (" << unavailable << ')' << Qt::endl;
        return kExitNotWritten;
    }
    qInstallMessageHandler(windowSystemMessage);
    QApplication app(p_Argc, p_Argv);
    qInstallMessageHandler(nullptr);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ombrion.png")));

    QTranslator translator;
    const QLocale locale;
    setupTranslation(translator, locale);

    const QString fileName = packageFileName();
    const QString chosenFolder =
        p_CommandLine.m_OutputFolder.isEmpty() ? QString() : QDir(p_CommandLine.m_OutputFolder).absolutePath();
    const QString folder = packageFolderPath(p_CommandLine.m_OutputFolder);
    const QString packagePath = QDir(folder).filePath(fileName);
    PackageInfo package;
    package.m_Path = packagePath;
    package.m_OnDesktop = chosenFolder.isEmpty();

    // Nothing in the user's folders is touched before consent: the folder is made, taken and
    // cleared only then, and a folder that cannot take the package is named before the progress
    // window opens.
    if (!askConsent(chosenFolder))
        return kExitWritten;
    packageFolder(p_CommandLine.m_OutputFolder);
    // Released once the package is in place, so that a run started while the final question
    // waits for its answer is not told that this one is still writing.
    std::unique_ptr<PackageLock> lock(new PackageLock(packagePath));
    QString problem;
    if (!takeFolder(*lock, folder, problem)) {
        showPackageFailure(package, problem);
        return kExitNotWritten;
    }
    QSharedPointer<ZipArchive> archive = createArchive(packagePath, p_CommandLine);
    if (!archive->errorString().isEmpty()) {
        showPackageFailure(package, archive->errorString());
        return kExitNotWritten;
    }

    // Declared in this order so that they go in reverse: the thread, the collector, the window,
    // the archive (complete since the end of the collection), then the folder's lock, unless the
    // end of the collection released it.
    ProgressDlg window(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    QSharedPointer<SystemInfo> systemInfo =
        createCollector(archive, p_CommandLine, commandLineArguments(p_Argc, p_Argv));

    // Before the window's done(): the collector closed the package before its last signal.
    QObject::connect(systemInfo.data(), &SystemInfo::sigDone, &window, [&lock] { lock.reset(); });
    QObject::connect(systemInfo.data(), &SystemInfo::sigSetProgress, &window, &ProgressDlg::setProgress,
                     Qt::AutoConnection);
    QObject::connect(systemInfo.data(), &SystemInfo::sigWriteText, &window, &ProgressDlg::writeText,
                     Qt::AutoConnection);
    QObject::connect(systemInfo.data(), &SystemInfo::sigDone, &window, &ProgressDlg::done, Qt::AutoConnection);
    if (p_CommandLine.m_Obfuscate)
        package.m_MapPath = obfuscationMapPath(packagePath);
    package.m_Problem = [weakArchive = archive.toWeakRef()] {
        const QSharedPointer<ZipArchive> current = weakArchive.toStrongRef();
        return current ? current->errorString() : QString();
    };
    package.m_MapProblem = [weakArchive = archive.toWeakRef()] {
        const QSharedPointer<ZipArchive> current = weakArchive.toStrongRef();
        return current ? current->mapErrorString() : QString();
    };
    package.m_Facts = [weakCollector = systemInfo.toWeakRef()] {
        const QSharedPointer<SystemInfo> current = weakCollector.toStrongRef();
        return current ? current->facts() : RunFacts();
    };
    window.setPackage(package);

    WorkerThread thread(systemInfo);
    window.show();
    thread.start(QThread::InheritPriority);

    int exitCode = QApplication::exec();
    if (exitCode == 0 && !(archive->errorString().isEmpty() && archive->mapErrorString().isEmpty()))
        exitCode = kExitNotWritten;
    return exitCode;
}

int runWithoutWindow(int &p_Argc, char **p_Argv, const CommandLine &p_CommandLine)
{
    QCoreApplication app(p_Argc, p_Argv);
    attachParentConsole();
    // The streams hand whole characters to the devices, which write them as the console or the
    // shell reading a redirected output decodes them.
    ConsoleDevice outDevice(stdout);
    ConsoleDevice errDevice(stderr);
    QTextStream out(&outDevice);
    QTextStream err(&errDevice);
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");

    if (!p_CommandLine.m_Error.isEmpty()) {
        err << QCoreApplication::applicationName() << ": " << p_CommandLine.m_Error
            << " (--help lists the options)" << Qt::endl;
        return kExitBadArguments;
    }
    if (p_CommandLine.m_Help) {
        out << commandLineHelp() << Qt::flush;
        return kExitWritten;
    }
    if (p_CommandLine.m_Version) {
        out << QCoreApplication::applicationName() << ' ' << QStringLiteral(OMBRION_VERSION) << Qt::endl;
        return kExitWritten;
    }

    const QString folder = packageFolder(p_CommandLine.m_OutputFolder);
    const QString packagePath = QDir(folder).filePath(packageFileName());
    const QString shownPath = QDir::toNativeSeparators(packagePath);
    const auto notWritten = [&out, &shownPath](const QString &p_Reason) {
        out << "The ZOLV file could not be written to " << shownPath << ": " << p_Reason << Qt::endl;
        return kExitNotWritten;
    };
    // Known before the first step: a folder taken by another run or not writable.
    PackageLock lock(packagePath);
    QString problem;
    if (!takeFolder(lock, folder, problem))
        return notWritten(problem);
    QSharedPointer<ZipArchive> archive = createArchive(packagePath, p_CommandLine);
    if (!archive->errorString().isEmpty())
        return notWritten(archive->errorString());
    QSharedPointer<SystemInfo> systemInfo =
        createCollector(archive, p_CommandLine, commandLineArguments(p_Argc, p_Argv));
    // The collector runs on this thread, so every line is written as it comes.
    QObject::connect(systemInfo.data(), &SystemInfo::sigWriteText, systemInfo.data(),
                     [&out](const QString &p_Text) { out << p_Text << Qt::endl; }, Qt::DirectConnection);
    systemInfo->collect();

    if (!archive->errorString().isEmpty())
        return notWritten(archive->errorString());
    out << "The ZOLV file was written to " << shownPath;
    if (!archive->mapErrorString().isEmpty()) {
        out << ", but without a map: " << archive->mapErrorString() << Qt::endl;
        return kExitNotWritten;
    }
    out << lastLineSummary(systemInfo->facts());
    if (p_CommandLine.m_Obfuscate)
        out << "; the map of its obfuscated names is " << QDir::toNativeSeparators(obfuscationMapPath(packagePath));
    out << Qt::endl;
    return kExitWritten;
}
