#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zorv::bench {

// Median wall time in milliseconds of `runs` calls of fn.
inline double medianMs(int runs, const std::function<void()> &fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Resident set size of this process in kB (Linux), 0 when unknown.
inline long residentKb(const char *field = "VmRSS:")
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// The allocator settings of the program (app/main.cpp), so that the figures
// are the program's.
inline void tuneAllocatorAsTheProgram()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
#endif
}

// The tests' private CUPS scheduler (tests/cups/start-cups.sh) in folder,
// with CUPS_SERVER pointing at it; stopped again when this goes out of scope.
class PrivateCups {
public:
    PrivateCups(const QString &sourceDir, const QString &folder) : m_source(sourceDir), m_folder(folder)
    {
        m_started = QProcess::execute(QStringLiteral("bash"),
                                      {m_source + QStringLiteral("/tests/cups/start-cups.sh"), m_folder}) == 0;
        if (m_started)
            qputenv("CUPS_SERVER", (m_folder + QStringLiteral("/cups.sock")).toLocal8Bit());
        else
            std::fprintf(stderr, "the private CUPS scheduler did not start\n");
    }
    ~PrivateCups()
    {
        if (m_started)
            QProcess::execute(QStringLiteral("bash"),
                              {m_source + QStringLiteral("/tests/cups/stop-cups.sh"), m_folder});
    }
    PrivateCups(const PrivateCups &) = delete;
    PrivateCups &operator=(const PrivateCups &) = delete;
    bool started() const { return m_started; }
    QString folder() const { return m_folder; }

private:
    QString m_source;
    QString m_folder;
    bool m_started = false;
};

inline void figure(const char *name, double value, const char *unit, double goal, bool lowerIsBetter = true)
{
    const bool met = lowerIsBetter ? value < goal : value >= goal;
    std::printf("%-52s %10.3f %-6s (goal %s %g: %s)\n", name, value, unit, lowerIsBetter ? "<" : ">=", goal,
                met ? "met" : "NOT met");
}

} // namespace zorv::bench
