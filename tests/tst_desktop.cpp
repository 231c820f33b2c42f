// The main window on a real X desktop (Xvfb, openbox, a notification area and
// an xterm standing in for the DOS application): the tray icon and its menu,
// and the DOS window minimised when a report arrives and given back the focus
// when the preview is closed.
#include "ui/mainwindow.h"
#include "dosclient.h"
#include "testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

ForeignWindow dosWindow()
{
    return qgetenv("ZORV_DOS_WINDOW").toULongLong();
}

// "Iconic", "Normal" or "Withdrawn", as the window manager keeps it.
QString wmState(ForeignWindow window)
{
    const QString out =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(out);
    return m.captured(1);
}

ForeignWindow activeWindow()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).toULongLong();
}

// Takes a picture of the whole screen when ZORV_TEST_SHOTS names a folder.
void screenshot(const QString &name)
{
    const QString folder = qEnvironmentVariable("ZORV_TEST_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    run(QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QDir(folder).filePath(name + QStringLiteral(".png"))});
}

// Esc from the window system into the window, as the user presses it.
void pressEscapeIn(QWidget &window)
{
    const QString id = QString::number(window.winId());
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    QTRY_COMPARE(activeWindow(), ForeignWindow(window.winId()));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(dosWindow() != 0, "the test desktop names no DOS window");
        QVERIFY(QDir().mkpath(folder.path() + QStringLiteral("/Temp")));
        QFile ini(folder.path() + QStringLiteral("/zorvprinter.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Options]\nMinimalize=1\nMaximize=0\nwLeft=40\nwTop=40\nwWidth=900\nwHeight=650\n");
    }

    void trayIconAndItsMenu();
    void dosWindowGoesAndComesBack();
    void reportsOfARealDosProgram();
    void placementKeptOverRestarts();
    void minimisedWindowComesBackWithItsReport();
    void exitGivesTheDosWindowBack();

private:
    QTemporaryDir folder;
};

void TestDesktop::trayIconAndItsMenu()
{
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000);
    MainWindowOptions options;
    options.programFolder = folder.path();
    TMainForm w(std::move(options));
    w.start();
    QVERIFY(w.trayIcon()->isVisible());
    // It names the queue and how many reports wait in it.
    QCOMPARE(w.trayIcon()->toolTip(),
             QStringLiteral("ZorvPrinter\nFronta: %1/Temp/\nČakajúce zostavy: 0").arg(folder.path()));
    QVERIFY(!w.isVisible());
    // Embedded into the notification area at the top right of the screen.
    QTRY_VERIFY2_WITH_TIMEOUT(
        w.trayIcon()->geometry().left() > 100,
        qPrintable(QStringLiteral("%1,%2").arg(w.trayIcon()->geometry().left()).arg(w.trayIcon()->geometry().top())),
        5000);

    // The right button opens the tray menu; the left one does nothing.
    const QPoint at = w.trayIcon()->geometry().center();
    const QStringList move{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
    run(QStringLiteral("xdotool"), move + QStringList{QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(300);
    QVERIFY(!w.trayMenu()->isVisible());
    QVERIFY(!w.isVisible());
    run(QStringLiteral("xdotool"), move + QStringList{QStringLiteral("click"), QStringLiteral("3")});
    QTRY_VERIFY(w.trayMenu()->isVisible());
    QTest::qWait(300);
    screenshot(QStringLiteral("tray-menu"));
    const QStringList captions = [&] {
        QStringList list;
        for (QAction *a : w.trayMenu()->actions())
            list << a->text();
        return list;
    }();
    QCOMPARE(captions, (QStringList{QStringLiteral("O programe..."), QStringLiteral("Skúšobná strana"),
                                    QStringLiteral("Parametre..."), QStringLiteral("Vymazať frontu..."),
                                    QStringLiteral("Ukončiť program")}));
    w.trayMenu()->hide();
}

void TestDesktop::dosWindowGoesAndComesBack()
{
    MainWindowOptions options;
    options.programFolder = folder.path();
    options.tickInterval = 100;
    TMainForm w(std::move(options));
    w.start();

    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(dosWindow())});
    QTRY_COMPARE(activeWindow(), dosWindow());
    QCOMPARE(wmState(dosWindow()), QStringLiteral("Normal"));

    QFile test(test::sourceDir() + QStringLiteral("/app/DEF/_TEST.TXT"));
    QVERIFY(test.open(QIODevice::ReadOnly));
    QFile report(folder.path() + QStringLiteral("/Temp/TLAC.TXT"));
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.write(test.readAll());
    report.close();
    // Taken once it has settled: the DOS window goes, ours comes in front.
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible() && w.Prn().PageCount() > 0 && !w.Prn().Printing(), 10000);
    QCOMPARE(w.session().dosWindow(), dosWindow());
    QTRY_COMPARE(wmState(dosWindow()), QStringLiteral("Iconic"));
    QTRY_COMPARE(activeWindow(), ForeignWindow(w.winId()));
    QTest::qWait(300);
    screenshot(QStringLiteral("preview"));

    // A key from the window system opens its dialog once, though its release
    // and the Esc that closes the dialog come while the dialog runs.
    int opened = 0;
    bool showing = false;
    QTimer closer;
    closer.setInterval(50);
    connect(&closer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isActiveWindow() && !showing) {
            showing = true;
            ++opened;
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        } else if (!modal) {
            showing = false;
        }
    });
    closer.start();
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+k")});
    QTRY_COMPARE(opened, 1);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QTest::qWait(1500);
    QCOMPARE(opened, 1);
    closer.stop();
    QTRY_COMPARE(activeWindow(), ForeignWindow(w.winId()));

    w.close();
    QVERIFY(!w.isVisible());
    QVERIFY(!report.exists());
    QTRY_COMPARE(wmState(dosWindow()), QStringLiteral("Normal"));
    QTRY_COMPARE(activeWindow(), dosWindow());
}

void TestDesktop::reportsOfARealDosProgram()
{
    if (!test::haveDosBox())
        QSKIP("needs dosbox and the DOS test program (nasm)");
    // The real clock, the real process list and file events: what an office
    // machine has. DOS writes a five-page report over three seconds and a
    // second one under the same name once the first is shown.
    MainWindowOptions options;
    options.programFolder = folder.path();
    TMainForm w(std::move(options));
    w.start();
    const QString queue = folder.path() + QStringLiteral("/Temp");
    const QString report = queue + QStringLiteral("/TLAC.TXT");
    const QByteArray first = test::dosReport(1, 5);
    const QByteArray second = test::dosReport(2, 2);

    test::DosClient dos;
    QString error;
    QVERIFY2(dos.start(queue, {{first, QStringLiteral("TLAC.TXT"), 6, 9}}, &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible() && w.Prn().PageCount() > 0 && !w.Prn().Printing(), 20000);
    // Shown whole, never while DOS still had it open.
    QCOMPARE(w.Prn().PageCount(), 5u);
    QString dosLog;
    QVERIFY2(dos.finish(20000, &dosLog), qPrintable(dosLog));
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("editPocetStran"))->text(), QStringLiteral("5"));
    QTest::qWait(200);
    screenshot(QStringLiteral("dos-report"));

    test::DosClient again;
    QVERIFY2(again.start(queue, {{second, QStringLiteral("TLAC.TXT"), 3, 9}}, &error), qPrintable(error));
    // Esc while DOS writes the next report under the same name (it has
    // emptied the file and holds it open): the one being written is not
    // touched, and is shown once DOS is done.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(report).size() < first.size(), 10000);
    pressEscapeIn(w);
    QTRY_VERIFY(!w.isVisible());
    QVERIFY2(again.finish(20000, &dosLog), qPrintable(dosLog));
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible() && w.Prn().PageCount() > 0 && !w.Prn().Printing(), 20000);
    QCOMPARE(w.Prn().PageCount(), 2u);
    QFile shown(report);
    QVERIFY(shown.open(QIODevice::ReadOnly));
    QCOMPARE(shown.readAll(), second);
    shown.close();
    pressEscapeIn(w);
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(!QFileInfo::exists(report));
}

void TestDesktop::placementKeptOverRestarts()
{
    // Closed at a size, saved, started again: the same frame comes back, not
    // one a frame larger at every start.
    QTemporaryDir own;
    QVERIFY(QDir().mkpath(own.path() + QStringLiteral("/Temp")));
    QFile ini(own.path() + QStringLiteral("/zorvprinter.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Options]\nMinimalize=0\nMaximize=0\nwLeft=60\nwTop=50\nwWidth=900\nwHeight=650\n"
              "[Program]\nVersion=2.3.0.0\n");
    ini.close();
    QList<QRect> closedAt;
    for (int start = 0; start < 3; ++start) {
        MainWindowOptions options;
        options.programFolder = own.path();
        options.tickInterval = 100;
        TMainForm w(std::move(options));
        w.start();
        QFile report(own.path() + QStringLiteral("/Temp/R.TXT"));
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.write("Strana 1\r\n");
        report.close();
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible() && w.Prn().PageCount() > 0 && !w.Prn().Printing(), 10000);
        // Framed by the window manager (which takes a moment), the outer size
        // is what was stored.
        QTRY_VERIFY_WITH_TIMEOUT(w.size() != w.frameGeometry().size(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w.frameGeometry().size(), QSize(900, 650), 5000);
        w.close();
        closedAt << QRect(w.params().wLeft, w.params().wTop, w.params().wWidth, w.params().wHeight);
        SaveParams(w.settingsToSave(), w.paramsContext());
    }
    QCOMPARE(closedAt.at(0).size(), QSize(900, 650));
    QCOMPARE(closedAt.at(1), closedAt.at(0));
    QCOMPARE(closedAt.at(2), closedAt.at(0));
}

namespace {

// A new window showing a two-page report that came while the DOS window was
// in front, as when the DOS application prints: the DOS window is then
// minimised. *path is the report's, or empty when it was not shown.
std::unique_ptr<TMainForm> showReportFromDos(const QString &folder, const QString &name, QString *path)
{
    MainWindowOptions options;
    options.programFolder = folder;
    options.tickInterval = 100;
    auto w = std::make_unique<TMainForm>(std::move(options));
    w->start();
    path->clear();
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(dosWindow())});
    if (!QTest::qWaitFor([] { return activeWindow() == dosWindow(); }, 5000))
        return w;
    QFile report(folder + QStringLiteral("/Temp/") + name);
    if (!report.open(QIODevice::WriteOnly))
        return w;
    report.write("Strana 1\r\n\fStrana 2\r\n");
    report.close();
    if (QTest::qWaitFor([&] { return w->isVisible() && w->Prn().PageCount() == 2 && !w->Prn().Printing(); }, 10000))
        *path = report.fileName();
    return w;
}

} // namespace

void TestDesktop::minimisedWindowComesBackWithItsReport()
{
    // The window offers no minimising, but openbox minimises it anyway (its
    // title-bar button, its keys): the window comes back with its report,
    // and nothing is deleted.
    QString report;
    const auto shown = showReportFromDos(folder.path(), QStringLiteral("MIN.TXT"), &report);
    QVERIFY(!report.isEmpty());
    TMainForm &w = *shown;
    QTRY_COMPARE(activeWindow(), ForeignWindow(w.winId()));
    run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(w.winId())});
    // Seen minimised by the window manager first, then back.
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible() && !w.isMinimized() && wmState(w.winId()) == QStringLiteral("Normal"),
                             5000);
    QTest::qWait(500);
    QCOMPARE(wmState(w.winId()), QStringLiteral("Normal"));
    QVERIFY(QFileInfo::exists(report));
    QCOMPARE(w.Prn().PageCount(), 2u);
    QCOMPARE(w.session().shownPath(), report);
    // The DOS window stays minimised until the report is closed.
    QCOMPARE(wmState(dosWindow()), QStringLiteral("Iconic"));
    w.close();
    QVERIFY(!QFileInfo::exists(report));
    QTRY_COMPARE(wmState(dosWindow()), QStringLiteral("Normal"));
}

void TestDesktop::exitGivesTheDosWindowBack()
{
    // "Ukončiť program" while a report is shown: the report stays for the
    // next start, and the DOS application's window is given back.
    QString report;
    const auto shown = showReportFromDos(folder.path(), QStringLiteral("KONIEC.TXT"), &report);
    QVERIFY(!report.isEmpty());
    TMainForm &w = *shown;
    QTRY_COMPARE(wmState(dosWindow()), QStringLiteral("Iconic"));
    // Yes to "Ukončiť program ZorvPrinter?".
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, [&answer] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            answer.stop();
            box->button(QMessageBox::Yes)->click();
        }
    });
    answer.start();
    QTimer::singleShot(0, &w, [&w] { w.itTrayCloseClick(); });
    QTimer refused; // were the exit refused, the loop would run on
    refused.setSingleShot(true);
    connect(&refused, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    refused.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(QFileInfo::exists(report));
    QTRY_COMPARE(wmState(dosWindow()), QStringLiteral("Normal"));
    QTRY_COMPARE(activeWindow(), dosWindow());
    QFile::remove(report);
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
