// The CUPS backend of ZorvPrinter: a raw CUPS queue whose device URI names
// a program folder (zorvprinter:/home/ucto/.local/share/ZorvPrinter) puts
// every job it is sent (through IPP, lpr or a Samba printer share) into that
// folder's queue Temp/, where the tray program or watch mode prints it.
//
// CUPS runs it as root (it is installed 0700 root), so that it can write into
// any user's queue; it does so as the owner of the queue folder, never as
// root: once the folder is open, it takes the folder's owner and group, and
// the report is created with them and with the folder's permissions (less
// the write permission of others). The way to the folder must not lead
// through a link (a user could otherwise send root's writes anywhere).
//
// A job CUPS runs again (a retry after a failure, a restart of the scheduler
// or of the job) is not queued twice: the jobs queued are recorded in the
// queue folder (.zorvprinter-ulohy) by their job-uuid.
#include "enqueue/queuewriter.h"
#include "enqueue/reportnames.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cups/backend.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

using namespace zorv;

namespace {

// The record of the jobs put into the queue, and how many it keeps: enough
// for every retry CUPS makes within days on a busy queue.
const char *const RecordName = ".zorvprinter-ulohy";
constexpr int RecordKeeps = 1000;

volatile std::sig_atomic_t stopped = 0;

void onStop(int)
{
    stopped = 1;
}

// A line for the scheduler's log and the job's state message.
void tell(const char *level, const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", level, text.toUtf8().constData());
    std::fflush(stderr);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The program folder that the device URI names: zorvprinter:/path (or
// zorvprinter:///path), with %-escapes for spaces and the like.
std::optional<QString> programFolderOf(const char *uri)
{
    char scheme[32], user[256], host[256], resource[4096];
    int port = 0;
    if (!uri || httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                                &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return std::nullopt;
    if (std::strcmp(scheme, "zorvprinter") != 0 || (host[0] && std::strcmp(host, "localhost") != 0) ||
        resource[0] != '/')
        return std::nullopt;
    QString folder = QString::fromUtf8(resource);
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

// The job as CUPS knows it across retries: its job-uuid, or else the queue
// and the job's number.
QByteArray jobKey(const char *jobId, const char *optionText)
{
    cups_option_t *options = nullptr;
    const int count = cupsParseOptions(optionText, 0, &options);
    const char *uuid = cupsGetOption("job-uuid", count, options);
    QByteArray key = uuid && *uuid ? QByteArray(uuid) : QByteArray(std::getenv("PRINTER")) + '/' + jobId;
    cupsFreeOptions(count, options);
    return key;
}

// Takes the owner and group of the queue folder for good: whatever this
// process writes from here on, it writes with that user's rights alone.
bool becomeFolderOwner(const struct stat &folder, QString *error)
{
    if (::geteuid() != 0 || folder.st_uid == 0)
        return true;
    const gid_t gid = folder.st_gid;
    if (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(folder.st_uid, folder.st_uid, folder.st_uid) != 0) {
        *error = QStringLiteral("Nedá sa prepnúť na vlastníka priečinka fronty: %1.").arg(systemError(errno));
        return false;
    }
    if (::setuid(0) == 0) {
        *error = QStringLiteral("Práva správcu sa nedajú odovzdať.");
        return false;
    }
    return true;
}

// The jobs put into one queue folder: one line per job, its key and the
// names its reports got. Locked while a job is written, so that two CUPS
// queues on the same folder do not lose each other's lines.
class JobRecord final {
public:
    ~JobRecord()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // As root, the record is made the queue folder's owner's too.
    bool open(int folderFd, const struct stat &folder)
    {
        m_fd = ::openat(folderFd, RecordName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return false;
        // Only a file of the folder's owner with no other name: in a folder
        // others may write, a hard link put there in its name must not have
        // root rewrite the file it leads to.
        struct stat st {};
        const bool ours = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                          (st.st_uid == folder.st_uid || st.st_uid == ::geteuid());
        if (!ours)
            errno = EPERM;
        QFile file;
        if (!ours || ::flock(m_fd, LOCK_EX) != 0 ||
            (::geteuid() == 0 && ::fchown(m_fd, folder.st_uid, folder.st_gid) != 0) ||
            !file.open(::dup(m_fd), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            const int error = errno;
            ::close(m_fd);
            m_fd = -1;
            errno = error;
            return false;
        }
        m_lines = file.readAll().split('\n');
        m_lines.removeAll(QByteArray());
        return true;
    }
    // The names the job's reports got when it was queued before.
    std::optional<QByteArray> find(const QByteArray &key) const
    {
        for (const QByteArray &line : m_lines) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.first() == key)
                return fields.value(1);
        }
        return std::nullopt;
    }
    void add(const QByteArray &key, const QStringList &names)
    {
        m_lines << key + '\t' + names.join(u' ').toUtf8() + '\t' +
                       QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8();
        if (m_lines.size() > RecordKeeps)
            m_lines = m_lines.mid(m_lines.size() - RecordKeeps / 2);
        const QByteArray text = m_lines.join('\n') + '\n';
        if (m_fd < 0)
            return; // said when it could not be opened
        if (::ftruncate(m_fd, 0) != 0 || ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) != text.size())
            tell("WARNING", QStringLiteral("Záznam úloh vo fronte sa nedá zapísať: %1.").arg(systemError(errno)));
    }

private:
    int m_fd = -1;
    QList<QByteArray> m_lines;
};

int listDevices()
{
    // No device to discover: the scheme, whose URI the administrator gives.
    cupsBackendReport("direct", "zorvprinter", "Unknown", "ZorvPrinter (fronta zostáv v priečinku programu)", nullptr,
                      nullptr);
    return CUPS_BACKEND_OK;
}

} // namespace

int main(int argc, char *argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 1)
        return listDevices();
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return CUPS_BACKEND_FAILED;
    }
    // A cancelled job ends the wait for its data: nothing half written stays.
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);

    const char *uri = cupsBackendDeviceURI(argv);
    const std::optional<QString> folder = programFolderOf(uri);
    if (!folder) {
        tell("ERROR", QStringLiteral("Adresa zariadenia %1 nemá tvar zorvprinter:/priečinok/programu.")
                          .arg(QString::fromUtf8(uri ? uri : "")));
        return CUPS_BACKEND_STOP;
    }
    const QString queue = *folder == QLatin1String("/") ? QStringLiteral("/Temp") : *folder + QStringLiteral("/Temp");

    // CUPS hands a job without filters over as a file, and then leaves the
    // copies to the backend; otherwise the data come on standard input.
    int input = STDIN_FILENO;
    int copies = 1;
    if (argc == 7) {
        input = ::open(argv[6], O_RDONLY | O_CLOEXEC);
        if (input < 0) {
            tell("ERROR", QStringLiteral("Súbor úlohy %1 sa nedá otvoriť: %2.")
                              .arg(QString::fromLocal8Bit(argv[6]), systemError(errno)));
            return CUPS_BACKEND_FAILED;
        }
        copies = qBound(1, std::atoi(argv[4]), 999);
    }

    QueueWriter writer;
    QString error;
    if (!writer.openFolder(queue, QueueWriter::Links::Refuse) || !becomeFolderOwner(writer.folderStatus(), &error)) {
        tell("ERROR", error.isEmpty() ? writer.errorString() : error);
        return CUPS_BACKEND_FAILED;
    }
    // Readable by whoever may read the folder; never writable by others.
    ::umask(0);
    const mode_t mode = writer.folderStatus().st_mode & 0664;
    const bool root = ::geteuid() == 0;

    const QByteArray key = jobKey(argv[1], argv[5]);
    JobRecord record;
    if (!record.open(writer.folderDescriptor(), writer.folderStatus()))
        tell("WARNING", QStringLiteral("Záznam úloh vo fronte %1 sa nedá otvoriť (%2); úloha, ktorú CUPS pošle "
                                       "znova, sa zapíše znova.")
                            .arg(queue, systemError(errno)));
    if (const std::optional<QByteArray> names = record.find(key)) {
        tell("INFO", QStringLiteral("Úloha %1 už je vo fronte %2 (%3); druhý raz sa nezapisuje.")
                         .arg(QString::fromLocal8Bit(argv[1]), queue, QString::fromUtf8(*names)));
        return CUPS_BACKEND_OK;
    }

    const QString title = QString::fromUtf8(argv[3]);
    QString name = ReportNameFromTitle(title);
    if (name.isEmpty())
        name = PortReportName(QDateTime::currentDateTime(), QByteArray(argv[1]).toLongLong());
    // Each copy is a report of its own: the queue prints every report once.
    QStringList written;
    QString failure;
    for (int copy = 0; copy < copies && failure.isEmpty(); ++copy) {
        if (copy > 0 && ::lseek(input, 0, SEEK_SET) != 0) {
            failure = QStringLiteral("Súbor úlohy sa nedá čítať znova: %1.").arg(systemError(errno));
            break;
        }
        if (!writer.begin(mode, root)) {
            failure = writer.errorString();
            break;
        }
        const qint64 bytes = writer.copyFrom(input, [] { return stopped != 0; });
        if (bytes == 0) {
            writer.discard();
            tell("INFO", QStringLiteral("Úloha %1 je prázdna; do fronty %2 sa nič nezapísalo.")
                             .arg(QString::fromLocal8Bit(argv[1]), queue));
            return CUPS_BACKEND_OK;
        }
        const QString report =
            bytes < 0 ? QString() : writer.commit([&](int attempt) { return NumberedName(name, attempt); });
        if (report.isEmpty())
            failure = writer.errorString();
        else
            written << report;
    }
    if (!written.isEmpty())
        record.add(key, written);
    if (!failure.isEmpty()) {
        tell("ERROR", failure);
        return CUPS_BACKEND_FAILED;
    }
    tell("INFO", QStringLiteral("Zostava zapísaná do fronty %1: %2.").arg(queue, written.join(QStringLiteral(", "))));
    return CUPS_BACKEND_OK;
}
