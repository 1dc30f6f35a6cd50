#include "ConfigFiles.h"
#include "FakePlatform.h"
#include "PackageReader.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace
{
// Gives little-endian UTF-16 with its byte order mark: "A" becomes FF FE 41 00. It holds for ASCII
// input alone, as the high byte is simply zero. A caller that wants to search inside a text cuts
// the mark off with mid(2).
QByteArray utf16WithBom(const QByteArray &p_Ascii)
{
    QByteArray bytes("\xFF\xFE");
    for (const char c : p_Ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// The order is part of the expectations: allFilesPresent wants the entries in this order, and
// missingFiles wants the error lines in it. Relay.cfg must stay first, as allFilesPresent writes
// it separately and takes the others with mid(1).
const QStringList kConfigNames = {"Relay.cfg", "Portal.cfg", "Ombrion.cfg", "Logon.cfg", "Shield.cfg", "Viewer.cfg"};
} // namespace

// QtTest calls the private slots in the order declared here, with init and cleanup around each
// test and each data row. A slot whose name ends in _data is not a test: it fills the table for
// the slot of the same name without the ending. All tests share one object, so a member set by one
// stays set until init resets it.
class TestConfigFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void allFilesPresent();
    void missingFiles_data();
    void missingFiles();
    void directoryMissing();
    void folderQueryFails();
    void noSecretLeavesTheMachine();
    void logFolder();
    void logFolderGoesOnPastUnreadableFiles_data();
    void logFolderGoesOnPastUnreadableFiles();
    void errorLineOfANameWithALineBreak();
    void unterminatedSecretIsReported();
    void unreadableFilesAreReported_data();
    void unreadableFilesAreReported();
    void relayWithSecretIsMasked();
    void logsRepeatingASecretAreMasked();
    void secretsGoBeforeObfuscation();
    void logRecordInPackage_data();
    void logRecordInPackage();
    void errorRecordIsWrittenOnce();
    void collidingLogNamesAreNamed();

private:
    // Runs the step into a new package and reads the package back.
    Package runStep(bool *p_Result = nullptr, QSharedPointer<SecretScrubber> p_Scrubber = {});
    // Just forms the path. Nothing exists there until a test writes a file or makes the folder,
    // which is what lets directoryMissing run without it.
    QString configDir() const { return m_AppData + QStringLiteral("/Veltrane/Ombrion"); }

    // Owns everything a test writes, the package included; destroying it deletes the folder.
    QScopedPointer<QTemporaryDir> m_pDir;
    QString m_AppData; // with the host's separators, as the platform gives it
    QSharedPointer<FakePlatform> m_pPlatform;
    // Read by runStep, so a test has to change it before that call.
    LogLimits m_LogLimits;
    QSharedPointer<Obfuscator> m_pObfuscator;
};

void TestConfigFiles::init()
{
    m_pDir.reset(new QTemporaryDir);
    QVERIFY(m_pDir->isValid());
    // Only a name so far: the folder itself is not created here.
    m_AppData = m_pDir->filePath(QStringLiteral("ProgramData"));
    m_pPlatform.reset(new FakePlatform);
    // The step gets the path with the host's separators, and directoryMissing compares the error
    // line with them character by character.
    m_pPlatform->m_AppData = QDir::toNativeSeparators(m_AppData);
    m_LogLimits = LogLimits();
    m_pObfuscator.reset();
}

void TestConfigFiles::cleanup()
{
    m_pPlatform.reset();
    m_pDir.reset();
}

Package TestConfigFiles::runStep(bool *p_Result, QSharedPointer<SecretScrubber> p_Scrubber)
{
    // Each run uses the same path, so an earlier package is removed first and cannot be taken for
    // the result of this run.
    const QString path = m_pDir->filePath(QStringLiteral("package.zolv"));
    QFile::remove(path);
    {
        // The block ends the life of both objects before the package is read. They go in reverse
        // order: the error log first, while the archive it was given still exists, then the
        // archive. Moving readPackage into the block would read a file whose archive is still
        // open.
        ZipArchive archive(path, m_pPlatform);
        archive.setSecretScrubber(p_Scrubber);
        archive.setFolderLimits(m_LogLimits);
        if (m_pObfuscator)
            archive.setObfuscator(m_pObfuscator);
        ErrorLog errors(archive);
        const bool result = addProductConfigFiles(archive, *m_pPlatform, errors);
        if (p_Result)
            *p_Result = result;
        // As the collector does at the end of the run.
        if (p_Scrubber && !secretReplacementLines(*p_Scrubber).isEmpty())
            errors.addLines(secretReplacementLines(*p_Scrubber));
    }
    return readPackage(path);
}

void TestConfigFiles::allFilesPresent()
{
    const QByteArray relay("<relay>\r\n  <port>4711</port>\r\n\x01\x02"); // no secret: copied as it is
    writeFile(configDir() + QStringLiteral("/Relay.cfg"), relay);
    // These five use CRLF and have no line break at the end, so that a copy rewritten line by line
    // differs from its source.
    for (const QString &name : kConfigNames.mid(1))
        writeFile(configDir() + QLatin1Char('/') + name, "<config>\r\n  <name>" + name.toUtf8() + "</name>\r\n</config>");

    bool result = false;
    const Package package = runStep(&result);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QVERIFY(result);
    QList<QByteArray> expected;
    for (const QString &name : kConfigNames)
        expected << "ombrino\\" + name.toUtf8();
    // The full list is compared, so an additional error.txt would fail here too.
    QCOMPARE(package.names(), expected);
    // Relay.cfg has to come through byte for byte, with its CRLF and the two control bytes after
    // the last line.
    QCOMPARE(package.m_Entries.at(0).m_Data, relay);
    // Entry 2 is Ombrion.cfg. Its CRLF have become LF and the last line has gained a line break,
    // unlike the copy of Relay.cfg.
    QCOMPARE(package.m_Entries.at(2).m_Data, QByteArray("<config>\n  <name>Ombrion.cfg</name>\n</config>\n"));
}

void TestConfigFiles::missingFiles_data()
{
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<bool>("result");
    // The names in a row must follow the order of kConfigNames, because missingFiles builds the
    // expected lines from the row in its own order.
    QTest::newRow("Logon and Viewer") << QStringList{"Logon.cfg", "Viewer.cfg"} << true;
    QTest::newRow("Relay, Portal and Shield") << QStringList{"Relay.cfg", "Portal.cfg", "Shield.cfg"} << true;
    // The step reports failure only when none of the six is there; three out of six still count as
    // success.
    QTest::newRow("all six") << kConfigNames << false;
}

void TestConfigFiles::missingFiles()
{
    QFETCH(QStringList, missing);
    QFETCH(bool, result);
    // With all six missing no writeFile call would create the folder, and the step would report
    // the missing folder instead of the files.
    QVERIFY(QDir().mkpath(configDir()));
    for (const QString &name : kConfigNames) {
        if (!missing.contains(name))
            writeFile(configDir() + QLatin1Char('/') + name, "<x/>\n");
    }
    // Starts as the opposite of what is expected, so a result that is never stored fails the
    // comparison.
    bool stepResult = !result;
    const Package package = runStep(&stepResult);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(stepResult, result);

    // One more "ombrino\error.txt" for each missing file, each holding every line so far.
    const QList<QByteArray> errors = package.dataOf("ombrino\\error.txt");
    // With Logon.cfg and Viewer.cfg missing there are two entries of this name: the first holds
    // the Logon line, the second the Logon and the Viewer line. The last one is thus the complete
    // record, which is why other tests read last().
    QCOMPARE(errors.size(), missing.size());
    QByteArray lines;
    for (int i = 0; i < missing.size(); ++i) {
        const QByteArray label = missing.at(i) == QLatin1String("Relay.cfg")    ? "Relay config file "
                                 : missing.at(i) == QLatin1String("Portal.cfg") ? "Portal config file "
                                                                                : "Ombrion config file ";
        // File paths are expected cleaned, with forward slashes, while the line for a missing
        // folder keeps the host's separators.
        lines += label + QDir::cleanPath(configDir() + QLatin1Char('/') + missing.at(i)).toUtf8() + " does not exist!\n";
        QCOMPARE(errors.at(i), lines);
    }
    // Each of the six leaves one entry, either its copy or an error.txt: with two missing, 4
    // copies and 2 error records make 6.
    QCOMPARE(package.m_Entries.size(), kConfigNames.size());
}

void TestConfigFiles::directoryMissing()
{
    // Creates the application data folder and nothing below it, so the folder query succeeds and
    // the product's own folder is what is missing.
    QDir().mkpath(m_AppData);
    bool result = true;
    const Package package = runStep(&result);
    QVERIFY(!result);
    // Built with native separators and a trailing one, as the line is compared in full.
    const QString directory = m_pPlatform->m_AppData + QDir::separator() + QStringLiteral("Veltrane")
                              + QDir::separator() + QStringLiteral("Ombrion") + QDir::separator();
    // One line for the folder replaces the six lines for its files.
    QCOMPARE(package.names(), QList<QByteArray>{"ombrino\\error.txt"});
    QCOMPARE(package.m_Entries.at(0).m_Data,
             "Ombrion configuration directory " + directory.toUtf8() + " does not exist!\n");
}

void TestConfigFiles::folderQueryFails()
{
    // Both a configuration file and a log are in place, so a package with nothing but error.txt
    // shows that the step stops before either is packed.
    writeFile(configDir() + QStringLiteral("/Portal.cfg"), "x");
    writeFile(configDir() + QStringLiteral("/log/a.log"), "x");
    m_pPlatform->m_AppDataOk = false;
    bool result = true;
    const Package package = runStep(&result);
    QVERIFY(!result);
    QCOMPARE(package.names(), QList<QByteArray>{"ombrino\\error.txt"});
    // The two blanks after "for" belong to the expected text.
    QCOMPARE(package.m_Entries.at(0).m_Data, QByteArray("SHGetFolderPathW for  CSIDL_COMMON_APPDATA failed!\n"));
}

void TestConfigFiles::noSecretLeavesTheMachine()
{
    // Each secret is unique, so that a leak names its form.
    writeFile(configDir() + QStringLiteral("/Relay.cfg"), "<relay/>\n");
    // The element is masked by its content, whatever shape it has: with an attribute, with the
    // value on a line of its own, and with the start tag itself broken over two lines.
    writeFile(configDir() + QStringLiteral("/Portal.cfg"),
              "<portal>\r\n"
              "        <password>SECRET-portal-plain</password>\r\n"
              "  <password encrypted=\"false\">SECRET-portal-attr</password>\r\n"
              "  <password>\r\n    SECRET-portal-multi\r\n  </password>\r\n"
              "  <password\r\n    encrypted=\"no\">SECRET-portal-splittag</password>\r\n"
              "</portal>");
    // In UTF-16 a search for the plain tag name finds nothing, so the file has to be decoded
    // before its secrets can be masked.
    writeFile(configDir() + QStringLiteral("/Ombrion.cfg"),
              utf16WithBom("<c>\r\n  <sha256key>SECRET-ombrion-utf16</sha256key>\r\n"
                           "  <sha256key alg=\"x\">\r\nSECRET-ombrion-utf16-multi\r\n</sha256key>\r\n</c>\r\n"));
    // Two secret elements share one line here, so masking must not stop after the first. In the
    // self-closing forms the value sits in an attribute, once with the tag spread over several
    // lines.
    writeFile(configDir() + QStringLiteral("/Logon.cfg"),
              "<c>\n  <token>SECRET-logon-token</token><secretBase32>SECRET-logon-both</secretBase32>\n"
              "  <secretBase32>SECRET-logon-secret</secretBase32>\n"
              "  <token value=\"SECRET-logon-selfclosing\"/>\n"
              "  <secretBase32\n    value=\"SECRET-logon-selfclosing-multi\"\n  />\n</c>\n");
    // A byte order mark precedes the text, and the quoted attribute holds a ">" that must not be
    // taken for the end of the start tag; otherwise the value would be looked for in the wrong
    // place.
    writeFile(configDir() + QStringLiteral("/Shield.cfg"),
              "\xEF\xBB\xBF<c>\n<geoipToken>SECRET-shield-bom</geoipToken>\n"
              "<geoipToken type=\"a>b\">\nSECRET-shield-quoted\n</geoipToken>\n</c>\n");
    // Covers single quotes, a value that starts on the tag's line and goes on in the next, and an
    // element that begins on the line where an empty one ends.
    writeFile(configDir() + QStringLiteral("/Viewer.cfg"),
              "<c>\n  <token kind='jwt'>SECRET-viewer-attr\nSECRET-viewer-multi</token>\n"
              "  <token>\n\n</token><token>\nSECRET-viewer-second</token>\n</c>\n");

    const Package package = runStep();
    // Error records vary in number, so they are subtracted before the copies are counted.
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    // Six copies, and lines for the values too short or too common to look for elsewhere ("x").
    QCOMPARE(package.m_Entries.size() - package.dataOf("ombrino\\error.txt").size(), 6);
    const QList<QByteArray> errors = package.dataOf("ombrino\\error.txt");
    // value() gives an empty array if there is no error.txt at all; splitting that yields one
    // empty line, which passes.
    for (const QByteArray &line : errors.value(errors.size() - 1).split('\n'))
        QVERIFY2(line.isEmpty() || line.contains(" masked in its copy but not looked for in the other entries"), line.constData());
    for (const PackageEntry &entry : package.m_Entries) {
        QVERIFY2(!entry.m_Data.contains("SECRET"), entry.m_Data.constData());
        // The same word in UTF-16, without the mark, which stands only at the start of a file. The
        // plain search above would miss it because of the zero bytes in between.
        QVERIFY2(!entry.m_Data.contains(utf16WithBom("SECRET").mid(2)), entry.m_Name.constData());
    }
    // The rest of the files is there.
    QVERIFY(package.dataOf("ombrino\\Viewer.cfg").value(0).endsWith("</c>\n"));
    // Also shows that the UTF-16 source is packed as single-byte text: left in UTF-16, it would
    // end in a zero byte after the line feed.
    QVERIFY(package.dataOf("ombrino\\Ombrion.cfg").value(0).endsWith("</c>\n"));
}

void TestConfigFiles::logFolder()
{
    const QString logDir = configDir() + QStringLiteral("/log");
    writeFile(logDir + QStringLiteral("/server.log"), "server");
    // Suffixes match in any case, and the entry keeps the spelling of the file.
    writeFile(logDir + QStringLiteral("/ACCESS.LOG"), "access");
    writeFile(logDir + QStringLiteral("/trace.1.Txt"), "trace");
    // Left out because the name has no dot, and the next file because it lies in a subfolder,
    // which the step does not enter.
    writeFile(logDir + QStringLiteral("/nodot"), "skipped");
    writeFile(logDir + QStringLiteral("/archive/old.log"), "skipped");
#ifndef Q_OS_WIN
    writeFile(logDir + QStringLiteral("/.hidden.log"), "skipped");
    writeFile(m_pDir->filePath(QStringLiteral("shadow")), "root:x:0:0");
    // A link must not bring a file from outside the log folder into the package. The second link
    // points to a folder and has a dot in its name, so the name alone does not rule it out.
    QVERIFY(QFile::link(m_pDir->filePath(QStringLiteral("shadow")), logDir + QStringLiteral("/planted.log")));
    QVERIFY(QFile::link(m_pDir->path(), logDir + QStringLiteral("/planted.dir")));
    // A backslash is an ordinary character in names here but separates folders in entry names, so
    // each one has to become an underscore.
    writeFile(logDir + QStringLiteral("/evil\\..\\..\\x.log"), "unsafe name");
#endif
    writeFile(configDir() + QStringLiteral("/Portal.cfg"), "p\n");

    const Package package = runStep();
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QList<QByteArray> logs;
    int firstConfig = -1;
    for (int i = 0; i < package.m_Entries.size(); ++i) {
        const QByteArray &name = package.m_Entries.at(i).m_Name;
        if (name.startsWith("log\\")) {
            QVERIFY2(firstConfig < 0, "the log folder comes before the configuration files");
            logs << name;
        } else if (firstConfig < 0) {
            firstConfig = i;
        }
    }
    // The order in which a folder lists its files is not fixed, so both lists are sorted before
    // they are compared.
    std::sort(logs.begin(), logs.end());
    QList<QByteArray> expected{"log\\ACCESS.LOG", "log\\server.log", "log\\trace.1.Txt"};
#ifndef Q_OS_WIN
    expected << "log\\evil_.._.._x.log"; // no separator left: it cannot leave its folder
#endif
    std::sort(expected.begin(), expected.end());
    QCOMPARE(logs, expected);
    QCOMPARE(package.dataOf("log\\server.log"), QList<QByteArray>{"server"});
    // Looks at the data of every entry, so the link's target is found under whatever name it might
    // have been packed.
    for (const PackageEntry &entry : package.m_Entries)
        QVERIFY2(entry.m_Data != "root:x:0:0", entry.m_Name.constData());
}

void TestConfigFiles::logFolderGoesOnPastUnreadableFiles_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("deleted during the walk") << QStringLiteral("deleted");
    QTest::newRow("a folder in its place") << QStringLiteral("folder");
}

void TestConfigFiles::logFolderGoesOnPastUnreadableFiles()
{
    QFETCH(QString, fault);
    const QString logDir = configDir() + QStringLiteral("/log");
    // Each file holds its own name, because which two will be lost depends on the listing order
    // and is known only after the run.
    for (const char *name : {"a.log", "b.log", "c.log", "d.log"})
        writeFile(logDir + QLatin1Char('/') + QLatin1String(name), name);
    writeFile(configDir() + QStringLiteral("/Portal.cfg"), "p\n");
    // The second and third file listed go wrong between the listing and their copy.
    int listed = 0;
    QStringList lost;
    // The platform calls this for each listed file before the copy, which makes it the place to
    // break a file in between. It captures locals by reference yet stays in m_pPlatform until
    // cleanup, so nothing may call it after this function has returned.
    m_pPlatform->m_ReparseTag = [&](const QString &p_Path, quint32 &) {
        ++listed;
        if (listed == 2 || listed == 3) {
            lost << p_Path;
            QFile::remove(p_Path);
            if (fault == QLatin1String("folder"))
                QDir().mkdir(p_Path);
        }
        // False for every file, so the untouched ones are copied as ordinary files.
        return false;
    };
    const Package package = runStep();
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(lost.size(), 2);

    QList<QByteArray> logs;
    for (const PackageEntry &entry : package.m_Entries) {
        if (entry.m_Name.startsWith("log\\")) {
            logs << entry.m_Name;
            QCOMPARE("log\\" + entry.m_Data, entry.m_Name); // each file holds its own name
        }
    }
    QCOMPARE(logs.size(), 2);
    for (const QString &path : lost)
        QVERIFY(!logs.contains("log\\" + QFileInfo(path).fileName().toUtf8()));

    // One line for each file left out, stored together, then the step goes on with the
    // configuration files: one more entry for each of the five missing.
    const QList<QByteArray> errors = package.dataOf("ombrino\\error.txt");
    QCOMPARE(errors.size(), 1 + 5);
    // The last record has the two log lines first, then those of the five missing files, beginning
    // with Relay.cfg.
    const QList<QByteArray> lines = errors.last().split('\n');
    for (int i = 0; i < 2; ++i) {
        const QByteArray prefix = "Ombrion log file " + QDir::fromNativeSeparators(lost.at(i)).toUtf8() + " could not be read: ";
        QVERIFY2(lines.at(i).startsWith(prefix), lines.at(i).constData());
        QVERIFY2(lines.at(i).size() > prefix.size(), "the system's reason follows");
    }
    QVERIFY(lines.at(2).startsWith("Relay config file "));
    QVERIFY(package.names().contains("ombrino\\Portal.cfg"));
}

void TestConfigFiles::errorLineOfANameWithALineBreak()
{
    // A file's name may hold line breaks: its line in error.txt must not read as two problems,
    // and the summary, which lists these lines, must find it as it stands there.
    const QString path = m_pDir->filePath(QStringLiteral("package.zolv"));
    {
        ZipArchive archive(path, m_pPlatform);
        ErrorLog errors(archive);
        // addLine and addNote both write to error.txt, but failures() returns only the former and
        // notes() only the latter.
        errors.addLine(QStringLiteral("Ombrion log file /var/log/two\nlines.log could not be read: Permission denied"));
        // The run of three characters, CR LF LF, must become a single blank, not three.
        errors.addNote(QStringLiteral("Ombrion log file /var/log/three\r\n\nlines.log was left out: binary"));
        QCOMPARE(errors.failures(),
                 QStringList{QStringLiteral("Ombrion log file /var/log/two lines.log could not be read: Permission denied")});
        QCOMPARE(errors.notes(), QStringList{QStringLiteral("Ombrion log file /var/log/three lines.log was left out: binary")});
    }
    const Package package = readPackage(path);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    // The last record holds both texts in the order they were added, whichever kind they are.
    QCOMPARE(package.dataOf("ombrino\\error.txt").last(),
             QByteArray("Ombrion log file /var/log/two lines.log could not be read: Permission denied\n"
                        "Ombrion log file /var/log/three lines.log was left out: binary\n"));
}

void TestConfigFiles::unterminatedSecretIsReported()
{
    // The end tag is missing, so the value has no known end. In the next file even the start tag
    // is never closed.
    writeFile(configDir() + QStringLiteral("/Portal.cfg"), "<portal>\n  <password>\n    SECRET\n</portal>\n");
    writeFile(configDir() + QStringLiteral("/Shield.cfg"), "<shield>\n  <geoipToken type=\"a\"\n  SECRET\n");
    // A well-formed element for comparison: it must not get a line about a missing end.
    writeFile(configDir() + QStringLiteral("/Logon.cfg"), "<logon>\n  <token>x</token>\n</logon>\n");
    const Package package = runStep();
    // The element is closed in the copy and filled with 32 X, although the value has six letters;
    // the mask does not follow its length.
    QCOMPARE(package.dataOf("ombrino\\Portal.cfg"),
             QList<QByteArray>{"<portal>\n<password>" + QByteArray(32, 'X') + "</password>\n</portal>\n"});
    const QByteArray errors = package.dataOf("ombrino\\error.txt").last();
    const QByteArray directory = QDir::cleanPath(configDir()).toUtf8();
    QVERIFY2(errors.contains("Portal config file " + directory + "/Portal.cfg has a <password> element that does not end; "
                             "the lines after its start were left out!\n"), errors.constData());
    QVERIFY2(errors.contains("Ombrion config file " + directory + "/Shield.cfg has a <geoipToken> element"), errors.constData());
    QVERIFY(!errors.contains("Logon.cfg has a <"));
    for (const PackageEntry &entry : package.m_Entries)
        QVERIFY(!entry.m_Data.contains("SECRET"));
}

void TestConfigFiles::unreadableFilesAreReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder in its place") << QStringLiteral("folder");
#ifndef Q_OS_WIN
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here.
    // The kind of file therefore has to be checked before it is read, or the run would hang.
    QTest::newRow("a pipe in its place") << QStringLiteral("fifo");
#endif
}

// A file that cannot be read gets a line, never a silent empty copy; the others go in as ever.
void TestConfigFiles::unreadableFilesAreReported()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(configDir()));
    for (const QString &name : {QStringLiteral("Relay.cfg"), QStringLiteral("Portal.cfg")}) {
        const QString path = configDir() + QLatin1Char('/') + name;
#ifndef Q_OS_WIN
        if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            continue;
        }
#endif
        QVERIFY(QDir().mkdir(path));
    }
    writeFile(configDir() + QStringLiteral("/Logon.cfg"), "<logon>\n  <token>tok-0123456789</token>\n</logon>\n");
    const Package package = runStep();
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    // The two files differ: an unreadable Relay.cfg leaves no entry, an unreadable Portal.cfg
    // leaves an empty one. Both get their line in error.txt.
    QVERIFY(!package.names().contains("ombrino\\Relay.cfg"));
    QCOMPARE(package.dataOf("ombrino\\Portal.cfg"), QList<QByteArray>{QByteArray()});
    // The whole line is rewritten, with an indentation of four blanks instead of two and a mask
    // shorter than the 14 characters of the value.
    QCOMPARE(package.dataOf("ombrino\\Logon.cfg"), QList<QByteArray>{"<logon>\n    <token>XXXXXXXXX</token>\n</logon>\n"});
    const QByteArray directory = QDir::cleanPath(configDir()).toUtf8();
    const QList<QByteArray> lines = package.dataOf("ombrino\\error.txt").last().split('\n');
    // Relay.cfg and Portal.cfg come first in the fixed order, so their lines precede those of the
    // three missing files.
    QCOMPARE(lines.at(0), "Relay config file " + directory + "/Relay.cfg could not be read: it is not a regular file");
    QCOMPARE(lines.at(1), "Portal config file " + directory + "/Portal.cfg could not be read: it is not a regular file");
}

void TestConfigFiles::relayWithSecretIsMasked()
{
    writeFile(configDir() + QStringLiteral("/Relay.cfg"),
              "<relay>\r\n  <upstream user=\"r\" password=\"SECRET-relay\"/>\r\n  <port>4711</port>\r\n</relay>\r\n");
    const Package package = runStep();
    // With a secret in it, Relay.cfg is no longer copied byte for byte: CRLF becomes LF, unlike in
    // allFilesPresent.
    QCOMPARE(package.dataOf("ombrino\\Relay.cfg"),
             QList<QByteArray>{"<relay>\n  <upstream user=\"r\" password=\"XXXXXXXXXXXXXXXX\"/>\n  <port>4711</port>\n</relay>\n"});
}

void TestConfigFiles::logsRepeatingASecretAreMasked()
{
    const QByteArray token = "tok-0123456789";
    writeFile(configDir() + QStringLiteral("/Logon.cfg"), "<logon>\n  <token>" + token + "</token>\n</logon>\n");
    // Here the secret is known by the key attribute, not by the element's name, and stands in the
    // value attribute beside it.
    writeFile(configDir() + QStringLiteral("/Relay.cfg"), "<relay><add key='Password' value='relay-pw-42'/></relay>\n");
    const QString logDir = configDir() + QStringLiteral("/log");
    writeFile(logDir + QStringLiteral("/server.log"), "10:00 logon with " + token + " ok\r\n10:01 relay-pw-42\r\n");
    QByteArray wide("\xFF\xFE");
    for (const char c : QByteArray("token=") + token + "\r\n") {
        wide += c;
        wide += '\0';
    }
    writeFile(logDir + QStringLiteral("/wide.log"), wide);
    // Across the blocks the package reads a file in.
    QByteArray large(256 * 1024 - 5, 'a');
    large += token + QByteArray(1000, 'b') + token;
    writeFile(logDir + QStringLiteral("/large.log"), large);
    writeFile(logDir + QStringLiteral("/clean.log"), "nothing here\n");

    // Handed over empty. The logs are packed ahead of the configuration files, so the step has to
    // collect the values from those files before it packs the first log.
    QSharedPointer<SecretScrubber> scrubber(new SecretScrubber);
    const Package package = runStep(nullptr, scrubber);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    // In logs the mask is as long as the value, so the text around it keeps its position; in
    // UTF-16 each X takes two bytes.
    const QByteArray masked(token.size(), 'X');
    QCOMPARE(package.dataOf("log\\server.log"),
             QList<QByteArray>{"10:00 logon with " + masked + " ok\r\n10:01 XXXXXXXXXXX\r\n"});
    QByteArray wideMasked("\xFF\xFE");
    for (const char c : QByteArray("token=") + masked + "\r\n") {
        wideMasked += c;
        wideMasked += '\0';
    }
    QCOMPARE(package.dataOf("log\\wide.log"), QList<QByteArray>{wideMasked});
    QByteArray largeMasked(256 * 1024 - 5, 'a');
    largeMasked += masked + QByteArray(1000, 'b') + masked;
    QCOMPARE(package.dataOf("log\\large.log"), QList<QByteArray>{largeMasked});
    QCOMPARE(package.dataOf("log\\clean.log"), QList<QByteArray>{"nothing here\n"});
    for (const PackageEntry &entry : package.m_Entries)
        QVERIFY2(!entry.m_Data.contains(token) && !entry.m_Data.contains("relay-pw-42"), entry.m_Name.constData());

    // Counted by entry, never naming the value.
    const QByteArray errors = package.dataOf("ombrino\\error.txt").last();
    QVERIFY2(!errors.contains(token), errors.constData());
    // The count adds up different values: server.log holds the token once and the Relay password
    // once, which makes 2.
    for (const char *line : {"found in log\\server.log were replaced by X: 2\n", "found in log\\wide.log were replaced by X: 1\n",
                             "found in log\\large.log were replaced by X: 2\n"})
        QVERIFY2(errors.contains(QByteArray("Secret values of the configuration files ") + line), errors.constData());
    // A log in which nothing was replaced gets no line.
    QVERIFY(!errors.contains("clean.log"));
}

void TestConfigFiles::secretsGoBeforeObfuscation()
{
    const QString logDir = configDir() + QStringLiteral("/log");
    writeFile(logDir + QStringLiteral("/server.log"), "srv07 used tok-0123456789\n");
    const QString path = m_pDir->filePath(QStringLiteral("obfuscated.zolv"));
    {
        ZipArchive archive(path, m_pPlatform);
        ObfuscationNames names;
        names.m_HostNames = QStringList{QStringLiteral("srv07")};
        archive.setObfuscator(QSharedPointer<Obfuscator>(new Obfuscator(names)));
        QSharedPointer<SecretScrubber> scrubber(new SecretScrubber);
        scrubber->addValues({QStringLiteral("tok-0123456789")});
        archive.setSecretScrubber(scrubber);
        // Text from memory and files from a folder enter the archive by different calls, and both
        // must have the host name and the secret replaced.
        archive.addText("report: srv07 tok-0123456789\n", QStringLiteral("info\\report.txt"));
        archive.addFolder(logDir, QStringLiteral("log\\"), QStringLiteral("*.*"), QDirIterator::NoIteratorFlags);
    }
    const Package package = readPackage(path);
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    QCOMPARE(package.dataOf("info\\report.txt"), QList<QByteArray>{"report: host0 XXXXXXXXXXXXXX\n"});
    QCOMPARE(package.dataOf("log\\server.log"), QList<QByteArray>{"host0 used XXXXXXXXXXXXXX\n"});
}

void TestConfigFiles::logRecordInPackage_data()
{
    QTest::addColumn<bool>("obfuscate");
    QTest::newRow("plain") << false;
    QTest::newRow("obfuscated") << true;
}

// Support sees at once which logs are missing or incomplete, under the names the entries have.
void TestConfigFiles::logRecordInPackage()
{
    QFETCH(bool, obfuscate);
    const QString logDir = configDir() + QStringLiteral("/log");
    const QDateTime now = QDateTime::currentDateTime();
    // Against the limit of seven days set below, the first two times are recent enough and the
    // third is too old.
    const QDateTime recent = now.addSecs(-3600);
    const QDateTime older = now.addDays(-2);
    const QDateTime old = now.addDays(-30);
    writeFile(logDir + QStringLiteral("/srv7.corp.example.log"), "line one\nline two\nline three\n");
    writeFile(logDir + QStringLiteral("/relay.log"), QByteArray(30, 'r') + '\n');
    writeFile(logDir + QStringLiteral("/ancient.log"), "ancient\n");
    for (const auto &file : {qMakePair(QStringLiteral("srv7.corp.example.log"), older),
                             qMakePair(QStringLiteral("relay.log"), recent),
                             qMakePair(QStringLiteral("ancient.log"), old)}) {
        // The times are set after all writing, since a write would renew them. ReadWrite keeps the
        // content, whereas WriteOnly alone would truncate the file.
        QFile handle(logDir + QLatin1Char('/') + file.first);
        QVERIFY(handle.open(QIODevice::ReadWrite));
        QVERIFY(handle.setFileTime(file.second, QFileDevice::FileModificationTime));
    }
    writeFile(configDir() + QStringLiteral("/Portal.cfg"), "p\n");
    m_LogLimits.m_Since = now.addDays(-7);
    // The newest file takes its share first: relay.log uses 31 of the 46 bytes. The last 15 bytes
    // of the other are "two", a line break and "line three" with its own; the broken first line is
    // dropped, so 11 bytes are packed.
    m_LogLimits.m_MaxBytes = 31 + 15; // relay.log whole, then 15 of the 29 bytes of the other
    if (obfuscate) {
        ObfuscationNames names;
        // The host is given in upper case while the file name has it in lower case, so the match
        // must ignore case.
        names.m_HostNames = QStringList{QStringLiteral("SRV7"), QStringLiteral("srv7.corp.example")};
        names.m_DnsDomain = QStringLiteral("corp.example");
        m_pObfuscator.reset(new Obfuscator(names));
    }

    const Package package = runStep();
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    const QList<QByteArray> records = package.dataOf("ombrino\\logs-left-out.txt");
    QCOMPARE(records.size(), 1);
    const QList<QByteArray> lines = records.first().split('\n');
    // A heading, a row each for the cut and the old file, and the empty piece after the last line
    // break. relay.log went in whole and has no row.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.at(0).startsWith("Log files left out or cut by --logs-since "), lines.at(0).constData());
    QVERIFY(lines.at(0).contains(" --logs-max-size 46 bytes "));

    // The tail: its entry keeps the file's own name, and the record names it so.
    const QByteArray tailName = obfuscate ? "log\\host0.obfuscated.invalid.log" : "log\\srv7.corp.example.log";
    QCOMPARE(package.dataOf(tailName), QList<QByteArray>{"line three\n"});
    QCOMPARE(package.dataOf("log\\relay.log"), QList<QByteArray>{QByteArray(30, 'r') + '\n'});
    QVERIFY(package.dataOf("log\\ancient.log").isEmpty());
    const QList<QByteArray> tailFields = lines.at(1).split('\t');
    QCOMPARE(tailFields.size(), 4);
    QCOMPARE(tailFields.at(0), tailName);
    // The size on disk, not the 11 bytes packed.
    QCOMPARE(tailFields.at(1), QByteArray("29 bytes"));
    // The ISO text carries whole seconds, so a difference of one second is allowed.
    QVERIFY(qAbs(QDateTime::fromString(QString::fromUtf8(tailFields.at(2)), Qt::ISODate).secsTo(older)) <= 1);
    QCOMPARE(tailFields.at(3), QByteArray("cut: only its last 11 bytes packed"));
    QCOMPARE(lines.at(2).split('\t').value(0), QByteArray("log\\ancient.log"));
    QVERIFY(lines.at(2).endsWith("\tleft out: older than --logs-since"));
    QCOMPARE(lines.at(3), QByteArray());
    for (const PackageEntry &entry : package.m_Entries)
        QVERIFY2(!obfuscate || !entry.m_Data.toLower().contains("srv7"), entry.m_Name.constData());
}

// Thousands of small binary traces left out with --obfuscate: one "ombrino\\error.txt" with a
// line each, not the text so far again with every line.
void TestConfigFiles::errorRecordIsWrittenOnce()
{
    const QString logDir = configDir() + QStringLiteral("/log");
    constexpr int kTraces = 3000;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end: 4 bytes and 12 letters and blanks make 16.
    for (int i = 0; i < kTraces; ++i)
        writeFile(logDir + QStringLiteral("/trace%1.etl").arg(i), QByteArray("\0\1\2\3binary trace", 16));
    for (const QString &name : kConfigNames)
        writeFile(configDir() + QLatin1Char('/') + name, "<x/>\n");
    m_pObfuscator.reset(new Obfuscator(ObfuscationNames()));
    const Package package = runStep();
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    const QList<QByteArray> errors = package.dataOf("ombrino\\error.txt");
    // In missingFiles each line brings another entry; here 3000 lines must end up in one.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().count('\n'), kTraces);
    QVERIFY(errors.first().size() < kTraces * 200);
    // Six copies and the one error record; no trace was packed.
    QCOMPARE(package.m_Entries.size(), kConfigNames.size() + 1);
}

// Two logs that come to one entry name: error.txt says which file went in under which name.
void TestConfigFiles::collidingLogNamesAreNamed()
{
#ifdef Q_OS_WIN
    QSKIP("Windows file names hold no backslash");
#else
    const QString logDir = configDir() + QStringLiteral("/log");
    // The backslash turns into an underscore, which gives the name that the next file already has.
    writeFile(logDir + QStringLiteral("/a\\b.log"), "backslash");
    writeFile(logDir + QStringLiteral("/a_b.log"), "underscore");
    writeFile(configDir() + QStringLiteral("/Portal.cfg"), "p\n");
    const Package package = runStep();
    QVERIFY2(package.m_Valid, qPrintable(package.m_Error));
    // The number goes before the suffix, and the file that needed no change keeps its plain name.
    QCOMPARE(package.dataOf("log\\a_b (2).log"), QList<QByteArray>{"backslash"});
    const QByteArray errors = package.dataOf("ombrino\\error.txt").value(0);
    // The line gives the file's real name, with its backslash, so the two can be told apart on
    // disk.
    const QByteArray line = "Ombrion log file " + QDir::fromNativeSeparators(logDir).toUtf8()
                            + "/a\\b.log was packed as log\\a_b (2).log: its name is another file's in the package.\n";
    QVERIFY2(errors.startsWith(line), errors.constData());
#endif
}

// Runs with a QCoreApplication, so no display is needed. The include after it brings in the moc
// output, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestConfigFiles)
#include "tst_configfiles.moc"
