// Reports that ask for much memory with few bytes, composed by
// `zorvprinter --render … --pdf … --no-printer`: the program's peak resident
// size, wall and CPU time for each.
//
//   bench_memory [PROGRAM [LINES...]]
//
// PROGRAM defaults to the zorvprinter of this build (another build's program
// gives its figures for comparison); LINES are the line counts of the
// zero-spacing ESC/P reports (2000000 and 6000000 by default).
#include "bench/benchutil.h"
#include "tests/memoryfixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace zorv;

namespace {

// Target in MB shown beside each peak resident size by bench::figure; the exit status never
// depends on it, only on the programs' exit codes.
constexpr double MemoryGoalMb = 500;

// Prints one case's figures; maxRssKb is in kB, so 512000 kB shows as 500 MB. The flush makes each
// case appear as soon as it finishes, even when stdout is piped.
void report(const char *name, const test::MeasuredRun &m)
{
    std::printf("%s\n", name);
    bench::figure("  peak resident memory", m.maxRssKb / 1024.0, "MB", MemoryGoalMb);
    std::printf("  %-50s %10.3f s\n", "wall time", m.seconds);
    std::printf("  %-50s %10.3f s\n", "CPU time", m.cpuSeconds);
    std::printf("  %-50s %10d\n", "exit code", m.status);
    std::fflush(stdout);
}

// Composes one report to out.pdf in the case's own folder and sends the program's stderr to
// stderr.txt beside it, so runs never share output files.
test::MeasuredRun render(const QString &program, const QString &folder, const QString &reportPath)
{
    return test::runMeasured({program, QStringLiteral("--render"), reportPath, QStringLiteral("--pdf"),
                              QDir(folder).filePath(QStringLiteral("out.pdf")), QStringLiteral("--no-printer"),
                              QStringLiteral("--dir"), folder},
                             1200, QDir(folder).filePath(QStringLiteral("stderr.txt")));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // A first argument names the program; takeFirst removes it, so every argument left is a line
    // count.
    const QString program = args.isEmpty() ? QStringLiteral(ZORV_PROGRAM) : args.takeFirst();
    QList<int> lineCounts;
    // A non-numeric argument gives toInt's 0, which becomes a case of zero lines.
    for (const QString &a : std::as_const(args))
        lineCounts << a.toInt();
    if (lineCounts.isEmpty())
        lineCounts = {2000000, 6000000};
    std::printf("program: %s\n\n", qPrintable(program));

    int failures = 0;
    // The count, the different flag and the box are handed unchanged to test::pictureReport.
    struct PictureCase {
        const char *name;
        int count;
        bool different;
        QByteArray box;
    };
    const PictureCase pictureCases[] = {
        {"100 hard links of one 5000 x 5000 RLE bitmap (211 KB)", 100, false, {}},
        {"20 different 5000 x 5000 RLE bitmaps", 20, true, {}},
        {"20 different 5000 x 5000 RLE bitmaps, each in 20 x 5 characters", 20, true, "20,5"},
    };
    for (const PictureCase &c : pictureCases) {
        // A fresh temporary folder per case, removed with all its output at the end of the
        // iteration.
        QTemporaryDir dir;
        const QString reportPath = test::pictureReport(dir.path(), c.count, c.different, c.box);
        const test::MeasuredRun m = render(program, dir.path(), reportPath);
        report(c.name, m);
        // Adding the bool counts every run that exited with a non-zero code.
        failures += m.status != 0;
    }
    for (const int lines : std::as_const(lineCounts)) {
        QTemporaryDir dir;
        const QString reportPath = dir.filePath(QStringLiteral("REPORT.TXT"));
        QFile f(reportPath);
        // Exit code 2 keeps a report that could not be written apart from failed renders (1).
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        const QByteArray bytes = test::zeroSpacingReport(lines);
        f.write(bytes);
        f.close();
        // The size is in millions of bytes with one decimal: 12,345,678 bytes shows as 12.3 MB.
        const QByteArray name = QStringLiteral("ESC/P, ESC 3 0 and %1 short lines (%2 MB)")
                                    .arg(lines)
                                    .arg(bytes.size() / 1e6, 0, 'f', 1)
                                    .toUtf8();
        const test::MeasuredRun m = render(program, dir.path(), reportPath);
        report(name.constData(), m);
        // For example, 6 s over 6,000,000 lines gives 1.000 us per line.
        if (m.seconds > 0)
            std::printf("  %-50s %10.3f us\n", "wall time per line", m.seconds * 1e6 / lines);
        failures += m.status != 0;
    }
    return failures == 0 ? 0 : 1;
}
