#pragma once
// Clients of the tests' private Samba server (tests/samba/start-samba.sh,
// started by CTest around the tests that need it): writers through
// libsmbclient that pause like a DOS application on a mapped drive, the
// smbclient command, and a FUSE mount of the shares through smbnetfs, as a
// watcher on another machine would see them.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <sys/mount.h>

namespace zorv::test {

// The server CTest started: its folder, port and account.
class SambaServer {
public:
    SambaServer() : m_dir(QString::fromLocal8Bit(qgetenv("ZORV_SAMBA_DIR"))) {}

    QString dir() const { return m_dir; }
    // Why there is no server; empty when there is one.
    QString unavailable() const
    {
        if (m_dir.isEmpty())
            return QStringLiteral("no Samba folder (ZORV_SAMBA_DIR)");
        const QByteArray why = read(QStringLiteral("unavailable"));
        if (!why.isEmpty())
            return QString::fromLocal8Bit(why);
        if (port() <= 0)
            return QStringLiteral("the private smbd did not start");
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
            return QStringLiteral("no /usr/bin/python3 for libsmbclient (python3-smbc)");
        return {};
    }
    int port() const { return read(QStringLiteral("port")).toInt(); }
    QString user() const { return QString::fromLocal8Bit(read(QStringLiteral("account")).split(' ').value(0)); }
    QString password() const { return QString::fromLocal8Bit(read(QStringLiteral("account")).split(' ').value(1)); }
    // smb://127.0.0.1:PORT/SHARE/NAME
    QString url(const QString &share, const QString &name) const
    {
        return QStringLiteral("smb://127.0.0.1:%1/%2/%3").arg(port()).arg(share, name);
    }
    // The loopback address whose port 445 leads to the server (smbnetfs
    // knows no other port); empty when there is none.
    QString fuseAddress() const { return QString::fromLocal8Bit(read(QStringLiteral("fuse-address"))); }

private:
    QByteArray read(const QString &name) const
    {
        QFile f(m_dir + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }
    QString m_dir;
};

// One report written through libsmbclient (tests/samba/smbwrite.py): created,
// held at 0 bytes for holdEmptyMs, written in pieces with pauseMs between
// them, closed at the end.
class SmbWriter {
public:
    bool start(const SambaServer &server, const QString &share, const QString &name, const QByteArray &bytes,
               int pieces, int pauseMs, int holdEmptyMs = 0)
    {
        m_data = std::make_unique<QTemporaryDir>();
        const QString data = m_data->filePath(QStringLiteral("report"));
        QFile f(data);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QString::fromLocal8Bit(ZORV_TEST_SOURCE_DIR) + QStringLiteral("/tests/samba/smbwrite.py"),
                         server.url(share, name), server.user(), server.password(), data, QString::number(pieces),
                         QString::number(pauseMs), QString::number(holdEmptyMs)});
        return m_process.waitForStarted(10000);
    }
    // The pieces written so far (reads what the writer said).
    int piecesWritten()
    {
        m_said += m_process.readAllStandardOutput();
        return int(m_said.count("piece "));
    }
    // Waits for the writer; true when it closed the report.
    bool finish(int timeoutMs)
    {
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(timeoutMs);
        m_said += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0 && closedAtMs() > 0;
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Ends the client as a crash would: the server closes the file for it.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
        m_said += m_process.readAllStandardOutput();
    }
    // When it closed the report, ms since the epoch by this machine's clock; 0 before.
    qint64 closedAtMs()
    {
        m_said += m_process.readAllStandardOutput();
        const qsizetype at = m_said.indexOf("closed ");
        return at < 0 ? 0 : m_said.mid(at + 7).trimmed().split('\n').value(0).toLongLong();
    }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

    ~SmbWriter()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_data;
    QProcess m_process;
    QByteArray m_said;
};

// smbclient's put: a report written at once and closed. Returns "" or what went wrong.
inline QString smbclientPut(const SambaServer &server, const QString &share, const QString &name,
                            const QByteArray &bytes)
{
    QTemporaryDir data;
    const QString local = data.filePath(QStringLiteral("report"));
    QFile f(local);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QStringLiteral("cannot write %1").arg(local);
    f.close();
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("smbclient"),
                 {QStringLiteral("//127.0.0.1/%1").arg(share), QStringLiteral("-p"), QString::number(server.port()),
                  QStringLiteral("-U"), server.user() + u'%' + server.password(), QStringLiteral("-c"),
                  QStringLiteral("put %1 %2").arg(local, name)});
    if (!client.waitForFinished(60000) || client.exitCode() != 0)
        return QStringLiteral("smbclient: %1").arg(QString::fromLocal8Bit(client.readAll()));
    return {};
}

// The server's shares mounted through smbnetfs (FUSE, libsmbclient) under a
// folder of the server's, readable by every user; unmounted when this goes.
class SmbMount {
public:
    // Mounts; returns "" or why it cannot (no /dev/fuse, no smbnetfs, no
    // address on port 445).
    QString mount(const SambaServer &server)
    {
        m_address = server.fuseAddress();
        if (m_address.isEmpty())
            return QStringLiteral("no loopback address with port 445 for smbnetfs");
        if (QStandardPaths::findExecutable(QStringLiteral("smbnetfs")).isEmpty())
            return QStringLiteral("no smbnetfs");
        if (!QFileInfo(QStringLiteral("/dev/fuse")).exists())
            return QStringLiteral("no /dev/fuse");
        m_home = server.dir() + QStringLiteral("/smbnetfs-home");
        m_point = server.dir() + QStringLiteral("/mnt");
        QDir().mkpath(m_home + QStringLiteral("/.smb"));
        QDir().mkpath(m_point);
        write(m_home + QStringLiteral("/.smb/smbnetfs.conf"),
              QStringLiteral("auth \"%1\" \"%2\" \"%3\"\nshow_hidden_hosts true\nhost \"%1\" visible=true\n")
                  .arg(m_address, server.user(), server.password())
                  .toUtf8());
        write(m_home + QStringLiteral("/.smb/smb.conf"), "[global]\n  client min protocol = SMB2\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home);
        QProcess smbnetfs;
        smbnetfs.setProcessEnvironment(env);
        smbnetfs.setProcessChannelMode(QProcess::MergedChannels);
        // allow_other: the watcher runs as another user than the mount's.
        smbnetfs.start(QStringLiteral("smbnetfs"), {m_point, QStringLiteral("-o"), QStringLiteral("allow_other")});
        if (!smbnetfs.waitForFinished(30000) || smbnetfs.exitCode() != 0)
            return QStringLiteral("smbnetfs does not mount: %1").arg(QString::fromLocal8Bit(smbnetfs.readAll()));
        m_mounted = true;
        return {};
    }
    // A share as the mount shows it; the first looks may fail while
    // smbnetfs connects, so this waits until the share answers.
    QString share(const QString &name, int timeoutMs = 20000) const
    {
        const QString path = QStringLiteral("%1/%2/%3").arg(m_point, m_address, name);
        for (int waited = 0; waited < timeoutMs; waited += 250) {
            if (QFileInfo(path).isDir() && QDir(path).exists())
                return path;
            QThread::msleep(250);
        }
        return path;
    }
    ~SmbMount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_point).constData(), MNT_DETACH);
    }

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    QString m_address, m_home, m_point;
    bool m_mounted = false;
};

} // namespace zorv::test
