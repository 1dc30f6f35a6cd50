/*
 * Drives the progress window and the texts around it without a user. The tests build a
 * ProgressDlg, feed it progress, text and a PackageInfo, and call done(), which asks its final
 * question in a modal box; answerNextBox() has to be armed before that call, because it reads and
 * clicks the box from inside the box's own event loop. Links meant for the browser land in one
 * UrlCatcher shared by the whole test object, so tests that count them empty it first. The longer
 * wordings are checked on packageDoneText() and packageFailureText() directly, and
 * setupTranslation() by the messages it logs.
 */
#include "AppSetup.h"
#include "ProgressDlg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace
{
// Qt::CustomizeWindowHint turns off the default title bar hints, so only what is named here is
// set; formAsBuilt() checks that no close, minimize, maximize or system menu hint comes back.
const Qt::WindowFlags kMainFlags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;

// What the next modal message box showed, answered with p_Button.
struct BoxSeen
{
    QString m_Title;
    QString m_Text;
    QMessageBox::Icon m_Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons m_Buttons;
    // Stays NoButton when the box has no default button.
    QMessageBox::StandardButton m_Default = QMessageBox::NoButton;
};

// Polls by a zero timer: each shot looks for the active modal widget and, if it is no message box
// yet, arms the next shot. The shots run only while an event loop runs, which is the one the box
// itself starts, so the caller arms this first and then makes the call that blocks.
void answerNextBox(BoxSeen &p_Seen, QMessageBox::StandardButton p_Button)
{
    // p_Seen is held by reference and filled in later, so it must outlive the call that shows the
    // box; the button is copied.
    QTimer::singleShot(0, [&p_Seen, p_Button]() {
        QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(p_Seen, p_Button); // not shown yet
            return;
        }
        // Everything is read before the click, since the click ends the box and the code that
        // showed it may then destroy it.
        p_Seen.m_Title = box->windowTitle();
        p_Seen.m_Text = box->text();
        p_Seen.m_Icon = box->icon();
        p_Seen.m_Buttons = box->standardButtons();
        // defaultButton() gives a button object or null, so it is turned back into its enum value
        // for comparing.
        p_Seen.m_Default = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        // p_Button must be one the box offers: button() returns null for a button that is not
        // there.
        box->button(p_Button)->click();
    });
}

// A Qt message handler is a plain function without a context argument, so what it collects has to
// live outside it.
QStringList s_Messages;
// Keeps type and text in one string, such as "warning failed to ...", so that a single list
// comparison checks wording, severity and order together.
void collectMessage(QtMsgType p_Type, const QMessageLogContext &, const QString &p_Message)
{
    s_Messages << QStringLiteral("%1 %2").arg(p_Type == QtDebugMsg ? "debug" : p_Type == QtWarningMsg ? "warning" : "other", p_Message);
}
} // namespace

// Receives what QDesktopServices would open in the browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> m_Opened;

public slots:
    // QDesktopServices calls this by its name, so it has to stay a slot called "open" that takes a
    // QUrl.
    void open(const QUrl &p_Url) { m_Opened << p_Url; }
};

class TestProgressDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formAsBuilt();
    void progressAndLog();
    void closeRefusedWhileCollecting();
    void finalQuestion_data();
    void finalQuestion();
    void honestFailure();
    void finalTexts_data();
    void finalTexts();
    void translationSetup_data();
    void translationSetup();

private:
    UrlCatcher m_Catcher;
};

void TestProgressDlg::initTestCase()
{
    // Stays in force for all the tests after it and catches only https; a link with another scheme
    // would still go to the desktop's own handler. m_Catcher is a member, so it lives as long as
    // the tests run.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_Catcher, "open");
}

void TestProgressDlg::formAsBuilt()
{
    ProgressDlg window(nullptr, kMainFlags);
    QCOMPARE(window.objectName(), QStringLiteral("ProgressDlg"));
    QCOMPARE(QString::fromLatin1(window.metaObject()->className()), QStringLiteral("ProgressDlg"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Veltrane Support"));
    // Equal minimum and maximum sizes are what make the window fixed; the size alone would still
    // let it be resized.
    QCOMPARE(window.size(), QSize(588, 409));
    QCOMPARE(window.minimumSize(), QSize(588, 409));
    QCOMPARE(window.maximumSize(), QSize(588, 409));

    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window) && flags.testFlag(Qt::WindowTitleHint) && flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));

    QWidget *central = window.centralWidget();
    QVERIFY(central);
    QCOMPARE(central->objectName(), QStringLiteral("m_pCentralWidget"));
    // The casts double as checks: a layout or widget of another class gives null, and the QVERIFY
    // after it stops the test before the pointer is used.
    auto *layout = qobject_cast<QVBoxLayout *>(central->layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("vboxLayout"));
    QCOMPARE(layout->count(), 2);
    // Position matters: the bar is item 0 and the text item 1, so the bar sits above the text.
    auto *bar = qobject_cast<QProgressBar *>(layout->itemAt(0)->widget());
    auto *text = qobject_cast<QPlainTextEdit *>(layout->itemAt(1)->widget());
    QVERIFY(bar && text);
    QCOMPARE(bar->objectName(), QStringLiteral("m_ProgressBar"));
    QCOMPARE(text->objectName(), QStringLiteral("m_InfoText"));
    QCOMPARE(bar->parent(), central);
    QCOMPARE(text->parent(), central);
    QCOMPARE(layout->stretch(0), 0);
    QCOMPARE(layout->stretch(1), 0);

    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->isTextVisible());
    QCOMPARE(bar->format(), QStringLiteral("%p%"));
    QVERIFY(text->isReadOnly());
    QVERIFY(text->toPlainText().isEmpty());
}

void TestProgressDlg::progressAndLog()
{
    ProgressDlg window(nullptr, kMainFlags);
    auto *bar = window.findChild<QProgressBar *>(QStringLiteral("m_ProgressBar"));
    auto *text = window.findChild<QPlainTextEdit *>(QStringLiteral("m_InfoText"));

    window.setProgress(30);
    QCOMPARE(bar->value(), 30);
    // Both calls come before the check: a window that clamped its values would end at 0 after the
    // -1, not at 30.
    window.setProgress(150); // outside the range: unchanged
    window.setProgress(-1);
    QCOMPARE(bar->value(), 30);

    window.writeText(QStringLiteral("Collecting system data ..."));
    // An empty text still makes a line of its own, which gives the two line breaks in a row and
    // the count of 3 blocks. The spaces around "Done!" must also survive.
    window.writeText(QString());
    window.writeText(QStringLiteral("  Done!  "));
    QCOMPARE(text->toPlainText(), QStringLiteral("Collecting system data ...\n\n  Done!  "));
    QCOMPARE(text->document()->blockCount(), 3);
}

void TestProgressDlg::closeRefusedWhileCollecting()
{
    ProgressDlg window(nullptr, kMainFlags);
    window.show();
    QVERIFY(window.isVisible());
    // close() returns false when the window ignores its close event, so this checks the refusal
    // itself and the next line its effect.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());

    BoxSeen seen;
    // done() does not return until its box is answered, so the answer has to be waiting
    // beforehand. "No" also keeps a link from being opened.
    answerNextBox(seen, QMessageBox::No);
    window.done();
    QVERIFY(!window.isVisible());
}

void TestProgressDlg::finalQuestion_data()
{
    // The button travels as an int and is cast back to StandardButton in finalQuestion().
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Yes opens the form") << int(QMessageBox::Yes) << true;
    QTest::newRow("No opens nothing") << int(QMessageBox::No) << false;
}

void TestProgressDlg::finalQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, opens);
    // The catcher is shared by all rows: without this, the link from the "Yes" row would be
    // counted in the "No" row as well.
    m_Catcher.m_Opened.clear();

    ProgressDlg window(nullptr, kMainFlags);
    // An empty string from m_Problem means the package was written. The path serves only as text
    // here: the test creates no file there.
    PackageInfo package;
    package.m_Path = QStringLiteral("/home/j/Desktop/Veltrane-Ombrion.zolv");
    package.m_Problem = [] { return QString(); };
    window.setPackage(package);
    window.show();
    BoxSeen seen;
    answerNextBox(seen, QMessageBox::StandardButton(answer));
    window.done();

    QCOMPARE(seen.m_Title, QStringLiteral("Veltrane Support"));
    // Only the file's name is shown, not its folder, and the line breaks are \r\n. m_OnDesktop is
    // left at its default, for which the text speaks of the Desktop.
    QCOMPARE(seen.m_Text, QStringLiteral("The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and placed on "
                                         "your Desktop.\r\n\r\nThis file has to be uploaded using the webform at "
                                         "https://www.veltrane.com/zolv/upload/ombrion\r\nDo you want to upload this "
                                         "file now?"));
    QCOMPARE(seen.m_Buttons, QMessageBox::Yes | QMessageBox::No);
    // "Yes" is the default, so pressing Enter leads to the upload form.
    QCOMPARE(seen.m_Default, QMessageBox::Yes);
    QCOMPARE(m_Catcher.m_Opened.size(), opens ? 1 : 0);
    if (opens) {
        const QUrl url = m_Catcher.m_Opened.first();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/zolv/upload/ombrion"));
        QVERIFY(url.host().endsWith(QLatin1String("veltrane.com")));
        // The link carries no data about the package or the machine.
        QVERIFY(!url.hasQuery());
    }
    QVERIFY(!window.isVisible());
}

void TestProgressDlg::honestFailure()
{
    m_Catcher.m_Opened.clear();
    ProgressDlg window(nullptr, kMainFlags);
    PackageInfo package;
    package.m_Path = QStringLiteral("/home/j/Desktop/Veltrane-Ombrion.zolv");
    package.m_Problem = [] { return QStringLiteral("No space left on device"); };
    // m_Problem now returns a text, and that alone turns the question into a warning; the path is
    // the same as in finalQuestion().
    window.setPackage(package);
    window.show();
    BoxSeen seen;
    answerNextBox(seen, QMessageBox::Ok);
    window.done();

    QCOMPARE(seen.m_Title, QStringLiteral("Veltrane Support"));
    QCOMPARE(seen.m_Icon, QMessageBox::Warning);
    // A lone Ok button means there is nothing to agree to: a package that was not written must not
    // lead to the upload form.
    QCOMPARE(seen.m_Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The failure names the full path in the platform's own notation, unlike the success text,
    // which gives the bare file name.
    QVERIFY2(seen.m_Text.contains(QDir::toNativeSeparators(QStringLiteral("/home/j/Desktop/Veltrane-Ombrion.zolv"))),
             qPrintable(seen.m_Text));
    QVERIFY(seen.m_Text.contains(QStringLiteral("No space left on device")));
    QVERIFY(!seen.m_Text.contains(QStringLiteral("successfully")));
    QVERIFY(!seen.m_Text.contains(QStringLiteral("upload")));
    // Holds for a text on a single line too; if there are line breaks, at least one has to be
    // \r\n.
    QVERIFY(!seen.m_Text.contains(QLatin1Char('\n')) || seen.m_Text.contains(QStringLiteral("\r\n")));
    QVERIFY(m_Catcher.m_Opened.isEmpty());
    QVERIFY(!window.isVisible());
}

// Each row gives the whole success text and a part of the failure text for the same package.
// finalTexts() turns the outcome number into the facts of a run.
void TestProgressDlg::finalTexts_data()
{
    QTest::addColumn<bool>("onDesktop");
    QTest::addColumn<QString>("mapPath");
    QTest::addColumn<QString>("mapProblem");
    QTest::addColumn<int>("outcome"); // 0 clean, 1 a failure and replaced values, 2 no product, 3 replaced values,
    // 4 the check after obfuscation replaced 3 names, 5 it replaced 1
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("failed");
    // Made absolute the way the window does it: on Windows with the current drive.
    const QString folder = QDir::toNativeSeparators(QFileInfo(QStringLiteral("/srv/support/x")).absolutePath());
    const QString map = QStringLiteral("/srv/support/Veltrane-Ombrion.zolv.map.txt");
    // Ends every success text below, whatever was said before it, so a package with recorded
    // problems is still offered for upload.
    const QString upload = QStringLiteral("\r\n\r\nThis file has to be uploaded using the webform at "
                                          "https://www.veltrane.com/zolv/upload/ombrion\r\nDo you want to upload this file now?");
    const QString mapLine = QStringLiteral("\r\nIts host names, addresses and user names were replaced; the map back to "
                                           "them stays with you: ") + QDir::toNativeSeparators(map);
    QTest::newRow("Desktop") << true << QString() << QString() << 0
                             << "The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and placed on your Desktop." + upload
                             << "could not be created on your Desktop.";
    QTest::newRow("chosen folder") << false << QString() << QString() << 0
                                   << "The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and placed in the folder "
                                          + folder + "." + upload
                                   << "could not be created in the folder " + folder + ".";
    // The map's line comes after the sentence about the folder and before the upload question, and
    // it gives the map's full path.
    QTest::newRow("with a map") << false << map << QString() << 0
                                << "The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and placed in the folder "
                                       + folder + "." + mapLine + upload
                                << "could not be created in the folder " + folder + ".";
    // Written, but its map was not: the box says so and never names a map that is not there.
    const QString mapProblem = QStringLiteral("The map of obfuscated names could not be written to X: Access denied");
    // mapPath is set here although the map is missing. The problem text has to win: the path may
    // not appear, and the reason follows on its own line.
    QTest::newRow("map not written") << false << map << mapProblem << 0
                                     << "The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and placed in "
                                        "the folder " + folder + ".\r\nIts host names, addresses and user names were "
                                        "replaced, but the map back to them was not written, so findings in it cannot be "
                                        "translated back.\r\n" + mapProblem + upload
                                     << "could not be created in the folder " + folder + ".";
    // What the last line of an unattended run tells, and never "successfully" where a part failed.
    QTest::newRow("a problem and replaced values") << true << QString() << QString() << 1
                                                   << "The ZOLV file 'Veltrane-Ombrion.zolv' was created and placed on your "
                                                      "Desktop.\r\n1 problem recorded (event log Application); 3 secret "
                                                      "values replaced." + upload
                                                   << "could not be created on your Desktop.";
    QTest::newRow("no product") << false << QString() << QString() << 2
                                << "The ZOLV file 'Veltrane-Ombrion.zolv' was created and placed in the folder " + folder
                                       + ", but Ombrion is not installed on this machine.\r\n1 problem recorded "
                                         "(configuration files and logs)." + upload
                                << "could not be created in the folder " + folder + ".";
    // Replaced values alone are no failure, so "successfully" stays; in outcome 1 the failed step
    // takes the word away.
    QTest::newRow("replaced values, with a map") << false << map << QString() << 3
                                                 << "The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and "
                                                    "placed in the folder " + folder + ".\r\n3 secret values replaced."
                                                        + mapLine + upload
                                                 << "could not be created in the folder " + folder + ".";
    // What the obfuscator missed and the check after it still caught: never "were replaced" outright.
    QTest::newRow("the check replaced names") << false << map << QString() << 4
                                              << "The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and "
                                                 "placed in the folder " + folder + ".\r\n1 note.\r\nIts host names, "
                                                 "addresses and user names were replaced (the check after obfuscation "
                                                 "still found 3 names in clear and replaced them); the map back to them "
                                                 "stays with you: " + QDir::toNativeSeparators(map) + upload
                                              << "could not be created in the folder " + folder + ".";
    QTest::newRow("the check replaced a name, map not written")
        << true << map << mapProblem << 5
        << "The ZOLV file 'Veltrane-Ombrion.zolv' was successfully created and placed on your Desktop.\r\n1 note.\r\n"
           "Its host names, addresses and user names were replaced (the check after obfuscation still found 1 name in "
           "clear and replaced them), but the map back to them was not written, so findings in it cannot be translated "
           "back.\r\n" + mapProblem + upload
        << "could not be created on your Desktop.";
}

void TestProgressDlg::finalTexts()
{
    QFETCH(bool, onDesktop);
    QFETCH(QString, mapPath);
    QFETCH(QString, mapProblem);
    QFETCH(int, outcome);
    QFETCH(QString, done);
    QFETCH(QString, failed);
    RunFacts facts;
    // Filled in for every row, but added to the facts only for outcomes 1 and 2.
    StepOutcome step;
    step.m_State = StepOutcome::Failed;
    // The label is what the text shows in brackets, as in "1 problem recorded (event log
    // Application)".
    step.m_Label = outcome == 2 ? QStringLiteral("configuration files and logs") : QStringLiteral("event log Application");
    step.m_Failures << step.m_Label + QStringLiteral(": failed");
    if (outcome == 1 || outcome == 2)
        facts.m_Steps << step;
    // The count of 3 becomes "3 secret values replaced." The note that goes with it is not counted
    // again: these rows expect no "1 note", while outcomes 4 and 5, with another note, do.
    if (outcome == 1 || outcome == 3) {
        facts.m_SecretsReplaced << qMakePair(QStringLiteral("log\\relay.log"), 3);
        facts.m_Notes << QStringLiteral("Secret values ... were replaced by X: 3");
    }
    if (outcome == 4 || outcome == 5) {
        // Takes both 3 and 1 so that "3 names" and "1 name" are each tried.
        facts.m_ResidualReplaced = outcome == 4 ? 3 : 1;
        facts.m_Notes << QStringLiteral("The check after obfuscation replaced host names in ombrino\\ipconfig.txt: 1");
    }
    facts.m_ProductFound = outcome != 2;
    PackageInfo package;
    package.m_Facts = [facts] { return facts; };
    package.m_Path = onDesktop ? QStringLiteral("/home/j/Desktop/Veltrane-Ombrion.zolv")
                               : QStringLiteral("/srv/support/Veltrane-Ombrion.zolv");
    package.m_OnDesktop = onDesktop;
    package.m_MapPath = mapPath;
    package.m_MapProblem = [mapProblem] { return mapProblem; };
    // Compared as a whole, so an extra sentence fails too. The failure text is only searched,
    // since the rows give just the part that names the place.
    QCOMPARE(packageDoneText(package), done);
    const QString failure = packageFailureText(package, QStringLiteral("Disk full"));
    QVERIFY2(failure.contains(failed), qPrintable(failure));
    // The word must appear exactly when the package goes there. That works because the other path,
    // /srv/support, does not contain it.
    QCOMPARE(failure.contains(QStringLiteral("Desktop")), onDesktop);
    // Holds for the rows with a map as well: without a package there is no map worth naming.
    QVERIFY(!failure.contains(QStringLiteral("map")));
}

void TestProgressDlg::translationSetup_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("messages");
    // Both messages are expected of one call: the catalogue is found and loaded, but installing it
    // is refused.
    QTest::newRow("German") << "de_DE"
                            << QStringList{"debug loaded translation for locale  QLocale(German, Latin, Germany)",
                                           "warning failed to install translation for locale  QLocale(German, Latin, Germany)"};
    QTest::newRow("English") << "en_US"
                             << QStringList{"debug loaded translation for locale  QLocale(English, Latin, United States)",
                                            "warning failed to install translation for locale  QLocale(English, Latin, United States)"};
    // A locale without a catalogue is passed over silently, with neither message.
    QTest::newRow("no catalogue") << "fr_FR" << QStringList();
}

void TestProgressDlg::translationSetup()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, messages);
    s_Messages.clear();
    // A local translator takes itself out of the application when it is destroyed, so no row
    // leaves one behind for the next.
    QTranslator translator;
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    setupTranslation(translator, QLocale(locale));
    // Put back before the comparisons, so that what they print goes through the usual handler
    // again and not into s_Messages.
    qInstallMessageHandler(previous);
    QCOMPARE(s_Messages, messages);
    // The catalogues hold no message, so nothing changes.
    QCOMPARE(QCoreApplication::translate("ProgressDlg", "Veltrane Support"), QStringLiteral("Veltrane Support"));
}

// Creates a QApplication, which the widgets in these tests cannot do without.
QTEST_MAIN(TestProgressDlg)
#include "tst_progressdlg.moc"
