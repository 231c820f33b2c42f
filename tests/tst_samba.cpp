// The print server of an office with several DOS seats: the seats write
// their reports into a Samba share of the watcher's queue, the server runs
// `zorvprinter --watch` on it as an ordinary user (its service user). Real
// smbd (tests/samba/start-samba.sh, the share of the README's recipe), real
// clients (libsmbclient writers that pause like a DOS application, a client
// killed mid-write, smbclient), the private CUPS scheduler; each report
// carries a marker, and the jobs the scheduler kept tell how often and how
// whole each was printed. Then the share mounted through FUSE (smbnetfs),
// as a watcher on another machine sees it, and a second watcher that must
// refuse to start.
#include "sambaclient.h"
#include "watchprocess.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>
#include <functional>
#include <memory>

using namespace zorv;

namespace {

// The folders the test server's shares serve: the recipe's share (the
// watcher's user owns the files its seats write) and the same share owned
// by another user.
struct ShareKind {
    QString share;
    QString programFolder;
    const char *filesOwner;
};

ShareKind shareKind(const test::SambaServer &server, bool ownFiles)
{
    return ownFiles ? ShareKind{QStringLiteral("zostavy"), server.dir() + QStringLiteral("/server"), test::WatcherUser}
                    : ShareKind{QStringLiteral("cudzie"), server.dir() + QStringLiteral("/other"), test::OtherUser};
}

// A fresh program folder with its queue: the folder the watcher's, the queue
// the share's user's (writable by both when they differ, as an
// administrator who shares a folder between two users sets it up).
void prepare(const ShareKind &kind)
{
    QDir(kind.programFolder).removeRecursively();
    QVERIFY(QDir().mkpath(kind.programFolder + QStringLiteral("/Temp")));
    QVERIFY(test::giveTo(kind.programFolder, test::WatcherUser));
    QVERIFY(test::giveTo(kind.programFolder + QStringLiteral("/Temp"), kind.filesOwner));
    if (qstrcmp(kind.filesOwner, test::WatcherUser) != 0)
        QVERIFY(QFile::setPermissions(kind.programFolder + QStringLiteral("/Temp"),
                                      QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup |
                                          QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther));
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether a queue holds no report any more, waiting or claimed.
bool queueEmpty(const QString &queue)
{
    QStringList left = entries(queue);
    left.removeAll(QStringLiteral(".zorvprinter.lock"));
    if (left == QStringList{QStringLiteral("TLAC")} && entries(queue + QStringLiteral("/TLAC")).isEmpty())
        return true;
    return left.isEmpty();
}

// The recipe's share, fresh, as a FUSE mount shows it; why not, when it
// cannot be mounted here.
QString mountRecipeShare(test::SmbMount &mount, const test::SambaServer &server, QString *share)
{
    if (const QString why = mount.mount(server); !why.isEmpty())
        return why;
    const ShareKind kind = shareKind(server, true);
    prepare(kind);
    *share = mount.share(kind.share);
    return QFileInfo(*share).isDir() ? QString() : QStringLiteral("the mount shows no %1").arg(*share);
}

// Runs the event loop until done() or timeoutMs; true when done.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

// The clients of one run: each writes its report when started, some after
// another has finished.
struct Clients {
    std::vector<std::unique_ptr<test::SmbWriter>> writers;
    QHash<int, int> whole;    // marker -> pages, each to be printed once and whole
    QStringList problems;

    test::SmbWriter *write(const test::SambaServer &server, const QString &share, const QString &name, int id,
                           int pages, int pieces, int pauseMs, int holdEmptyMs = 0)
    {
        auto writer = std::make_unique<test::SmbWriter>();
        if (!writer->start(server, share, name, soak::makeReport(id, pages), pieces, pauseMs, holdEmptyMs))
            problems << QStringLiteral("the client of %1 did not start").arg(name);
        whole.insert(id, pages);
        writers.push_back(std::move(writer));
        return writers.back().get();
    }

    // The writers of a busy morning: pauses of 2 and 5 s, a report held at
    // 0 bytes for 3 s, `clients` clients at once, and a report whose name
    // comes again a second after it was closed (again()).
    void startMorning(const test::SambaServer &server, const QString &share, int clients)
    {
        write(server, share, QStringLiteral("POMALY2.TXT"), 1, 3, 4, 2000);
        write(server, share, QStringLiteral("POMALY5.TXT"), 2, 2, 3, 5000);
        write(server, share, QStringLiteral("PRAZDNY.TXT"), 3, 1, 2, 500, 3000);
        m_first = write(server, share, QStringLiteral("ZNOVA.TXT"), 4, 2, 2, 500);
        for (int i = 0; i < clients; ++i)
            write(server, share, QStringLiteral("KLIENT%1.TXT").arg(i, 2, 10, QLatin1Char('0')), 10 + i, 1 + i % 2, 3,
                  1000);
    }
    // The same name again, a second after the first report of it was closed.
    bool again(const test::SambaServer &server, const QString &share)
    {
        if (!waitFor([this] { return m_first->closedAtMs() > 0; }, 30000))
            return false;
        QTest::qWait(1000);
        write(server, share, QStringLiteral("ZNOVA.TXT"), 5, 1, 2, 500);
        return true;
    }

private:
    test::SmbWriter *m_first = nullptr;
};

} // namespace

class TestSamba : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void writersOfAShare_data();
    void writersOfAShare();
    void watcherOnAMount();
    void secondWatcherIsRefused_data();
    void secondWatcherIsRefused();
    void recipeIsWhatTheTestsRun();

private:
    test::SambaServer m_server;
};

void TestSamba::initTestCase()
{
    if (!test::withCups())
        QSKIP("needs the private CUPS queues");
    if (const QString why = test::usersUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no users of its own: %1").arg(why)));
    if (const QString why = m_server.unavailable(); !why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no Samba server: %1").arg(why)));
}

void TestSamba::writersOfAShare_data()
{
    QTest::addColumn<bool>("ownFiles");
    QTest::addColumn<QString>("howTaken"); // what the queue's log says of a report it took
    QTest::newRow("share forced to the watcher's user") << true << "no one holds it open";
    QTest::newRow("share forced to another user") << false << "taken early: its writer cannot be seen";
}

void TestSamba::writersOfAShare()
{
    // Every kind of writer of a busy morning at once: pauses of 2 and 5
    // seconds, a report held at 0 bytes for 3 s, the same name again a
    // second after the first was closed, ten clients at once, a client
    // killed in the middle of its report, smbclient.
    QFETCH(bool, ownFiles);
    QFETCH(QString, howTaken);
    const ShareKind kind = shareKind(m_server, ownFiles);
    prepare(kind);
    test::WatchProcess w;
    w.user = QString::fromLatin1(test::WatcherUser);
    w.env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorv.queue.debug=true"));
    w.start(kind.programFolder);
    if (QTest::currentTestFailed())
        return;

    Clients c;
    c.startMorning(m_server, kind.share, 10);
    test::SmbWriter *killed = c.write(m_server, kind.share, QStringLiteral("ZABITY.TXT"), 6, 6, 3, 4000);
    c.whole.remove(6);
    if (const QString error = test::smbclientPut(m_server, kind.share, QStringLiteral("PUT.TXT"),
                                                 soak::makeReport(7, 2));
        !error.isEmpty())
        c.problems << error;
    c.whole.insert(7, 2);
    QVERIFY2(c.problems.isEmpty(), qPrintable(c.problems.join(u'\n')));

    QVERIFY(c.again(m_server, kind.share));
    // The killed client: two of its three pieces written, then gone.
    QVERIFY(waitFor([&] { return killed->piecesWritten() >= 2; }, 30000));
    killed->kill();

    for (auto &writer : c.writers) {
        if (writer.get() != killed)
            QVERIFY2(writer->finish(60000), qPrintable(writer->errors()));
    }
    const int expected = int(c.whole.size()) + 1; // and the killed client's part
    QVERIFY2(waitFor([&] { return w.said(" vytlačená (", expected); }, 120000), w.log.constData());
    QTest::qWait(2000); // nothing more comes
    w.stop();
    const QString log = QString::fromUtf8(w.log);

    // Each whole report once and whole; the killed client's report once, as
    // far as it got, and never again.
    QList<soak::SpooledJob> jobs = w.jobs();
    QList<soak::SpooledJob> partial;
    for (qsizetype i = jobs.size() - 1; i >= 0; --i) {
        if (jobs.at(i).ids.value(0) == 6)
            partial << jobs.takeAt(i);
    }
    const QStringList problems = soak::checkJobs(jobs, c.whole);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + u'\n' + log));
    QCOMPARE(partial.size(), 1);
    // Its pages in order as far as they got (the last one may have been cut
    // off before its header).
    QList<int> ids = partial.first().ids;
    if (ids.size() > 1 && ids.last() == -1)
        ids.removeLast();
    QVERIFY2(ids == QList<int>(ids.size(), 6), qPrintable(QStringLiteral("pages of report %1").arg(
                                                    QString::fromLatin1(QByteArray::number(ids.size())))));
    QVERIFY(partial.first().closed.isEmpty());
    QCOMPARE(log.count(QStringLiteral(" vytlačená (")), expected);
    QVERIFY2(log.contains(howTaken), qPrintable(log));
    // Nothing left behind: no report, no working folder, no lock.
    QCOMPARE(entries(kind.programFolder + QStringLiteral("/Temp")), QStringList());
}

void TestSamba::watcherOnAMount()
{
    // A watcher on another machine: the share mounted through FUSE (no file
    // events, no RENAME_NOREPLACE, no hard links, a file a client holds open
    // can be neither renamed nor deleted). Nothing is printed twice or half.
    test::SmbMount mount;
    QString share;
    if (const QString why = mountRecipeShare(mount, m_server, &share); !why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no FUSE mount of the share: %1").arg(why)));
    const ShareKind kind = shareKind(m_server, true);

    test::WatchProcess w;
    QVERIFY(QFile::link(share, w.root.filePath(QStringLiteral("Temp.mount"))));
    QVERIFY(QDir(w.queue()).removeRecursively());
    QVERIFY(QFile::rename(w.root.filePath(QStringLiteral("Temp.mount")), w.queue()));
    w.user = QString::fromLatin1(test::WatcherUser);
    w.env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorv.queue.debug=true"));
    w.start();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(w.said("sieťovom disku (fuse"), 20000);

    Clients c;
    c.startMorning(m_server, kind.share, 3);
    QVERIFY2(c.problems.isEmpty(), qPrintable(c.problems.join(u'\n')));
    QVERIFY(c.again(m_server, kind.share));
    for (auto &writer : c.writers)
        QVERIFY2(writer->finish(60000), qPrintable(writer->errors()));

    // Report 4 may be gone before anyone could take it: its client wrote
    // the same name anew a second later, and the mount tells nothing of
    // that first close. Every other one is printed.
    QHash<int, int> must = c.whole;
    must.remove(4);
    QVERIFY2(waitFor([&] { return w.said(" vytlačená (", int(must.size())) && queueEmpty(share); }, 120000),
             w.log.constData());
    QTest::qWait(3000); // nothing more comes
    w.stop();
    const QString log = QString::fromUtf8(w.log);

    QList<soak::SpooledJob> jobs = w.jobs();
    QHash<int, int> printed = must;
    if (std::any_of(jobs.begin(), jobs.end(), [](const soak::SpooledJob &job) { return job.ids.value(0) == 4; }))
        printed.insert(4, 2);
    const QStringList problems = soak::checkJobs(jobs, printed);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n') + u'\n' + log));
    QVERIFY2(!log.contains(QStringLiteral("z kópie")) && !log.contains(QStringLiteral("nedá sa odstrániť")),
             qPrintable(log));
    QCOMPARE(entries(kind.programFolder + QStringLiteral("/Temp")), QStringList());
}

void TestSamba::secondWatcherIsRefused_data()
{
    QTest::addColumn<bool>("serverFirst");
    QTest::newRow("through the mount, while the server's own watcher runs") << true;
    QTest::newRow("on the server, while one watches through the mount") << false;
}

void TestSamba::secondWatcherIsRefused()
{
    // The folder's flock does not cross the network: the lock file in the
    // queue does. The second watcher refuses to start and says who holds
    // the queue; the first prints on, alone.
    QFETCH(bool, serverFirst);
    test::SmbMount mount;
    QString share;
    if (const QString why = mountRecipeShare(mount, m_server, &share); !why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no FUSE mount of the share: %1").arg(why)));
    const ShareKind kind = shareKind(m_server, true);
    // A program folder whose queue is the mounted share.
    QTemporaryDir remote;
    QVERIFY(QFile::link(share, remote.filePath(QStringLiteral("Temp"))));
    QVERIFY(test::giveTo(remote.path(), test::WatcherUser));

    test::WatchProcess first;
    first.user = QString::fromLatin1(test::WatcherUser);
    first.start(serverFirst ? kind.programFolder : remote.path());
    if (QTest::currentTestFailed())
        return;
    QProcess second;
    QProcessEnvironment env = first.env;
    env.insert(QStringLiteral("HOME"), first.root.filePath(QStringLiteral(".home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), first.root.filePath(QStringLiteral(".home/run")));
    second.setProcessEnvironment(env);
    test::runAs(second, test::WatcherUser, test::programForUsers(),
                {QStringLiteral("--watch"), QStringLiteral("--dir"), serverFirst ? remote.path() : kind.programFolder,
                 QStringLiteral("--printer"), QString::fromLatin1(test::Queue300)});
    second.start();
    QVERIFY(second.waitForFinished(30000));
    const QString said = QString::fromUtf8(second.readAllStandardError());
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(said.contains(QStringLiteral("sa už sleduje: ZorvPrinter na počítači %1 (proces %2, používateľ %3)")
                               .arg(QSysInfo::machineHostName())
                               .arg(first.watch.processId())
                               .arg(QString::fromLatin1(test::WatcherUser))),
             qPrintable(said));

    if (const QString error = test::smbclientPut(m_server, kind.share, QStringLiteral("A.TXT"), soak::makeReport(1, 1));
        !error.isEmpty())
        QFAIL(qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(first.said(" vytlačená (", 1), 60000);
    first.stop();
    const QStringList problems = first.checkPrinted({{1, 1}});
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    // The lock went with its watcher. Through the mount, Samba removes a
    // file at the last close of its handles, and the FUSE client may close
    // its own a moment after the watcher has gone (on a loaded machine,
    // many seconds later: the bound is generous, the wait ends at once).
    QTRY_VERIFY2_WITH_TIMEOUT(entries(kind.programFolder + QStringLiteral("/Temp")).isEmpty(),
                              qPrintable(entries(kind.programFolder + QStringLiteral("/Temp")).join(u' ')), 60000);
}

void TestSamba::recipeIsWhatTheTestsRun()
{
    // The share these tests serve is the recipe's (the build takes it from
    // data/zorvprinter-samba.conf); the README and the guide show that file.
    QFile recipe(test::sourceDir() + QStringLiteral("/data/zorvprinter-samba.conf"));
    QVERIFY(recipe.open(QIODevice::ReadOnly));
    QString section = QString::fromUtf8(recipe.readAll());
    section = section.mid(section.indexOf(QStringLiteral("[zostavy]")));
    QVERIFY(section.contains(QStringLiteral("force user = zorvprinter")));
    QStringList wanted;
    for (const QString &line : section.split(u'\n', Qt::SkipEmptyParts))
        wanted << line.trimmed();
    for (const char *doc : {"README.md", "docs/navod.md"}) {
        QFile f(test::sourceDir() + u'/' + QString::fromLatin1(doc));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A code block in the document, indented as its place there asks.
        QStringList lines;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n'))
            lines << line.trimmed();
        const qsizetype at = lines.indexOf(wanted.first());
        QVERIFY2(at >= 0 && lines.mid(at, wanted.size()) == wanted, doc);
    }
}

QTEST_GUILESS_MAIN(TestSamba)
#include "tst_samba.moc"
