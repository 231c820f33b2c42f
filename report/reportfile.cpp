/*
 * Opens report files safely by descriptor and decodes file names. OpenReportFile accepts only a
 * regular file reached without a final symbolic link, and records its identity from the same
 * descriptor. ReportSource opens its file on the first call to open() and rewinds it on each later
 * call. DecodeFileName reads raw names as UTF-8 and falls back to the report text conversion when
 * they are not UTF-8.
 */
#include "report/reportfile.h"

#include "core/errors.h"
#include "report/codepage.h"

#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

int OpenReportFile(const QByteArray &nativePath, FileIdentity *identity, QString *error)
{
    // O_NOFOLLOW makes a final symbolic link fail with ELOOP, which is reported as a link.
    // O_NONBLOCK keeps the open of a FIFO or device from waiting before fstat rejects it.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        *error = e == ELOOP ? QStringLiteral("je to odkaz, nie súbor") : systemError(e);
        return -1;
    }
    struct stat st {};
    // fstat on the descriptor describes the file actually opened, even if the path names another
    // file by now.
    if (::fstat(fd, &st) != 0) {
        *error = systemError(errno);
        ::close(fd);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("je to priečinok, nie súbor");
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("nie je to obyčajný súbor");
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag was only for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (identity)
        *identity = IdentityFromStat(st);
    return fd;
}

ReportSource::ReportSource(QByteArray nativePath, QString shownPath)
    : m_nativePath(std::move(nativePath)), m_shownPath(std::move(shownPath))
{
}

ReportSource::~ReportSource() = default;

QFile &ReportSource::open()
{
    // Every read after the first sees the file first opened, and m_identity stays the identity
    // recorded then.
    if (m_file) {
        m_file->seek(0);
        return *m_file;
    }
    QString error;
    const int fd = OpenReportFile(m_nativePath, &m_identity, &error);
    if (fd < 0)
        throw Error(QStringLiteral("Súbor %1 sa nedá otvoriť: %2").arg(m_shownPath, error));
    auto file = std::make_unique<QFile>();
    // On success the QFile owns the descriptor and closes it when it is destroyed.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(QStringLiteral("Súbor %1 sa nedá otvoriť: %2").arg(m_shownPath, file->errorString()));
    }
    m_file = std::move(file);
    return *m_file;
}

QString DecodeFileName(const QByteArray &rawName)
{
    // A stateless decoder handles each name on its own. Bytes that are not valid UTF-8 set
    // hasError and go to ConvertReportText instead.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder(rawName);
    if (!decoder.hasError())
        return name;
    return ConvertReportText(rawName, false);
}

} // namespace zorv
