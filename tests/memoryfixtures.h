#pragma once

// Reports that ask for much memory with few bytes, made on the spot: the
// memory tests and bench_memory compose them with the program itself.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace zorv::test {

// A BMP of width x height pixels, 8 bits a pixel, run-length compressed:
// squares of 250 pixels in grey levels that depend on seed, so that two
// seeds give two different pictures. 5000 x 5000 pixels take 211 KB of file
// and 25 MB decoded.
inline QByteArray rleBmp(int width, int height, int seed, qint32 pixelsPerMetre = 0)
{
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 250) {
            const int run = qMin(250, width - x);
            pixels.append(char(run));
            pixels.append(char((x / 250 + y / 250 + seed) & 0xFF));
        }
        pixels.append("\0\0", 2); // end of the row
    }
    pixels.append("\0\1", 2); // end of the picture
    const quint32 offset = 14 + 40 + 256 * 4;
    QByteArray b;
    auto le32 = [&b](quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [&b](quint16 v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    b.append("BM");
    le32(offset + quint32(pixels.size()));
    le32(0);
    le32(offset);
    le32(40);
    le32(quint32(width));
    le32(quint32(height));
    le16(1);
    le16(8);
    le32(1); // BI_RLE8
    le32(quint32(pixels.size()));
    le32(quint32(pixelsPerMetre));
    le32(quint32(pixelsPerMetre));
    le32(256);
    le32(0);
    for (int i = 0; i < 256; ++i) {
        const int grey = (i * 37 + seed * 11) & 0xFF;
        le32(quint32(grey | grey << 8 | grey << 16));
    }
    return b + pixels;
}

// A program folder with count hard links of one such picture, or count
// different pictures (different = true), in its
// bmp/ folder, named p000.bmp ..., and a report REPORT.TXT that shows each
// of them on a line of its own after a line of text, at its own size or
// stretched into box ("20,5": 20 characters by 5 lines). Returns the
// report's path.
inline QString pictureReport(const QString &folder, int count, bool different, const QByteArray &box = {},
                             int size = 5000)
{
    QDir(folder).mkpath(QStringLiteral("bmp"));
    const QString first = QDir(folder).filePath(QStringLiteral("bmp/p000.bmp"));
    QByteArray report;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("p%1.bmp").arg(i, 3, 10, QLatin1Char('0'));
        const QString path = QDir(folder).filePath(QStringLiteral("bmp/") + name);
        if (i == 0 || different) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return QString();
            f.write(rleBmp(size, size, different ? i : 0));
        } else if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0) {
            return QString();
        }
        report += "Obrazok " + QByteArray::number(i) + "\r\n\x06" + name.toLatin1() +
                  (box.isEmpty() ? QByteArray() : "," + box) + "\x06\r\n";
    }
    report += "Koniec zostavy\r\n";
    const QString reportPath = QDir(folder).filePath(QStringLiteral("REPORT.TXT"));
    QFile f(reportPath);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(report);
    return reportPath;
}

// An Epson ESC/P report that sets zero line spacing (ESC 3 0) and prints
// lines short lines, all on one spot of one page, then goes back to 1/6
// inch spacing for a last line.
inline QByteArray zeroSpacingReport(int lines)
{
    QByteArray report = "\x1b@\x1b"
                        "3";
    report.append('\0');
    report.reserve(report.size() + qsizetype(lines) * 16 + 64);
    for (int i = 0; i < lines; ++i) {
        report += "Riadok ";
        report += QByteArray::number(i);
        report += "\r\n";
    }
    report += "\x1b"
              "2\r\nPosledny riadok\r\n\x0c";
    return report;
}

// What one run of a command came to, as the kernel counted it.
struct MeasuredRun {
    int status = -1;     // exit code; -1 when it did not end by itself
    double seconds = -1; // wall time
    double cpuSeconds = 0;
    long maxRssKb = 0; // peak resident size
};

// Runs command (looked up in PATH) and waits for it at most timeoutSeconds;
// its standard error goes to errPath when one is given. The peak resident
// size is the child's own, read back with wait4().
inline MeasuredRun runMeasured(const QStringList &command, int timeoutSeconds = 600, const QString &errPath = {})
{
    QList<QByteArray> args;
    for (const QString &a : command)
        args << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray err = QFile::encodeName(errPath);
    if (!err.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    MeasuredRun m;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return m;
    int status = 0;
    struct rusage usage {};
    bool timedOut = false;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (timer.elapsed() > qint64(timeoutSeconds) * 1000) {
            ::kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            timedOut = true;
            break;
        }
        QThread::msleep(20);
    }
    m.seconds = timer.nsecsElapsed() / 1e9;
    m.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6;
    m.maxRssKb = usage.ru_maxrss;
    m.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

} // namespace zorv::test
