#pragma once
// Ordinary users of this machine for the tests (tests/testusers.sh makes
// them when the tests run as root): the watcher runs as "zorvwatch", as a
// print server's service user runs it, and "zorvdos" stands for another
// user (another seat's DOS program, the owner of a share). The watcher runs
// from a copy of the program that they can reach.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::test {

inline const char *WatcherUser = "zorvwatch";
inline const char *OtherUser = "zorvdos";

inline QString usersDir()
{
    return QString::fromLocal8Bit(qgetenv("ZORV_USERS_DIR"));
}

// Why the tests cannot run anything as another user; empty when they can.
inline QString usersUnavailable()
{
    if (usersDir().isEmpty())
        return QStringLiteral("no users folder (ZORV_USERS_DIR)");
    QFile why(usersDir() + QStringLiteral("/unavailable"));
    if (why.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(why.readAll().trimmed());
    if (::geteuid() != 0)
        return QStringLiteral("the tests are not run as root");
    for (const char *user : {WatcherUser, OtherUser}) {
        if (!::getpwnam(user))
            return QStringLiteral("no user %1").arg(QString::fromLatin1(user));
    }
    return {};
}

// The copy of the program that the users can run.
inline QString programForUsers()
{
    return usersDir() + QStringLiteral("/bin/zorvprinter");
}

// Gives a folder and everything in it to a user (and the user's group).
inline bool giveTo(const QString &path, const char *user)
{
    const passwd *pw = ::getpwnam(user);
    if (!pw)
        return false;
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-R"),
                                          QStringLiteral("%1:%2").arg(pw->pw_uid).arg(pw->pw_gid), path});
    return chown.waitForFinished(30000) && chown.exitCode() == 0;
}

// Makes a program run as the user: setpriv changes the user and group ids
// (dropping every capability of root) and keeps the environment, whose HOME
// and XDG_RUNTIME_DIR must then be the user's own.
inline void runAs(QProcess &process, const char *user, const QString &program, const QStringList &arguments)
{
    process.setProgram(QStringLiteral("setpriv"));
    process.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(QString::fromLatin1(user)),
                                     QStringLiteral("--regid=%1").arg(QString::fromLatin1(user)),
                                     QStringLiteral("--init-groups"), QStringLiteral("--")}
                         << program << arguments);
}

} // namespace zorv::test
