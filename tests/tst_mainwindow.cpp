// The main window driven as a user would, on the offscreen platform: reports
// dropped into the queue, the keys, the toolbar, printing and PDF export.
#include "ui/mainwindow.h"
#include "ui/platform/translations.h"
#include "cupsjobs.h"
#include "modalanswer.h"
#include "settings/pdfprinters.h"
#include "ui/previewview.h"
#include "testsupport.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

using namespace zorv;

namespace {

// Stands in for the window system: remembers what the window asked of it.
class RecordingWindows final : public WindowService {
public:
    struct Log {
        ForeignWindow active = 0;
        QList<ForeignWindow> minimized;
        QList<ForeignWindow> restored;
        // Runs when the watcher asks for the window in front: the moment a
        // report has been taken and is about to be read.
        std::function<void()> onActive;
    };
    explicit RecordingWindows(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    ForeignWindow activeWindow() override
    {
        if (m_log->onActive)
            std::exchange(m_log->onActive, {})();
        return m_log->active;
    }
    void minimize(ForeignWindow w) override { m_log->minimized << w; }
    void restoreAndActivate(ForeignWindow w) override { m_log->restored << w; }

private:
    std::shared_ptr<Log> m_log;
};

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Lines of plain text, one page after another, each page ended by a form feed.
QByteArray pages(int count, int linesPerPage = 3, const QByteArray &word = "Strana")
{
    QByteArray text;
    for (int p = 1; p <= count; ++p) {
        for (int l = 1; l <= linesPerPage; ++l)
            text += word + ' ' + QByteArray::number(p) + " riadok " + QByteArray::number(l) + "\r\n";
        if (p < count)
            text += '\f';
    }
    return text;
}

// The answers still waiting for their dialog; a test that fails before its
// dialog opened must not leave them to the next test.
std::vector<std::unique_ptr<test::ModalAnswer<QWidget>>> &pendingAnswers()
{
    static std::vector<std::unique_ptr<test::ModalAnswer<QWidget>>> answers;
    return answers;
}

// Answers the next modal dialog once it is open, from the event loop.
void whenModal(std::function<void(QWidget *)> answer)
{
    pendingAnswers().push_back(std::make_unique<test::ModalAnswer<QWidget>>(std::move(answer)));
}

// A Ctrl key of the window: its command runs once the key has been delivered.
void ctrlKey(QWidget *target, Qt::Key key)
{
    QTest::keyClick(target, key, Qt::ControlModifier);
    QCoreApplication::processEvents();
}

// Answers the next message box with button, recording its text.
void answerMessage(QMessageBox::StandardButton button, QString *text = nullptr)
{
    whenModal([button, text](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, qPrintable(QStringLiteral("expected a message box, got %1").arg(w->metaObject()->className())));
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

// A program folder of its own: the queue, the test pages and the settings.
class TestFolder {
public:
    explicit TestFolder(const QByteArray &options = QByteArray(), const QString &name = QString())
    {
        root = name.isEmpty() ? dir.path() : QDir(dir.path()).filePath(name);
        QDir().mkpath(root + QStringLiteral("/Temp"));
        QDir().mkpath(root + QStringLiteral("/DEF"));
        for (const char *page : {"_TEST.TXT", "_TESTU.TXT"})
            QFile::copy(test::sourceDir() + QStringLiteral("/app/DEF/") + QLatin1String(page),
                        root + QStringLiteral("/DEF/") + QLatin1String(page));
        QFile ini(root + QStringLiteral("/zorvprinter.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The first of two equal keys counts: the test's options win.
        ini.write("[Options]\n" + options + "Maximize=0\nwLeft=10\nwTop=10\nwWidth=800\nwHeight=600\n");
    }
    QString queue() const { return root + QStringLiteral("/Temp/"); }
    QString drop(const QString &name, const QByteArray &content) const
    {
        QFile f(queue() + name);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(content);
        return f.fileName();
    }

    QTemporaryDir dir;
    QString root;
};

QString readSettings(const TestFolder &folder)
{
    QFile f(folder.root + QStringLiteral("/zorvprinter.ini"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct Window {
    explicit Window(const TestFolder &folder, bool settled = true, bool tray = true,
                    std::function<void()> onFirstTake = {}, ReportQueue::Clock clock = {})
    {
        log = std::make_shared<RecordingWindows::Log>();
        log->active = 4242;
        log->onActive = std::move(onFirstTake);
        MainWindowOptions options;
        options.programFolder = folder.root;
        options.tickInterval = 20;
        options.trayAvailable = tray;
        options.windowService = std::make_unique<RecordingWindows>(log);
        if (clock)
            options.queue.clock = std::move(clock);
        else if (settled) // every file in the queue is older than the settle time
            options.queue.clock = [] { return QDateTime::currentDateTimeUtc().addSecs(10); };
        form = std::make_unique<TMainForm>(std::move(options));
        form->start();
    }
    TMainForm *operator->() const { return form.get(); }
    template <class T> T *child(const char *name) const { return form->findChild<T *>(QString::fromLatin1(name)); }
    QLineEdit *pageField() const { return child<QLineEdit>("editStrana"); }
    QComboBox *zoomBox() const { return child<QComboBox>("cbbZoom"); }
    QScrollBar *vbar() const { return form->preview().verticalScrollBar(); }
    QScrollBar *hbar() const { return form->preview().horizontalScrollBar(); }
    bool showing() const { return form->isVisible() && form->Prn().PageCount() > 0 && !form->Prn().Printing(); }
    // Puts the mouse over the middle of the preview, where wheel and arrows act.
    void pointAtPreview() const
    {
        QWidget *surface = form->preview().viewport();
        QCursor::setPos(surface->mapToGlobal(surface->rect().center()));
    }

    std::shared_ptr<RecordingWindows::Log> log;
    std::unique_ptr<TMainForm> form;
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt's Slovak texts, as the program has them: the print dialog's buttons
    // are found by what they say.
    void initTestCase() { InstallSlovakTranslations(*qApp); }
    void init() { QCursor::setPos(0, 0); }
    void cleanup()
    {
        pendingAnswers().clear();
        while (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    }

    void reportRoadFromQueueToPreviewAndBack();
    void waitingReportsAreTakenOneAfterAnother();
    void missingQueueFolderIsShownInRed();
    void queueOutOfReachIsTold_data();
    void queueOutOfReachIsTold();
    void undeletableReportIsShownAgainAfterEachClose();
    void reloadKeepsZoomAndCapsThePage();
    void reloadOfAnEmptyDocumentShowsThePageOne();
    void eraseWithNothingQueued();
    void eraseKeepsTheShownDocument();
    void testPagesAndTheTempInThePath();
    void testPageIsTakenAsAFinishedReport();
    void growingReportIsNotTaken();
    void closingStoresThePlacement();
    void storedZoomOutsideTheBoxStartsAt100();

    void keys_data();
    void keys();
    void fitKeys();
    void printKeysWithoutPrinter();
    void deleteInThePageFieldErasesTheQueue();
    void arrowsScrollOnlyOverThePreview();
    void escapeDuringLoadAsksAndStops();
    void commandsAreIgnoredWhileComposing();
    void busyDocumentDisablesItsCommands();
    void everyKeyShownRunsItsAction();
    void anOpenListKeepsItsKeys();

    void zoomBoxText_data();
    void zoomBoxText();
    void zoomButtonsSteps_data();
    void zoomButtonsSteps();
    void typedPage_data();
    void typedPage();
    void wheelTurnsPagesAtTheEnds();

    void printThroughTheDialog();
    void landscapeThroughTheDialog();
    void dialogChoicesReachCups();
    void copiesOfAPrintAreForThatPrintOnly();
    void directPrinting_data();
    void directPrinting();
    void pdfExportThroughSaveAsPdf();
    void pdfExportCancelledWritesNothing();
    void pdfPrinterMissing();

    void settingsFromTheWindow();
    void withoutNotificationArea();
    void singleInstance();
    void everyControlHasAnAccessibleName();
    void unwritableSettingsStillStart();
    void toolbarStaysAtTheTopWhileLocked();
    void rewrittenWhileShownIsNotDeleted();
    void changedReportIsShownAgain();
    void exitLeavesTheShownReport();
    void whichWritersAreSeenIsSaidAtStart();
};

void TestMainWindow::reportRoadFromQueueToPreviewAndBack()
{
    TestFolder folder("Minimalize=1\n");
    Window w(folder);
    QVERIFY(!w->isVisible());
    QVERIFY(w->inTray());
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Čakanie na dokument..."));

    const QString report = folder.drop(QStringLiteral("ZOSTAVA.TXT"), pages(3));
    QTRY_VERIFY_WITH_TIMEOUT(w.showing(), 2000);
    QCOMPARE(w->Prn().PageCount(), 3u);
    QCOMPARE(w->preview().pageNumber(), 1u);
    QCOMPARE(w->windowTitle(), QStringLiteral("ZorvPrinter [%1]").arg(report));
    QCOMPARE(w->statusText(1), QStringLiteral("Dokument načítaný..."));
    QVERIFY(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")).match(w->statusText(2)).hasMatch());
    QCOMPARE(w.pageField()->text(), QStringLiteral("1"));
    QCOMPARE(w.child<QLineEdit>("editPocetStran")->text(), QStringLiteral("3"));
    QVERIFY(!w->timer().isActive());
    // The window in front when the report came is the DOS application's.
    QCOMPARE(w->session().dosWindow(), ForeignWindow(4242));
    QCOMPARE(w.log->minimized, QList<ForeignWindow>{4242});
    QVERIFY(w.log->restored.isEmpty());
    QVERIFY(w.child<QToolButton>("btnReload")->isEnabled());

    w->close();
    QVERIFY(!w->isVisible());
    QVERIFY(!QFileInfo::exists(report));
    QCOMPARE(w->Prn().PageCount(), 0u);
    QCOMPARE(w->statusText(1), QStringLiteral("Dokument odstránený..."));
    QCOMPARE(w->windowTitle(), QStringLiteral("ZorvPrinter [%1]").arg(folder.queue()));
    QCOMPARE(w.pageField()->text(), QStringLiteral("0"));
    QCOMPARE(w.log->restored, QList<ForeignWindow>{4242});
    QVERIFY(w->timer().isActive());
}

void TestMainWindow::waitingReportsAreTakenOneAfterAnother()
{
    TestFolder folder("Minimalize=0\n");
    folder.drop(QStringLiteral("a.txt"), pages(1, 2, "Prva"));
    folder.drop(QStringLiteral("B.TXT"), pages(2, 2, "Druha"));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    QVERIFY(w->session().shownPath().endsWith(QStringLiteral("a.txt")));
    QVERIFY(w.log->minimized.isEmpty()); // Minimalize off: the DOS window stays
    // The tray icon names the queue and how many reports wait besides the shown one.
    QTRY_COMPARE(w->trayIcon()->toolTip(), QStringLiteral("ZorvPrinter\nFronta: %1\nČakajúce zostavy: 1")
                                               .arg(QDir::toNativeSeparators(folder.queue())));
    w->close();
    QVERIFY(!QFileInfo::exists(folder.queue() + QStringLiteral("a.txt")));
    QVERIFY(QFileInfo::exists(folder.queue() + QStringLiteral("B.TXT")));
    QTRY_VERIFY(w.showing());
    QVERIFY(w->session().shownPath().endsWith(QStringLiteral("B.TXT")));
    QCOMPARE(w->Prn().PageCount(), 2u);
    QCOMPARE(w.log->restored.size(), 1); // restored even when it was not minimised

    // Minimising turned on in the settings acts from the next report on.
    whenModal([](QWidget *dialog) {
        auto *minimize = dialog->findChild<QCheckBox *>(QStringLiteral("chkMinimalize"));
        QVERIFY(minimize && !minimize->isChecked());
        minimize->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    w->btnParamsClick();
    QVERIFY(w.log->minimized.isEmpty());
    w->close();
    folder.drop(QStringLiteral("C.TXT"), pages(1, 2, "Tretia"));
    QTRY_VERIFY(w.showing());
    QVERIFY(w->session().shownPath().endsWith(QStringLiteral("C.TXT")));
    QCOMPARE(w.log->minimized, QList<ForeignWindow>{4242});
}

void TestMainWindow::missingQueueFolderIsShownInRed()
{
    TestFolder folder;
    Window w(folder);
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Čakanie na dokument..."));
    QVERIFY(!w->statusIsAlarm());
    QVERIFY(QDir(folder.queue()).removeRecursively());
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Sledovaný adresár neexistuje!"));
    QVERIFY(w->statusIsAlarm());
    // The window waits hidden: the tray icon says it too, and which folder.
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("ZorvPrinter\nSledovaný adresár neexistuje!\n%1")
                                           .arg(QDir::toNativeSeparators(folder.queue())));
    QCOMPARE(w.child<QLabel>("StatusPanel1")->palette().color(QPalette::WindowText), QColor(Qt::red));
    QVERIFY(w->timer().isActive());
    QVERIFY(!QFileInfo::exists(folder.queue())); // never created by the program
    QVERIFY(QDir().mkpath(folder.queue()));
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Čakanie na dokument..."));
    QVERIFY(!w->statusIsAlarm());
    QVERIFY(w->trayIcon()->toolTip().startsWith(QStringLiteral("ZorvPrinter\nFronta: ")));
}

void TestMainWindow::queueOutOfReachIsTold_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("why");
    QTest::newRow("cannot be read") << false << "nedá sa čítať";
    QTest::newRow("cannot be changed") << true << "nedá sa doň zapisovať";
}

void TestMainWindow::queueOutOfReachIsTold()
{
    // A queue folder that is there but out of reach (permissions, an
    // unchangeable folder) is told like a missing one: in red, by the tray
    // icon's warning and tooltip, and once by a notification.
    QFETCH(bool, readable);
    QFETCH(QString, why);
    TestFolder folder;
    const QString report = folder.drop(QStringLiteral("r.txt"), pages(1));
    const QString queue = QDir(folder.queue()).absolutePath();
    const auto thaw = qScopeGuard([&] { test::freezeFolder(queue, false); });
    std::optional<test::UnreadableFolder> unreadable;
    if (readable) {
        if (!test::freezeFolder(queue, true))
            QSKIP("this system cannot make a folder unchangeable");
    } else {
        unreadable.emplace(queue);
        QVERIFY(unreadable->locked());
    }
    Window w(folder);
    QSignalSpy told(w.form.get(), &TMainForm::trayMessageShown);
    const QString text = QStringLiteral("Sledovaný adresár nie je prístupný: %1 (%2: ")
                             .arg(QDir::toNativeSeparators(folder.queue()), why);
    QTRY_VERIFY2(w->trayIcon()->toolTip().startsWith(QStringLiteral("ZorvPrinter\n") + text),
                 qPrintable(w->trayIcon()->toolTip()));
    QVERIFY(w->trayIcon()->icon().cacheKey() != w->windowIcon().cacheKey());
    QTest::qWait(300); // many looks: one notification
    QCOMPARE(told.size(), 1);
    QVERIFY(told.first().first().toString().startsWith(text));
    if (!readable) {
        QVERIFY2(w->statusText(1).startsWith(text), qPrintable(w->statusText(1)));
        QVERIFY(w->statusIsAlarm());
    }
    if (readable) {
        // Shown all the same; it stays in the queue after it is closed, and
        // goes once the folder can be changed again.
        QTRY_VERIFY(w.showing());
        w->close();
        QVERIFY(QFileInfo::exists(report));
        QTRY_VERIFY(w.showing());
        QVERIFY(test::freezeFolder(queue, false));
        w->close();
        QVERIFY(!QFileInfo::exists(report));
    } else {
        QVERIFY(!w->isVisible()); // nothing could be taken
        unreadable->release();
        QTRY_VERIFY(w.showing());
    }
    // Back in reach: the warning goes.
    QTRY_VERIFY(w->trayIcon()->toolTip().startsWith(QStringLiteral("ZorvPrinter\nFronta: ")));
    QCOMPARE(w->trayIcon()->icon().cacheKey(), w->windowIcon().cacheKey());
    QCOMPARE(told.size(), 1);
}

void TestMainWindow::undeletableReportIsShownAgainAfterEachClose()
{
    // A queue whose reports cannot be deleted: each close leaves the report,
    // and it is found and shown again.
    TestFolder folder;
    const QString report = folder.drop(QStringLiteral("r.txt"), pages(2));
    if (!test::freezeFolder(folder.queue(), true))
        QSKIP("this system cannot make a folder unchangeable");
    const auto thaw = qScopeGuard([&] { test::freezeFolder(folder.queue(), false); });
    Window w(folder);
    for (int round = 0; round < 2; ++round) {
        QTRY_VERIFY(w.showing());
        QCOMPARE(w->Prn().PageCount(), 2u);
        w->close();
        QVERIFY(!w->isVisible());
        QVERIFY(QFileInfo::exists(report));
    }
    QTRY_VERIFY(w.showing());
}

void TestMainWindow::reloadKeepsZoomAndCapsThePage()
{
    TestFolder folder;
    const QString report = folder.drop(QStringLiteral("r.txt"), pages(5));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->resize(500, 400);
    w->btnLastPageClick();
    QCOMPARE(w->preview().pageNumber(), 5u);
    w->preview().setZoomPercent(200);
    w.vbar()->setValue(w.vbar()->maximum() / 2);
    w.hbar()->setValue(w.hbar()->maximum() / 3);
    const int v = w.vbar()->value(), h = w.hbar()->value();
    QVERIFY(v > 0 && h > 0);

    QFile f(report);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(pages(3));
    f.close();
    ctrlKey(w.form.get(), Qt::Key_R);
    QCOMPARE(w->Prn().PageCount(), 3u);
    QCOMPARE(w->preview().pageNumber(), 3u);
    QCOMPARE(w->preview().zoomPercent(), 200u);
    QCOMPARE(w.vbar()->value(), v);
    QCOMPARE(w.hbar()->value(), h);
    QCOMPARE(w.pageField()->text(), QStringLiteral("3"));
    QVERIFY(w->isVisible());

    // The file is gone: the reload says so and its button goes grey.
    QVERIFY(QFile::remove(report));
    QString message;
    answerMessage(QMessageBox::Ok, &message);
    w->btnReloadClick();
    QCOMPARE(message, QStringLiteral("Súbor nenájdený"));
    QVERIFY(!w.child<QToolButton>("btnReload")->isEnabled());
    QCOMPARE(w->Prn().PageCount(), 3u);
}

void TestMainWindow::reloadOfAnEmptyDocumentShowsThePageOne()
{
    // The report vanished between the look that took it and its reading: the
    // document has no pages. The DOS application writes it again; a reload
    // shows its first page.
    TestFolder folder;
    const QString report = folder.drop(QStringLiteral("r.txt"), pages(1));
    Window w(folder, true, true, [&] { QFile::remove(report); });
    QString message;
    answerMessage(QMessageBox::Ok, &message);
    QTRY_VERIFY(w->isVisible() && !w->Prn().Printing() && !message.isEmpty());
    QCOMPARE(message, QStringLiteral("Chyba pri načítaní dokumentu!"));
    QCOMPARE(w->Prn().PageCount(), 0u);
    QCOMPARE(w->preview().pageNumber(), 0u);
    QCOMPARE(folder.drop(QStringLiteral("r.txt"), pages(2)), report);
    w->btnReloadClick();
    QCOMPARE(w->Prn().PageCount(), 2u);
    QCOMPARE(w->preview().pageNumber(), 1u);
    // What was read is what the window shows: closing deletes it.
    w->close();
    QVERIFY(!QFileInfo::exists(report));
}

void TestMainWindow::eraseWithNothingQueued()
{
    TestFolder folder;
    Window w(folder);
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Čakanie na dokument..."));
    w->itEraseFilesClick();
    QCOMPARE(w->statusText(1), QStringLiteral("Čakajúce dokumenty z podadresára TEMP vymazané..."));
    QVERIFY(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")).match(w->statusText(2)).hasMatch());
    QVERIFY(w->session().shownPath().isEmpty());
    QVERIFY(!w.child<QToolButton>("btnReload")->isEnabled());
    QVERIFY(w->timer().isActive());
}

void TestMainWindow::eraseKeepsTheShownDocument()
{
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(2));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    const QString waiting = folder.drop(QStringLiteral("b.TxT"), pages(1));
    const QString other = folder.drop(QStringLiteral("keep.dat"), "x");
    QTest::keyClick(w.form.get(), Qt::Key_Delete);
    QVERIFY(!QFileInfo::exists(waiting));
    QVERIFY(QFileInfo::exists(other));
    QCOMPARE(w->Prn().PageCount(), 2u); // still shown, its file gone
    QVERIFY(w->timer().isActive());
    // The next report that comes replaces it in the open window.
    folder.drop(QStringLiteral("c.txt"), pages(4));
    QTRY_COMPARE(w->Prn().PageCount(), 4u);
    QVERIFY(w->session().shownPath().endsWith(QStringLiteral("c.txt")));
}

void TestMainWindow::testPagesAndTheTempInThePath()
{
    // The program folder's own path holds "temp" (a folder under Templates):
    // only the queue's Temp becomes DEF.
    TestFolder folder(QByteArray(), QStringLiteral("Templates"));
    Window w(folder);
    QCOMPARE(w->testPageFolder(), QDir(folder.dir.path()).filePath(QStringLiteral("Templates/DEF/")));
    w->trayMenu()->popup(QPoint(0, 0)); // runs TrayMenuPopup
    w->trayMenu()->hide();
    QList<QAction *> entries = w->trayMenu()->actions();
    QAction *testPage = entries.at(1);
    QCOMPARE(testPage->text(), QStringLiteral("Skúšobná strana"));
    // The program folder's DEF beside its Temp holds both pages.
    QAction *portrait = testPage->menu()->actions().at(0);
    QVERIFY(portrait->isEnabled());
    QVERIFY(testPage->isEnabled());
    // Without the landscape page its entry is grey.
    QVERIFY(QFile::remove(w->testPageFolder() + QStringLiteral("_TESTU.TXT")));
    w->trayMenu()->popup(QPoint(0, 0));
    w->trayMenu()->hide();
    QVERIFY(portrait->isEnabled());
    QVERIFY(!testPage->menu()->actions().at(1)->isEnabled());
    portrait->trigger();
    QTRY_VERIFY(w.showing());
    QVERIFY(w->session().shownPath().endsWith(QStringLiteral("_TEST.TXT")));
    // While the window shows a report, the test pages and settings are grey.
    w->trayMenu()->popup(QPoint(0, 0));
    w->trayMenu()->hide();
    QVERIFY(!testPage->isEnabled());
    QVERIFY(!entries.at(2)->isEnabled());
    w->close();
    QVERIFY(!QFileInfo::exists(folder.queue() + QStringLiteral("_TEST.TXT")));
    QVERIFY(QFileInfo::exists(w->testPageFolder() + QStringLiteral("_TEST.TXT")));
}

void TestMainWindow::testPageIsTakenAsAFinishedReport()
{
    // The test page is written into the queue as a writer of reports writes
    // one, and closed: that close alone has it taken, as at once as a report.
    // Here nothing could be taken otherwise: the clock stands before every
    // file, so nothing in the queue ever settles.
    TestFolder folder;
    Window w(folder, false, true, {}, [] { return QDateTime::fromSecsSinceEpoch(0, Qt::UTC); });
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Čakanie na dokument..."));
    w->runCommand(TMainForm::Command::TestPortrait);
    QTRY_VERIFY_WITH_TIMEOUT(w.showing(), 5000);
    QVERIFY(w->session().shownPath().endsWith(QStringLiteral("/_TEST.TXT")));
    // Written anew, the copy can be deleted whatever the page's permissions.
    w->close();
    QVERIFY(!QFileInfo::exists(folder.queue() + QStringLiteral("_TEST.TXT")));
}

void TestMainWindow::growingReportIsNotTaken()
{
    TestFolder folder;
    Window w(folder, false); // the real clock
    QTRY_COMPARE(w->statusText(1), QStringLiteral("Čakanie na dokument..."));
    QFile f(folder.queue() + QStringLiteral("pomaly.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QElapsedTimer writing;
    writing.start();
    // A DOS application writing its report line by line over 1.2 s.
    for (int i = 0; i < 12; ++i) {
        f.write("riadok " + QByteArray::number(i) + "\r\n");
        f.flush();
        QTest::qWait(100);
        QVERIFY2(w->Prn().PageCount() == 0, "taken while still being written");
    }
    f.close();
    QTRY_VERIFY_WITH_TIMEOUT(w.showing(), 5000);
    QVERIFY(writing.elapsed() >= 1200); // not before its writer was done
    // The whole report is there: its last line is on the page.
    bool found = false;
    for (const auto &run : w->Prn().GetPageDrawing(1)->runs())
        found = found || run.text.contains(QStringLiteral("riadok 11"));
    QVERIFY(found);
}

void TestMainWindow::closingStoresThePlacement()
{
    TestFolder folder("wLeft=5\nwTop=6\nwWidth=100\nwHeight=50\n");
    Window w(folder);
    // The stored bounds were below the minimum: raised, and kept raised.
    QCOMPARE(w->params().wWidth, 690);
    QCOMPARE(w->params().wHeight, 120);
    folder.drop(QStringLiteral("a.txt"), pages(1));
    QTRY_VERIFY(w.showing());
    w->showMaximized();
    w->close();
    QVERIFY(w->params().Maximize);
    // Esc closes the same way but leaves the placement alone.
    w->params().Maximize = false;
    folder.drop(QStringLiteral("b.txt"), pages(1));
    QTRY_VERIFY(w.showing());
    QTest::keyClick(w.form.get(), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QVERIFY(!w->params().Maximize);
    QVERIFY(!QFileInfo::exists(folder.queue() + QStringLiteral("b.txt")));
}

void TestMainWindow::storedZoomOutsideTheBoxStartsAt100()
{
    for (const QByteArray &zoom : {QByteArray("5000"), QByteArray("-3"), QByteArray("24")}) {
        TestFolder folder("ZoomStart=" + zoom + "\n");
        Window w(folder);
        QCOMPARE(w->preview().zoomPercent(), 100u);
    }
    TestFolder folder("ZoomStart=150\n");
    Window w(folder);
    QCOMPARE(w->preview().zoomPercent(), 150u);
}

// ---------------------------------------------------------------- keys

void TestMainWindow::keys_data()
{
    QTest::addColumn<QString>("focus"); // objectName of the focused control, empty: the preview
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<quint32>("page");
    QTest::addColumn<quint32>("zoom");
    QTest::addColumn<bool>("margins");
    QTest::addColumn<QString>("focusAfter");

    // Start: page 2 of 4, zoom 100, margins shown.
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, keypad = Qt::KeypadModifier;
    QTest::newRow("PgDn") << "" << int(Qt::Key_PageDown) << none << 3u << 100u << true << "Prn";
    QTest::newRow("PgUp") << "" << int(Qt::Key_PageUp) << none << 1u << 100u << true << "Prn";
    QTest::newRow("End") << "" << int(Qt::Key_End) << none << 4u << 100u << true << "Prn";
    QTest::newRow("Home") << "" << int(Qt::Key_Home) << none << 1u << 100u << true << "Prn";
    // A page or zoom change repaints the preview, and the preview takes the focus.
    QTest::newRow("End in page field") << "editStrana" << int(Qt::Key_End) << none << 4u << 100u << true << "Prn";
    QTest::newRow("Home in zoom box") << "cbbZoom" << int(Qt::Key_Home) << none << 1u << 100u << true << "Prn";
    QTest::newRow("Shift+PgDn") << "" << int(Qt::Key_PageDown) << int(Qt::ShiftModifier) << 3u << 100u << true << "Prn";
    QTest::newRow("keypad +") << "editStrana" << int(Qt::Key_Plus) << keypad << 2u << 110u << true << "Prn";
    QTest::newRow("keypad -") << "" << int(Qt::Key_Minus) << keypad << 2u << 90u << true << "Prn";
    QTest::newRow("main +") << "" << int(Qt::Key_Plus) << none << 2u << 100u << true << "Prn";
    QTest::newRow("Ctrl+B") << "" << int(Qt::Key_B) << ctrl << 2u << 100u << false << "Prn";
    QTest::newRow("Ctrl+S") << "" << int(Qt::Key_S) << ctrl << 2u << 100u << true << "editStrana";
    QTest::newRow("Ctrl+G") << "" << int(Qt::Key_G) << ctrl << 2u << 100u << true << "editStrana";
}

void TestMainWindow::keys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(quint32, page);
    QFETCH(quint32, zoom);
    QFETCH(bool, margins);
    QFETCH(QString, focusAfter);

    TestFolder folder("ShowMargins=1\nZoomStart=100\n");
    folder.drop(QStringLiteral("a.txt"), pages(4));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->activateWindow();
    w->btnNextPageClick();
    QTest::qWait(50); // the page is painted (and the preview takes the focus)
    QWidget *target = focus.isEmpty() ? static_cast<QWidget *>(&w->preview()) : w->findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget() == target || target->isAncestorOf(QApplication::focusWidget()), true);
    QWidget *receiver = QApplication::focusWidget();
    QTest::keyClick(receiver, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::qWait(50);
    QCOMPARE(w->preview().pageNumber(), page);
    QCOMPARE(w->preview().zoomPercent(), zoom);
    QCOMPARE(w->preview().showMargins(), margins);
    QCOMPARE(w->settingsToSave().ZoomStart, qint32(zoom));
    QWidget *now = QApplication::focusWidget();
    QWidget *expected = w->findChild<QWidget *>(focusAfter);
    QVERIFY(expected);
    QVERIFY2(now == expected || expected->isAncestorOf(now), qPrintable(now ? now->objectName() : QString()));
    if (focus == QLatin1String("editStrana") && key == Qt::Key_End)
        QCOMPARE(w.pageField()->text(), QStringLiteral("4")); // refreshed, not edited
    if (focus == QLatin1String("editStrana") && key == Qt::Key_Plus)
        QCOMPARE(w.pageField()->text(), QStringLiteral("2")); // no + typed into it
}

void TestMainWindow::fitKeys()
{
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(1));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->resize(700, 500);
    w->activateWindow();
    w->preview().setFocus();
    for (const Qt::Key key : {Qt::Key_F, Qt::Key_W}) {
        w->preview().setZoomPercent(300);
        ctrlKey(&w->preview(), key);
        const quint32 zoom = w->preview().zoomPercent();
        QVERIFY2(zoom < 300, qPrintable(QString::number(zoom)));
        QCOMPARE(w->settingsToSave().ZoomStart, qint32(zoom));
        // The same fit asked for again changes nothing: the key did exactly that.
        if (key == Qt::Key_F)
            w->preview().ZoomToFit();
        else
            w->preview().ZoomToWidth();
        QCOMPARE(w->preview().zoomPercent(), zoom);
    }
    // The whole sheet fits, so its height does; the width fit is wider.
    w->preview().ZoomToFit();
    const quint32 fit = w->preview().zoomPercent();
    w->preview().ZoomToWidth();
    QVERIFY(w->preview().zoomPercent() >= fit);
}

void TestMainWindow::printKeysWithoutPrinter()
{
    if (test::withCups())
        QSKIP("the machine without printers");
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(1));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    for (const auto &[key, mods] : {std::pair{Qt::Key_P, Qt::ControlModifier}, std::pair{Qt::Key_F6, Qt::NoModifier}}) {
        QString message;
        answerMessage(QMessageBox::Ok, &message);
        QTest::keyClick(w.form.get(), key, mods);
        QCoreApplication::processEvents();
        QCOMPARE(message, QStringLiteral("Nie je nainštalovaná žiadna tlačiareň."));
    }
    QCOMPARE(w->Prn().PageCount(), 1u);
}

void TestMainWindow::deleteInThePageFieldErasesTheQueue()
{
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(12));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    const QString waiting = folder.drop(QStringLiteral("b.txt"), pages(1));
    w->activateWindow();
    w.pageField()->setFocus();
    w->btnLastPageClick();
    w.pageField()->setCursorPosition(0);
    QTest::keyClick(w.pageField(), Qt::Key_Delete);
    QCOMPARE(w.pageField()->text(), QStringLiteral("12")); // no character deleted
    QVERIFY(!QFileInfo::exists(waiting));
    QCOMPARE(w->statusText(1), QStringLiteral("Čakajúce dokumenty z podadresára TEMP vymazané..."));
}

void TestMainWindow::arrowsScrollOnlyOverThePreview()
{
    TestFolder folder("ZoomStart=200\n");
    folder.drop(QStringLiteral("a.txt"), pages(2));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->resize(600, 400);
    w->activateWindow();
    w.pageField()->setFocus();
    QCOMPARE(w.vbar()->value(), 0);

    // The pointer elsewhere: the arrow reaches the focused field.
    QCursor::setPos(w->mapToGlobal(QPoint(5, 5)));
    w.pageField()->setCursorPosition(1);
    QTest::keyClick(w.pageField(), Qt::Key_Down);
    QTest::keyClick(w.pageField(), Qt::Key_Left);
    QCOMPARE(w.vbar()->value(), 0);
    QCOMPARE(w.pageField()->cursorPosition(), 0);

    // Over the preview: down scrolls by the lines of a wheel step, right scrolls sideways.
    w.pointAtPreview();
    QTest::keyClick(w.pageField(), Qt::Key_Down);
    QCOMPARE(w.vbar()->value(), QApplication::wheelScrollLines() * 16);
    QTest::keyClick(w.pageField(), Qt::Key_Right);
    QCOMPARE(w.hbar()->value(), QApplication::wheelScrollLines() * 10);
    QTest::keyClick(w.pageField(), Qt::Key_Up);
    QCOMPARE(w.vbar()->value(), 0);
}

void TestMainWindow::escapeDuringLoadAsksAndStops()
{
    TestFolder folder;
    folder.drop(QStringLiteral("dlha.txt"), pages(3000, 2));
    Window w(folder);
    // Esc once the load is well under way; the question answered Yes.
    QString question;
    bool sent = false;
    QTimer poke;
    poke.setInterval(1);
    connect(&poke, &QTimer::timeout, [&] {
        if (!sent && w->Prn().Printing() && w->Prn().PageNumber() >= 5) {
            sent = true;
            answerMessage(QMessageBox::Yes, &question);
            QTest::keyClick(w.form.get(), Qt::Key_Escape);
        }
    });
    poke.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent && !w->Prn().Printing(), 60000);
    QCOMPARE(question, QStringLiteral("Prebieha príprava tlačovej zostavy. Prerušiť ?"));
    QVERIFY(w->Prn().PageCount() >= 5);
    QVERIFY(w->Prn().PageCount() < 3000);
    QVERIFY(w->isVisible()); // the part composed so far stays shown
    QVERIFY(!w->locked());
}

void TestMainWindow::commandsAreIgnoredWhileComposing()
{
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(400, 2));
    const QString other = folder.drop(QStringLiteral("b.txt"), pages(1));
    Window w(folder);
    bool tried = false;
    QString pdfMessage;
    QTimer poke;
    poke.setInterval(1);
    connect(&poke, &QTimer::timeout, [&] {
        if (!tried && w->Prn().Printing() && w->Prn().PageNumber() >= 3) {
            tried = true;
            QVERIFY(w->locked());
            const quint32 zoom = w->preview().zoomPercent();
            const quint32 shown = w->preview().pageNumber();
            // Every way in: the menu entries and buttons, and the commands
            // the keys run.
            for (const char *control : {"itMainFErase", "itTrayFErase", "btnZoomIn", "btnReload", "btnNextPage",
                                        "btnPrint", "itMainPrint", "itTrayParams", "itTrayShowPortrait"})
                w->action(control)->trigger();
            w->runCommand(TMainForm::Command::LastPage);
            w->runCommand(TMainForm::Command::ZoomToWidth);
            QVERIFY(QFileInfo::exists(other));
            QCOMPARE(w->preview().zoomPercent(), zoom);
            QCOMPARE(w->preview().pageNumber(), shown);
            QVERIFY(w->Prn().PageNumber() < 400);
            answerMessage(QMessageBox::Ok, &pdfMessage);
            w->action("btnPDF")->trigger();
        }
    });
    poke.start();
    QTRY_VERIFY_WITH_TIMEOUT(tried && w.showing(), 60000);
    QCOMPARE(pdfMessage, QStringLiteral("Prebieha tlač..."));
    QCOMPARE(w->Prn().PageCount(), 400u);
}

void TestMainWindow::busyDocumentDisablesItsCommands()
{
    // While a report is composed or a job prints, the commands that may not
    // run then are disabled, with their buttons, menu entries and keys; the
    // interruption and the PDF export's answer act while composing, the
    // about box and the exit always. Afterwards each has its own state back.
    struct Expected {
        const char *action;
        bool whileComposing;
        bool whilePrinting;
    };
    const Expected expected[] = {
        {"btnFirstPage", false, false}, {"btnNextPage", false, false},  {"btnZoomIn", false, false},
        {"btnBorders", false, false},   {"btnReload", false, false},    {"btnParams", false, false},
        {"btnPrint", false, false},     {"itMainPrint", false, false},  {"itMainFErase", false, false},
        {"itTrayFErase", false, false}, {"itTrayParams", false, false}, {"itTrayShowPortrait", false, false},
        {"itGoToPage", false, false},   {"btnPDF", true, false},        {"itMainClose", true, false},
        {"btnInfo", true, true},        {"itTrayInfo", true, true},     {"itTrayClose", true, true},
    };
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(300, 2));
    const QString other = folder.drop(QStringLiteral("b.txt"), pages(1));
    Window w(folder);
    QHash<QString, bool> composing, printing;
    connect(&w->document(), &DocumentControl::busyChanged, w.form.get(), [&](DocumentBusy state) {
        QHash<QString, bool> &seen = state == DocumentBusy::Printing ? printing : composing;
        if (state != DocumentBusy::Idle && seen.isEmpty())
            for (QAction *a : w->commandActions())
                seen.insert(a->objectName(), a->isEnabled());
    });
    // The keys of disabled commands in the middle of the load: nothing is
    // erased, no dialog opens, no character reaches the page field.
    bool tried = false;
    QWidget *dialog = nullptr;
    QTimer poke;
    poke.setInterval(1);
    connect(&poke, &QTimer::timeout, [&] {
        if (tried || !w->Prn().Printing() || w->Prn().PageNumber() < 3)
            return;
        tried = true;
        QVERIFY(!w.child<QToolButton>("btnPrint")->isEnabled());
        QTest::keyClick(w.form.get(), Qt::Key_Delete);
        QTest::keyClick(w.pageField(), Qt::Key_Delete);
        QTest::keyClick(w.form.get(), Qt::Key_F6);
        QTest::keyClick(w.form.get(), Qt::Key_P, Qt::ControlModifier);
        QTest::keyClick(w.form.get(), Qt::Key_K, Qt::ControlModifier);
        QCoreApplication::processEvents();
        dialog = QApplication::activeModalWidget();
    });
    poke.start();
    QTRY_VERIFY_WITH_TIMEOUT(tried && w.showing(), 60000);
    QVERIFY(QFileInfo::exists(other));
    QVERIFY2(!dialog, dialog ? dialog->metaObject()->className() : "");
    QCOMPARE(w->Prn().PageCount(), 300u);
    QCOMPARE(w->params().vPrinterPDF, SaveAsPdfPrinter);

    // A job: the PDF export into a file.
    const QString target = folder.root + QStringLiteral("/a.pdf");
    whenModal([&](QWidget *files) {
        qobject_cast<QFileDialog *>(files)->selectFile(target);
        static_cast<QDialog *>(files)->accept();
    });
    w->action("btnPDF")->trigger();
    QVERIFY(QFileInfo(target).size() > 0);

    for (const Expected &e : expected) {
        const QString name = QString::fromLatin1(e.action);
        QVERIFY2(composing.contains(name) && printing.contains(name), e.action);
        QVERIFY2(composing.value(name) == e.whileComposing, e.action);
        QVERIFY2(printing.value(name) == e.whilePrinting, e.action);
        QVERIFY2(w->action(e.action)->isEnabled(), e.action); // back afterwards
    }
    QVERIFY(w.child<QToolButton>("btnPrint")->isEnabled());
    // Their keys act again.
    QTest::keyClick(w.form.get(), Qt::Key_Delete);
    QVERIFY(!QFileInfo::exists(other));
}

void TestMainWindow::everyKeyShownRunsItsAction()
{
    // The keys the window shows (the hints of the toolbar's buttons and of
    // the page field, the keys beside the menu's entries) are real: each one
    // pressed runs an action of that command. Dialogs the commands open are
    // closed at once.
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(3));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    QStringList ran;
    for (QAction *a : w->commandActions())
        connect(a, &QAction::triggered, w.form.get(), [&ran, a] { ran << a->text(); });
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    closer.start();

    struct Shown {
        QString text; // of the action the key must run
        QKeyCombination key;
    };
    QList<Shown> shown;
    auto named = [&shown](const QString &hint) {
        // "Vytlačiť dokument (F6, Ctrl+P)": the text, then its keys.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(.*) \\((.*)\\)$")).match(hint);
        if (!m.hasMatch())
            return;
        for (const QString &key : m.captured(2).split(QStringLiteral(", "))) {
            // The zoom keys are the keypad's; "PgDn" is Qt's "PgDown".
            QKeyCombination k = key == QLatin1String("+")   ? QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus)
                                : key == QLatin1String("-") ? QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus)
                                                            : QKeySequence::fromString(key == QLatin1String("PgDn")
                                                                                           ? QStringLiteral("PgDown")
                                                                                           : key)[0];
            QVERIFY2(k.key() != Qt::Key_unknown, qPrintable(key));
            shown << Shown{m.captured(1), k};
        }
    };
    for (QToolButton *b : w->findChildren<QToolButton *>()) {
        QCOMPARE(b->defaultAction(), w->action(b->objectName().toLatin1().constData()));
        named(b->toolTip());
    }
    named(w.pageField()->toolTip());
    QVERIFY(shown.size() >= 14);
    // The menu's entries with the key beside them; Esc closes the window: last.
    QList<QAction *> menu = w->mainMenu()->actions();
    std::stable_partition(menu.begin(), menu.end(), [](QAction *a) { return a->shortcut() != QKeySequence(Qt::Key_Escape); });
    for (QAction *a : menu) {
        QVERIFY2(!a->shortcut().isEmpty(), qPrintable(a->text()));
        shown << Shown{a->text(), a->shortcut()[0]};
    }

    for (const Shown &s : std::as_const(shown)) {
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(w->isVisible());
        w->activateWindow();
        w->preview().setFocus();
        ran.clear();
        QTest::keyClick(&w->preview(), s.key.key(), s.key.keyboardModifiers());
        QTRY_VERIFY2(ran.contains(s.text),
                     qPrintable(QKeySequence(s.key).toString() + QStringLiteral(": ") + ran.join(QLatin1Char('|'))));
    }
    QTRY_VERIFY(!w->isVisible()); // Esc closed the document
}

void TestMainWindow::anOpenListKeepsItsKeys()
{
    // The zoom box's open list takes the paging keys itself: the page stays.
    TestFolder folder("ZoomStart=100\n");
    folder.drop(QStringLiteral("a.txt"), pages(3));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->activateWindow();
    w.zoomBox()->setFocus();
    w.zoomBox()->showPopup();
    QAbstractItemView *list = w.zoomBox()->view();
    QTRY_VERIFY(list->isVisible() && QApplication::activePopupWidget());
    list->setCurrentIndex(list->model()->index(0, 0));
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_End}) {
        QTest::keyClick(list, key);
        QCoreApplication::processEvents();
        QCOMPARE(w.pageField()->text(), QStringLiteral("1"));
    }
    QVERIFY(list->currentIndex().row() > 0); // the list moved
    w.zoomBox()->hidePopup();
}

// ---------------------------------------------------------------- zoom and pages

void TestMainWindow::zoomBoxText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("zoom");
    QTest::newRow("300") << "300" << 300u;
    QTest::newRow("25") << "25" << 25u;
    QTest::newRow("301") << "301" << 100u;
    QTest::newRow("24") << "24" << 100u;
    QTest::newRow("abc") << "abc" << 100u;
    QTest::newRow("150%") << "150%" << 150u;
    QTest::newRow("empty") << "" << 100u;
}

void TestMainWindow::zoomBoxText()
{
    QFETCH(QString, text);
    QFETCH(quint32, zoom);
    TestFolder folder("ZoomStart=50\n");
    folder.drop(QStringLiteral("a.txt"), pages(1));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->activateWindow();
    QComboBox *box = w.zoomBox();
    box->setFocus();
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), text);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(w->preview().zoomPercent(), zoom);
    QCOMPARE(w->settingsToSave().ZoomStart, qint32(zoom));
    QCOMPARE(box->currentText(), QStringLiteral("%1%").arg(zoom));

    // Leaving the box with a changed text applies it too.
    box->lineEdit()->setText(QStringLiteral("75"));
    w->preview().setFocus();
    QTRY_COMPARE(w->preview().zoomPercent(), 75u);
}

void TestMainWindow::zoomButtonsSteps_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<bool>("in");
    QTest::addColumn<quint32>("zoom");
    QTest::newRow("100 in") << 100u << true << 110u;
    QTest::newRow("295 in") << 295u << true << 300u;
    QTest::newRow("290 in") << 290u << true << 300u;
    QTest::newRow("300 in") << 300u << true << 300u;
    QTest::newRow("100 out") << 100u << false << 90u;
    QTest::newRow("36 out") << 36u << false << 26u;
    QTest::newRow("26 out") << 26u << false << 25u;
    QTest::newRow("35 out") << 35u << false << 25u;
}

void TestMainWindow::zoomButtonsSteps()
{
    QFETCH(quint32, start);
    QFETCH(bool, in);
    QFETCH(quint32, zoom);
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(1));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->preview().setZoomPercent(start);
    QTest::mouseClick(w.child<QToolButton>(in ? "btnZoomIn" : "btnZoomOut"), Qt::LeftButton);
    QCOMPARE(w->preview().zoomPercent(), zoom);
    QCOMPARE(w->settingsToSave().ZoomStart, qint32(zoom));
    QCOMPARE(w.zoomBox()->currentText(), QStringLiteral("%1%").arg(zoom));
}

void TestMainWindow::typedPage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<quint32>("page");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("field");
    QTest::newRow("valid") << "3" << 3u << ""
                           << "3";
    QTest::newRow("current") << "2" << 2u << ""
                             << "2";
    QTest::newRow("zero") << "0" << 2u << "Číslo strany od 1 do 4."
                          << "2";
    QTest::newRow("above") << "5" << 2u << "Číslo strany od 1 do 4."
                           << "2";
    QTest::newRow("emptied") << "" << 2u << ""
                             << "2";
}

void TestMainWindow::typedPage()
{
    QFETCH(QString, typed);
    QFETCH(quint32, page);
    QFETCH(QString, message);
    QFETCH(QString, field);
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(4));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->btnNextPageClick();
    w->activateWindow();
    w.pageField()->setFocus();
    w.pageField()->clear();
    QTest::keyClicks(w.pageField(), typed);
    QString shown;
    if (!message.isEmpty())
        answerMessage(QMessageBox::Ok, &shown);
    QTest::keyClick(w.pageField(), Qt::Key_Return);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(shown, message);
    QCOMPARE(w->preview().pageNumber(), page);
    QCOMPARE(w.pageField()->text(), field);
}

void TestMainWindow::wheelTurnsPagesAtTheEnds()
{
    TestFolder folder("ZoomStart=150\n");
    folder.drop(QStringLiteral("a.txt"), pages(3));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->resize(700, 500);
    w.pointAtPreview();
    QWidget *surface = w->preview().viewport();
    auto wheel = [&](int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPoint local = surface->rect().center();
        QWheelEvent e(local, surface->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &e);
    };
    QVERIFY(w.vbar()->maximum() > 0);

    // Page 2 at its bottom: down shows page 3 from its top.
    w->btnNextPageClick();
    w.vbar()->setValue(w.vbar()->maximum());
    wheel(-120);
    QCOMPARE(w->preview().pageNumber(), 3u);
    QCOMPARE(w.vbar()->value(), 0);
    // The last page at its bottom: nothing more.
    w.vbar()->setValue(w.vbar()->maximum());
    wheel(-120);
    QCOMPARE(w->preview().pageNumber(), 3u);
    QCOMPARE(w.vbar()->value(), w.vbar()->maximum());
    // In the middle the wheel scrolls.
    w.vbar()->setValue(100);
    wheel(120);
    QCOMPARE(w.vbar()->value(), 100 - QApplication::wheelScrollLines() * 16);
    // Page 2 at its top: up shows page 1 one screen below its top.
    w->btnPrevPageClick();
    QCOMPARE(w.vbar()->value(), 0);
    wheel(120);
    QCOMPARE(w->preview().pageNumber(), 1u);
    QCOMPARE(w.vbar()->value(), qMin(w.vbar()->pageStep(), w.vbar()->maximum()));
    // Ctrl zooms in steps of ten, stored.
    wheel(120, Qt::ControlModifier);
    QCOMPARE(w->preview().zoomPercent(), 160u);
    QCOMPARE(w->settingsToSave().ZoomStart, 160);
    wheel(-120, Qt::ControlModifier);
    wheel(-120, Qt::ControlModifier);
    QCOMPARE(w->preview().zoomPercent(), 140u);
}

// ---------------------------------------------------------------- printing

namespace {

QString cupsOutput(const char *queue)
{
    return test::cupsDir() + QStringLiteral("/out/") + QLatin1String(queue) + QStringLiteral(".pdf");
}

bool waitForCups(const char *queue, const QDateTime &after)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        const QFileInfo out(cupsOutput(queue));
        if (run(QStringLiteral("lpstat"), {QStringLiteral("-o"), QLatin1String(queue)}).trimmed().isEmpty() &&
            out.exists() && out.size() > 0 && out.lastModified() >= after)
            return true;
        QTest::qWait(100);
    }
    return false;
}

int pdfPages(const QString &pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    return QRegularExpression(QStringLiteral("Pages:\\s*(\\d+)")).match(info).captured(1).toInt();
}

// Accepts the print dialog with the given range, after choosing the queue.
void answerPrintDialog(bool accept, const char *queue, int from = 0, int to = 0, QString *title = nullptr)
{
    whenModal([=](QWidget *w) {
        auto *dialog = qobject_cast<QPrintDialog *>(w);
        QVERIFY2(dialog, w->metaObject()->className());
        if (title)
            *title = dialog->windowTitle();
        if (!accept) {
            dialog->reject();
            return;
        }
        dialog->printer()->setPrinterName(QLatin1String(queue));
        if (from > 0) {
            dialog->setPrintRange(QAbstractPrintDialog::PageRange);
            dialog->printer()->setPrintRange(QPrinter::PageRange);
            dialog->printer()->setFromTo(from, to);
        }
        dialog->printer()->setCopyCount(1);
        dialog->QDialog::accept();
    });
}

} // namespace

void TestMainWindow::printThroughTheDialog()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    TestFolder folder("Printer=ZorvPDF600\n");
    QByteArray text;
    for (int p = 1; p <= 4; ++p)
        text += "P" + QByteArray::number(p) + " strana\r\n" + (p < 4 ? "\f" : "");
    folder.drop(QStringLiteral("a.txt"), text);
    Window w(folder);
    QTRY_VERIFY(w.showing());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    answerPrintDialog(true, test::Queue300, 2, 3);
    QTest::keyClick(w.form.get(), Qt::Key_F6);
    QVERIFY(waitForCups(test::Queue300, before));
    QCOMPARE(pdfPages(cupsOutput(test::Queue300)), 2);
    const QString printed = run(QStringLiteral("pdftotext"), {cupsOutput(test::Queue300), QStringLiteral("-")});
    QVERIFY(printed.contains(QStringLiteral("P2")) && printed.contains(QStringLiteral("P3")));
    QVERIFY(!printed.contains(QStringLiteral("P1")) && !printed.contains(QStringLiteral("P4")));
    QCOMPARE(w->statusText(1), QStringLiteral("Dokument odoslaný do tlačiarne..."));
    QCOMPARE(test::lastJobTitle(test::Queue300), QStringLiteral("a.txt"));
    // The printer chosen in the dialog stays the current one; the document is untouched.
    QCOMPARE(w->printer().printerName(), QLatin1String(test::Queue300));
    QCOMPARE(w->Prn().PageCount(), 4u);
}

void TestMainWindow::landscapeThroughTheDialog()
{
    // The dialog offers the landscape report turned and its job comes out
    // landscape, while the program's printer stays portrait throughout.
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    TestFolder folder("Printer=ZorvPDF600\n");
    folder.drop(QStringLiteral("a.txt"), "\x15" "Na sirku\r\n");
    Window w(folder);
    QTRY_VERIFY(w.showing());
    QCOMPARE(w->Prn().orientation(), Orientation::Landscape);
    QCOMPARE(w->printer().orientation(), Orientation::Portrait);
    QCOMPARE(w->printer().device().pageLayout().orientation(), QPageLayout::Portrait);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QPageLayout::Orientation offered = QPageLayout::Portrait;
    whenModal([&offered](QWidget *widget) {
        auto *dialog = qobject_cast<QPrintDialog *>(widget);
        QVERIFY2(dialog, widget->metaObject()->className());
        offered = dialog->printer()->pageLayout().orientation();
        dialog->printer()->setPrinterName(QLatin1String(test::Queue300));
        dialog->QDialog::accept();
    });
    QTest::keyClick(w.form.get(), Qt::Key_F6);
    QVERIFY(waitForCups(test::Queue300, before));
    QCOMPARE(offered, QPageLayout::Landscape);
    const QString info = run(QStringLiteral("pdfinfo"), {cupsOutput(test::Queue300)});
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s*([0-9.]+) x ([0-9.]+)")).match(info);
    QVERIFY2(size.hasMatch() && size.captured(1).toDouble() > size.captured(2).toDouble(), qPrintable(info));
    QCOMPARE(w->printer().orientation(), Orientation::Portrait);
    QCOMPARE(w->printer().device().pageLayout().orientation(), QPageLayout::Portrait);
    QCOMPARE(w->Prn().orientation(), Orientation::Landscape);
}

void TestMainWindow::dialogChoicesReachCups()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    TestFolder folder("Printer=ZorvPDF600\n");
    folder.drop(QStringLiteral("a.txt"), "P1 strana\r\n\fP2 strana\r\n\fP3 strana\r\n");
    Window w(folder);
    QTRY_VERIFY(w.showing());
    // Copies, their order and the other choices of the dialog go with the
    // job to CUPS; the job holds each page once.
    QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    whenModal([](QWidget *widget) {
        auto *dialog = qobject_cast<QPrintDialog *>(widget);
        QVERIFY(dialog);
        QPrinter *chosen = dialog->printer();
        chosen->setPrinterName(QLatin1String(test::Queue300));
        chosen->setCopyCount(2);
        chosen->setCollateCopies(false);
        chosen->setDuplex(QPrinter::DuplexLongSide);
        chosen->setPageOrder(QPrinter::LastPageFirst);
        dialog->QDialog::accept();
    });
    QTest::keyClick(w.form.get(), Qt::Key_F6);
    QVERIFY(waitForCups(test::Queue300, before));
    const QString output = cupsOutput(test::Queue300);
    const auto options = [&output] {
        QFile f(output + QStringLiteral(".options"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QCOMPARE(pdfPages(output + QStringLiteral(".job.pdf")), 3);
    QCOMPARE(pdfPages(output), 6); // the printer made the copies
    QString told = options();
    for (const char *expected : {"copies=2\n", "multiple-document-handling=separate-documents-uncollated-copies",
                                 "sides=two-sided-long-edge", "outputorder=reverse"})
        QVERIFY2(told.contains(QLatin1String(expected)),
                 qPrintable(QLatin1String(expected) + QStringLiteral(" not in ") + told));
    // The next job asks for nothing of it.
    before = QDateTime::currentDateTime().addSecs(-1);
    answerPrintDialog(true, test::Queue300);
    QTest::keyClick(w.form.get(), Qt::Key_F6);
    QVERIFY(waitForCups(test::Queue300, before));
    told = options();
    QVERIFY2(told.startsWith(QStringLiteral("copies=1\n")) && told.contains(QStringLiteral("sides=one-sided")) &&
                 !told.contains(QStringLiteral("outputorder")),
             qPrintable(told));
    QCOMPARE(pdfPages(output), 3);
}

void TestMainWindow::copiesOfAPrintAreForThatPrintOnly()
{
    // Two copies chosen in the print dialog make that job two sets; the
    // next PDF export has each page once, and the dialog offers one copy again.
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    TestFolder folder("Printer=ZorvPDF600\n");
    folder.drop(QStringLiteral("FAKTURA.TXT"), pages(2, 2, "Faktura"));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto buttonNamed = [](QWidget *dialog, const QString &text) -> QPushButton * {
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text().remove(u'&') == text)
                return b;
        }
        return nullptr;
    };
    whenModal([&](QWidget *dialog) {
        // Whatever fails here, the dialog goes: the test must not hang on it.
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible())
                static_cast<QDialog *>(dialog)->reject();
        });
        QVERIFY2(qobject_cast<QPrintDialog *>(dialog), dialog->metaObject()->className());
        QPushButton *more = buttonNamed(dialog, QStringLiteral("Možnosti >>"));
        QVERIFY(more);
        more->click();
        auto *copies = dialog->findChild<QSpinBox *>(QStringLiteral("copies"));
        QVERIFY(copies && copies->isVisible());
        QCOMPARE(copies->value(), 1);
        copies->setValue(2);
        auto *collate = dialog->findChild<QCheckBox *>(QStringLiteral("collate"));
        QVERIFY(collate);
        collate->setChecked(true);
        QPushButton *print = buttonNamed(dialog, QStringLiteral("Tlačiť"));
        QVERIFY(print);
        print->click();
    });
    QTest::keyClick(w.form.get(), Qt::Key_F6);
    QVERIFY(waitForCups(test::Queue600, before));
    QCOMPARE(pdfPages(cupsOutput(test::Queue600)), 4);
    // The job is named after its report.
    QCOMPARE(test::lastJobTitle(test::Queue600),
             QStringLiteral("FAKTURA.TXT"));

    const QString target = folder.root + QStringLiteral("/FAKTURA.pdf");
    whenModal([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY2(files, dialog->metaObject()->className());
        files->selectFile(target);
        static_cast<QDialog *>(files)->accept();
    });
    ctrlKey(w.form.get(), Qt::Key_E);
    QCOMPARE(pdfPages(target), 2);
    QCOMPARE(w->statusText(1), QStringLiteral("PDF uložené: %1").arg(QDir::toNativeSeparators(target)));

    int offered = 0;
    whenModal([&](QWidget *dialog) {
        auto *copies = dialog->findChild<QSpinBox *>(QStringLiteral("copies"));
        offered = copies ? copies->value() : -1;
        static_cast<QDialog *>(dialog)->reject();
    });
    QTest::keyClick(w.form.get(), Qt::Key_F6);
    QCOMPARE(offered, 1);
}

void TestMainWindow::directPrinting_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("printed") << true;
    QTest::newRow("cancelled") << false;
}

void TestMainWindow::directPrinting()
{
    QFETCH(bool, accept);
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    TestFolder folder("DirectPrint=1\nPrinter=ZorvPDF600\n");
    Window w(folder);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime previousOutput = QFileInfo(cupsOutput(test::Queue600)).lastModified();
    QString title;
    answerPrintDialog(accept, test::Queue600, 0, 0, &title);
    const QString report = folder.drop(QStringLiteral("priamo.txt"), pages(2, 2, "Priama"));
    // The report goes away whether the dialog was confirmed or not, and the
    // window is never shown.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(report), 10000);
    // All the user sees of the report is the dialog: it says what it prints.
    QCOMPARE(title, QStringLiteral("Tlač zostavy priamo.txt (2 strany)"));
    QVERIFY(!w->isVisible());
    QTRY_VERIFY(w->timer().isActive());
    QCOMPARE(w->Prn().PageCount(), 0u);
    if (accept) {
        QVERIFY(waitForCups(test::Queue600, before));
        QCOMPARE(pdfPages(cupsOutput(test::Queue600)), 2);
        QVERIFY(run(QStringLiteral("pdftotext"), {cupsOutput(test::Queue600), QStringLiteral("-")})
                    .contains(QStringLiteral("Priama 2")));
        QCOMPARE(test::lastJobTitle(test::Queue600),
                 QStringLiteral("priamo.txt"));
    } else {
        QTest::qWait(1000);
        QCOMPARE(QFileInfo(cupsOutput(test::Queue600)).lastModified(), previousOutput);
    }
}

void TestMainWindow::pdfExportThroughSaveAsPdf()
{
    TestFolder folder;
    QFile testPage(test::sourceDir() + QStringLiteral("/app/DEF/_TEST.TXT"));
    QVERIFY(testPage.open(QIODevice::ReadOnly));
    folder.drop(QStringLiteral("SKUSKA.TXT"), testPage.readAll() + "\f" + pages(1, 2, "Koniec"));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    QCOMPARE(w->params().vPrinterPDF, SaveAsPdfPrinter);
    QVERIFY(w.child<QToolButton>("btnPDF")->isEnabled());
    const QString target = folder.root + QStringLiteral("/vystup/SKUSKA.pdf");
    QDir().mkpath(folder.root + QStringLiteral("/vystup"));
    QString suggested;
    whenModal([&](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY2(files, dialog->metaObject()->className());
        suggested = files->selectedFiles().value(0);
        files->selectFile(target);
        static_cast<QDialog *>(files)->accept();
    });
    ctrlKey(w.form.get(), Qt::Key_E);
    QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("SKUSKA.pdf"));
    QVERIFY(QFileInfo(target).size() > 0);
    QCOMPARE(pdfPages(target), int(w->Prn().PageCount()));
    const QString text = run(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
    QVERIFY2(text.contains(QStringLiteral("Koniec 1 riadok 2")), qPrintable(text.left(400)));
    // Slovak letters from code page 852 come back out of the PDF as text.
    QVERIFY2(QRegularExpression(QStringLiteral("[áäčďéíĺľňóôŕšťúýž]")).match(text).hasMatch(),
             qPrintable(text.left(400)));
    // The paper is the recording printer's: A4 portrait.
    const QString info = run(QStringLiteral("pdfinfo"), {target});
    QVERIFY2(QRegularExpression(QStringLiteral("Page size:\\s*59[45](\\.\\d+)? x 84[12]")).match(info).hasMatch(),
             qPrintable(info));
    // The folder is remembered for the next export.
    whenModal([&](QWidget *dialog) {
        suggested = qobject_cast<QFileDialog *>(dialog)->selectedFiles().value(0);
        dialog->close();
    });
    w->btnPDFClick();
    QCOMPARE(QFileInfo(suggested).absolutePath(), QFileInfo(target).absolutePath());
}

void TestMainWindow::pdfExportCancelledWritesNothing()
{
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(2));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    const QStringList before = QDir(folder.root).entryList(QDir::Files);
    whenModal([](QWidget *dialog) { qobject_cast<QFileDialog *>(dialog)->reject(); });
    w->btnPDFClick();
    QCOMPARE(QDir(folder.root).entryList(QDir::Files), before);
    QVERIFY(QDirIterator(folder.dir.path(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories)
                .hasNext() == false);
    QCOMPARE(w->Prn().PageCount(), 2u);
}

void TestMainWindow::pdfPrinterMissing()
{
    TestFolder folder;
    folder.drop(QStringLiteral("a.txt"), pages(1));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    w->params().vPrinterPDF = QStringLiteral("Nikde PDF");
    QString message;
    answerMessage(QMessageBox::Ok, &message);
    w->btnPDFClick();
    QCOMPARE(message, QStringLiteral("Virtuálna tlačiareň Nikde PDF nenájdená."));
    QVERIFY(!w.child<QToolButton>("btnPDF")->isEnabled());
}

void TestMainWindow::settingsFromTheWindow()
{
    TestFolder folder("LineTop=8\n");
    const QString report = folder.drop(QStringLiteral("a.txt"), pages(2));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    const QString ini = folder.root + QStringLiteral("/zorvprinter.ini");
    const QDateTime written = QFileInfo(ini).lastModified();

    // Closed without OK: nothing changes, nothing is written.
    QString dialogClass;
    QString spinText;
    whenModal([&](QWidget *dialog) {
        dialogClass = QString::fromLatin1(dialog->metaObject()->className());
        // The paging keys act on the preview behind the dialog, not on its field.
        auto *top = dialog->findChild<QAbstractSpinBox *>(QStringLiteral("SpinEditMT"));
        top->setFocus();
        const QString before = top->text();
        QTest::keyClick(top, Qt::Key_PageDown);
        spinText = top->text() == before ? QStringLiteral("unchanged") : top->text();
        static_cast<QDialog *>(dialog)->done(QDialog::Rejected);
    });
    ctrlKey(w.form.get(), Qt::Key_K);
    QCOMPARE(dialogClass, QStringLiteral("zorv::TfNastav"));
    QCOMPARE(spinText, QStringLiteral("unchanged"));
    QCOMPARE(w->preview().pageNumber(), 2u);
    QCOMPARE(QFileInfo(ini).lastModified(), written);
    w->setStatusText(QString());

    // OK with a new margin: the shown report is composed again with it and
    // the settings are saved.
    QTest::qWait(1100); // the file's time must be able to change
    whenModal([&](QWidget *dialog) {
        auto *top = dialog->findChild<QAbstractSpinBox *>(QStringLiteral("SpinEditMT"));
        QVERIFY(top);
        top->setFocus();
        top->selectAll();
        QTest::keyClicks(top, QStringLiteral("30"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    w->btnParamsClick();
    QCOMPARE(w->Prn().MarginTop(), 30.0);
    QCOMPARE(w->statusText(1), QStringLiteral("Dokument načítaný..."));
    QVERIFY(w->isVisible());
    QVERIFY(QFileInfo(ini).lastModified() > written);
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("LineTop=30"));
    QVERIFY(QFileInfo::exists(report));
    f.close();

    // OK with spacings that would put each line above the one before it:
    // the report is composed all the same, with the built-in spacings, and
    // the status bar says why at once.
    whenModal([&](QWidget *dialog) {
        for (const auto &[name, value] : {std::pair{"SpinEditHR", "-300"}, std::pair{"SpinEditJR", "-200"}}) {
            auto *spacing = dialog->findChild<QAbstractSpinBox *>(QString::fromLatin1(name));
            QVERIFY(spacing);
            spacing->setFocus();
            spacing->selectAll();
            QTest::keyClicks(spacing, QString::fromLatin1(value));
        }
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    w->btnParamsClick();
    QCOMPARE(w->Prn().PageCount(), 2u);
    QVERIFY2(w->statusText(1).contains(QStringLiteral("LSSingle=-200")) &&
                 w->statusText(1).contains(QStringLiteral("LSHalf=-300")),
             qPrintable(w->statusText(1)));
    QVERIFY(QFileInfo::exists(report));
}

void TestMainWindow::withoutNotificationArea()
{
    // The window waits minimised in the taskbar instead of hidden, says so
    // once, and its own menu carries the tray menu's entries.
    TestFolder folder;
    QString notice;
    answerMessage(QMessageBox::Ok, &notice);
    Window w(folder, true, false);
    QVERIFY(notice.contains(QStringLiteral("oblasť oznámení")));
    QVERIFY(!w->trayIcon()->isVisible());
    QVERIFY(w->isVisible());
    QVERIFY(w->isMinimized());
    QStringList entries;
    for (QAction *a : w->mainMenu()->actions())
        entries << a->text();
    QVERIFY(entries.contains(QStringLiteral("Ukončiť program")));
    QVERIFY(entries.contains(QStringLiteral("Skúšobná strana")));
    folder.drop(QStringLiteral("a.txt"), pages(1));
    QTRY_VERIFY(w.showing() && !w->isMinimized());
    w->close();
    QVERIFY(w->isVisible());
    QVERIFY(w->isMinimized());
    QVERIFY(!QFileInfo::exists(folder.queue() + QStringLiteral("a.txt")));
    QVERIFY(w->timer().isActive());
}

void TestMainWindow::singleInstance()
{
    // A second start ends at once and silently; a copy that was killed
    // leaves a lock that does not count.
    TestFolder folder;
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList args{QStringLiteral("--dir"), folder.root};
    const QString lock = runtime.filePath(QStringLiteral("ZorvPrinter.lock"));
    auto start = [&](QProcess &p) {
        p.setProcessEnvironment(env);
        p.start(test::programPath(), args);
        return p.waitForStarted();
    };

    QProcess first;
    QVERIFY(start(first));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 10000);
    QTest::qWait(300);
    QProcess second;
    QVERIFY(start(second));
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardOutput().isEmpty());
    QCOMPARE(first.state(), QProcess::Running);

    first.kill(); // no chance to release the lock
    QVERIFY(first.waitForFinished(10000));
    QVERIFY(QFileInfo::exists(lock));
    QProcess third;
    QVERIFY(start(third));
    QVERIFY2(!third.waitForFinished(1500), "a stale lock kept the program from starting");
    third.kill();
    third.waitForFinished(10000);
}

void TestMainWindow::everyControlHasAnAccessibleName()
{
    TestFolder folder;
    Window w(folder);
    const auto widgets = w->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        const bool control = qobject_cast<QToolButton *>(widget) || qobject_cast<QLineEdit *>(widget) ||
                             qobject_cast<QComboBox *>(widget) || qobject_cast<QLabel *>(widget);
        if (!control || widget->parentWidget() == w.zoomBox() || widget == w->findChild<QLabel *>("LabelLomitko"))
            continue;
        if (widget->objectName().startsWith(QLatin1String("StatusPanel"))) {
            // The panels are read by their text, with their purpose beside it.
            QVERIFY(!widget->accessibleDescription().isEmpty());
            continue;
        }
        QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
    }
}

void TestMainWindow::unwritableSettingsStillStart()
{
    // A settings file of the earlier generation is rewritten at start; here
    // it cannot be (a folder nobody may change): the program starts all the
    // same, says so once, and prints.
    TestFolder folder;
    if (!test::freezeFolder(folder.root, true))
        QSKIP("this system cannot make a folder unchangeable");
    const auto thaw = qScopeGuard([&] { test::freezeFolder(folder.root, false); });
    const QString report = folder.drop(QStringLiteral("r.txt"), pages(2));
    Window w(folder);
    QVERIFY2(w->statusText(1).startsWith(QStringLiteral("Nastavenia sa nedajú uložiť")), qPrintable(w->statusText(1)));
    QTRY_VERIFY(w.showing());
    QCOMPARE(w->Prn().PageCount(), 2u);
    w->close();
    QVERIFY(!QFileInfo::exists(report));
}

void TestMainWindow::toolbarStaysAtTheTopWhileLocked()
{
    // While a report is composed (or its load error shown) the preview is
    // hidden; the toolbar stays where it was, not in the middle.
    TestFolder folder;
    folder.drop(QStringLiteral("r.txt"), pages(1));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    auto *header = w.child<QWidget>("HeaderPanel");
    const int top = header->y();
    w->LockWindow();
    QCoreApplication::processEvents();
    QVERIFY(!w->preview().isVisible());
    QCOMPARE(header->y(), top);
    w->UnlockWindow();
}

void TestMainWindow::rewrittenWhileShownIsNotDeleted()
{
    // A DOS application that prints every report into the same name writes
    // the next one while the first is shown: closing the window deletes the
    // report that was shown, never the new one, which is shown next.
    TestFolder folder;
    const QString report = folder.drop(QStringLiteral("TLAC.TXT"), pages(1, 2, "Prva"));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    QCOMPARE(w->Prn().PageCount(), 1u);
    QTest::qWait(20); // another modification time
    QCOMPARE(folder.drop(QStringLiteral("TLAC.TXT"), pages(3, 2, "Druha")), report);
    QTest::keyClick(w.form.get(), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QVERIFY(QFileInfo::exists(report));
    QTRY_VERIFY(w.showing());
    QCOMPARE(w->Prn().PageCount(), 3u);
    w->close();
    QVERIFY(!QFileInfo::exists(report));
}

void TestMainWindow::changedReportIsShownAgain()
{
    // A DOS batch file writes a report ("echo ... >"), closes it, and appends
    // a second part ("echo ... >>") a few seconds later: the window shows the
    // whole once its writer has closed it again, on the page it showed. The
    // real clock and the processes of this machine decide when it is done.
    TestFolder folder;
    const QString report = folder.drop(QStringLiteral("DAVKA.TXT"), pages(2, 2, "Prva"));
    Window w(folder, false);
    QTRY_VERIFY_WITH_TIMEOUT(w.showing(), 10000);
    QCOMPARE(w->Prn().PageCount(), 2u);
    w->btnLastPageClick();
    QFile writer(report);
    QVERIFY(writer.open(QIODevice::Append));
    writer.write("\f" + pages(2, 2, "Druha"));
    QVERIFY(writer.flush());
    QTest::qWait(500); // held open: not read while it is being written
    QCOMPARE(w->Prn().PageCount(), 2u);
    writer.close();
    QTRY_COMPARE_WITH_TIMEOUT(w->Prn().PageCount(), 4u, 10000);
    QCOMPARE(w->preview().pageNumber(), 2u);
    QCOMPARE(w.pageField()->text(), QStringLiteral("2"));
    QCOMPARE(w->statusText(1), QStringLiteral("Zostava sa zmenila, načítaná znova"));
    // What was shown last is what closing deletes.
    w->close();
    QVERIFY(!QFileInfo::exists(report));
}

void TestMainWindow::exitLeavesTheShownReport()
{
    // "Ukončiť program" while a report is shown: the settings are saved, the
    // program ends, and the report stays for the next start.
    TestFolder folder;
    const QString report = folder.drop(QStringLiteral("r.txt"), pages(2));
    Window w(folder);
    QTRY_VERIFY(w.showing());
    // The view state the window saves is the preview's, as the user left it.
    w->preview().setZoomPercent(150);
    const bool margins = !w->preview().showMargins();
    w->preview().setShowMargins(margins);
    answerMessage(QMessageBox::Yes);
    QTimer::singleShot(0, w.form.get(), [&w] { w->itTrayCloseClick(); });
    // Were the exit refused, the loop would run on: give up after a while.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0); // the event loop ends
    QVERIFY(QFileInfo::exists(report));
    // The DOS application's window, minimised when the report came, is given back.
    QCOMPARE(w.log->restored, QList<ForeignWindow>{4242});
    QVERIFY(readSettings(folder).contains(QStringLiteral("ZoomStart=150")));
    QVERIFY(readSettings(folder).contains(margins ? QStringLiteral("ShowMargins=1") : QStringLiteral("ShowMargins=0")));
}

void TestMainWindow::whichWritersAreSeenIsSaidAtStart()
{
    // A queue on a network share, whose writers are never seen, and the
    // settle time of the settings: said in the status bar at start, and
    // kept as the panel's tooltip after the waiting text has replaced it.
    TestFolder folder("SettleSeconds=25\n");
    MainWindowOptions options;
    options.programFolder = folder.root;
    options.tickInterval = 20;
    options.trayAvailable = true;
    options.windowService = std::make_unique<RecordingWindows>(std::make_shared<RecordingWindows::Log>());
    options.queue.network = true;
    TMainForm form(std::move(options));
    const QString note = QStringLiteral("Fronta je na sieťovom disku (sieť): zapisovateľov iných počítačov nevidno, "
                                        "zostavy sa berú po 25 s bez zmeny, prázdne po 60 s.");
    QCOMPARE(form.statusText(1), note);
    form.start();
    QTRY_COMPARE(form.statusText(1), QStringLiteral("Čakanie na dokument..."));
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("StatusPanel1"))->toolTip(), note);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
