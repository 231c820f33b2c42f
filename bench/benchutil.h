#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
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

// The 1,000-page report of the render and print benchmarks: 61,000 lines of
// 78 characters of Slovak words, code page 852, 61 lines a page.
inline QByteArray slovakReport()
{
    // 61,000 lines of 78 characters, code page 852: 1,000 pages of 61 lines.
    const QStringList words =
        QString::fromUtf8("faktúra odberateľ dodávateľ množstvo cena spolu účet číslo dátum splatnosti "
                          "ďakujeme objednávka tovar služba mesiac Žilina Košice Prešov Bratislava "
                          "ľubovoľný šťastný čučoriedka päť ôsmy dôležitý ťava ňuchať")
            .split(u' ');
    QByteArray out;
    out.reserve(61000 * 80);
    int w = 0;
    for (int line = 0; line < 61000; ++line) {
        QString text = QStringLiteral("%1 ").arg(line + 1, 5);
        while (text.size() < 78)
            text += words[w++ % words.size()] + u' ';
        text.truncate(78);
        for (QChar c : text) {
            // Encode to code page 852 for the few letters used.
            static const QHash<QChar, char> cp852{{u'á', '\xa0'}, {u'ä', '\x84'}, {u'č', '\x9f'}, {u'ď', '\xd4'},
                                                  {u'é', '\x82'}, {u'í', '\xa1'}, {u'ľ', '\x96'}, {u'ň', '\xe5'},
                                                  {u'ó', '\xa2'}, {u'ô', '\x93'}, {u'š', '\xe7'}, {u'ť', '\x9c'},
                                                  {u'ú', '\xa3'}, {u'ý', '\xec'}, {u'ž', '\xa7'}, {u'Ž', '\xa6'}};
            out += c.unicode() < 0x80 ? char(c.unicode()) : cp852.value(c, '?');
        }
        out += "\r\n";
    }
    return out;
}

inline void figure(const char *name, double value, const char *unit, double goal, bool lowerIsBetter = true)
{
    const bool met = lowerIsBetter ? value < goal : value >= goal;
    std::printf("%-52s %10.3f %-6s (goal %s %g: %s)\n", name, value, unit, lowerIsBetter ? "<" : ">=", goal,
                met ? "met" : "NOT met");
}

} // namespace zorv::bench
