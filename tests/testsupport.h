#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zorv::test {

// True when the test runs against the private CUPS scheduler of the test
// scripts, false when it runs without any printer.
inline bool withCups()
{
    return qgetenv("ZORV_TEST_CUPS") == "1";
}

inline QString sourceDir()
{
    return QString::fromLocal8Bit(ZORV_TEST_SOURCE_DIR);
}

inline QString cupsDir()
{
    return QString::fromLocal8Bit(qgetenv("ZORV_CUPS_DIR"));
}

inline QString programPath()
{
    return QString::fromLocal8Bit(ZORV_TEST_PROGRAM);
}

// Makes a folder one whose entries cannot be added, renamed or removed (a
// queue the program may read but not change), or changeable again. Root is
// not held back by permissions: for root the folder is made immutable.
// Returns false when the system does not allow it.
inline bool freezeFolder(const QString &path, bool frozen)
{
    if (::geteuid() == 0) {
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), {frozen ? QStringLiteral("+i") : QStringLiteral("-i"), path});
        return chattr.waitForFinished(10000) && chattr.exitStatus() == QProcess::NormalExit && chattr.exitCode() == 0;
    }
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
    return QFile::setPermissions(path, frozen ? readOnly : readOnly | QFile::WriteOwner);
}

// What a program that a test ran did: its exit code (-1 when it did not
// finish in time, -2 when it crashed) and what it wrote.
struct ProcessResult {
    int exitCode = -1;
    QString out, err;
};

inline ProcessResult runProcess(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A report line of exactly n columns: "Zaciatok", words of wide and narrow
// letters, "Koniec" in the last columns.
inline QByteArray columnsLine(int n)
{
    QByteArray line = "Zaciatok";
    const QByteArray word = " MWiHmw0189";
    while (line.size() + word.size() <= n - 7)
        line += word;
    line += QByteArray(n - 7 - line.size(), '.');
    return line + " Koniec";
}

// Holds the calling thread to file permissions for as long as it lives, as
// any user is held, also when the tests run as root: root's overrides of
// them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) leave its effective set and
// come back afterwards. A folder of mode 000 is then out of reach for this
// thread only; other threads and processes are not affected.
class HeldToPermissions {
public:
    HeldToPermissions()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~HeldToPermissions()
    {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    HeldToPermissions(const HeldToPermissions &) = delete;
    HeldToPermissions &operator=(const HeldToPermissions &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_active = false;
};

// A folder that this thread may not read (mode 000, and the thread held to
// permissions, also as root) until release() or the end of the object.
class UnreadableFolder {
public:
    explicit UnreadableFolder(QString path) : m_path(std::move(path))
    {
        m_locked = QFile::setPermissions(m_path, QFile::Permissions());
        m_held.emplace();
    }
    ~UnreadableFolder() { release(); }
    UnreadableFolder(const UnreadableFolder &) = delete;
    UnreadableFolder &operator=(const UnreadableFolder &) = delete;

    bool locked() const { return m_locked; }
    void release()
    {
        m_held.reset();
        if (m_locked)
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_locked = false;
    }

private:
    QString m_path;
    bool m_locked = false;
    std::optional<HeldToPermissions> m_held;
};

// The queues that the test scheduler offers (see tests/cups/start-cups.sh).
inline const char *Queue300 = "ZorvPDF300";
inline const char *Queue600 = "ZorvPDF600";
inline const char *Queue1200 = "ZorvPDF1200";

} // namespace zorv::test
