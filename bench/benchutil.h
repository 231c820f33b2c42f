#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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

inline void figure(const char *name, double value, const char *unit, double goal, bool lowerIsBetter = true)
{
    const bool met = lowerIsBetter ? value < goal : value >= goal;
    std::printf("%-52s %10.3f %-6s (goal %s %g: %s)\n", name, value, unit, lowerIsBetter ? "<" : ">=", goal,
                met ? "met" : "NOT met");
}

} // namespace zorv::bench
