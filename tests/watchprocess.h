#pragma once
// A program folder with its queue, and `zorvprinter --watch` watching it and
// printing to a queue of the tests' private CUPS scheduler; what it says and
// what the scheduler received from it.

#include "testsupport.h"
#include "testusers.h"
#include "watchsoak.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace zorv::test {

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct WatchProcess {
    QTemporaryDir root;
    QStringList spoolBefore = soak::spoolDocuments(cupsDir());
    QProcess watch;
    QByteArray log;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // Set before start(): the user the watcher runs as (testusers.h), and
    // options given after the usual ones (--settle).
    QString user;
    QStringList moreArguments;

    WatchProcess() { QDir().mkpath(queue()); }
    QString queue(const QString &name = QString()) const
    {
        const QString q = root.filePath(QStringLiteral("Temp"));
        return name.isEmpty() ? q : q + u'/' + name;
    }
    // Starts the watcher (on dir, or this program folder) and waits until it watches.
    void start(const QString &dir = QString())
    {
        const QStringList arguments = QStringList{QStringLiteral("--watch"), QStringLiteral("--dir"),
                                                  dir.isEmpty() ? root.path() : dir, QStringLiteral("--printer"),
                                                  QString::fromLatin1(Queue300)} +
                                      moreArguments;
        watch.setProcessChannelMode(QProcess::MergedChannels);
        if (user.isEmpty()) {
            watch.setProcessEnvironment(env);
            watch.start(programPath(), arguments);
        } else {
            // A home and a runtime folder of the user's own in the program
            // folder, which becomes the user's.
            const QByteArray name = user.toLocal8Bit();
            const QString home = root.filePath(QStringLiteral(".home"));
            QDir().mkpath(home + QStringLiteral("/run"));
            QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(giveTo(root.path(), name.constData()));
            QProcessEnvironment userEnv = env;
            userEnv.insert(QStringLiteral("HOME"), home);
            userEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
            watch.setProcessEnvironment(userEnv);
            runAs(watch, name.constData(), programForUsers(), arguments);
            watch.start();
        }
        QVERIFY(watch.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(said("Sledovanie fronty"), 20000);
    }
    // Whether the log holds text (at least `times` times) by now.
    bool said(const char *text, int times = 1)
    {
        log += watch.readAll();
        return log.count(text) >= times;
    }
    // Stops the watcher with a signal; returns how long it took (ms).
    qint64 stop(int signal = SIGTERM)
    {
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(watch.processId()), signal);
        if (!watch.waitForFinished(20000)) {
            watch.kill();
            watch.waitForFinished();
        }
        log += watch.readAll();
        return clock.elapsed();
    }
    // The jobs the scheduler received since this began.
    QList<soak::SpooledJob> jobs() const
    {
        QList<soak::SpooledJob> found;
        for (const QString &file : soak::spoolDocuments(cupsDir())) {
            if (!spoolBefore.contains(file))
                found << soak::readSpooledJob(file);
        }
        return found;
    }
    // The text of those jobs, as pdftotext reads it.
    QString jobText() const
    {
        QString text;
        for (const QString &file : soak::spoolDocuments(cupsDir())) {
            if (spoolBefore.contains(file))
                continue;
            QProcess pdf;
            pdf.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
            pdf.waitForFinished(30000);
            text += QString::fromUtf8(pdf.readAllStandardOutput());
        }
        return text;
    }
    // Each report (marker -> pages) printed exactly once and whole, nothing else.
    QStringList checkPrinted(const QHash<int, int> &expected) const { return soak::checkJobs(jobs(), expected); }
    QStringList leftInQueue() const
    {
        return QDir(queue()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace zorv::test
