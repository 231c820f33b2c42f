// A 1,000-page report: composing, rendering to PDF from the command line
// (CPU and wall time, peak memory, size of the PDF), and the same text
// through GNU enscript + ps2pdf and through paps + ps2pdf in the same run.
// Then a 100-page ESC/P report with bit images, rendered the same way.
//
//   bench_render [--keep DIR]
//
// Needs the packages of `scripts/install-deps.sh --bench`.
#include "bench/benchutil.h"
#include "pageprinter/pageprinter.h"
#include "languages/registry.h"
#include "tests/memoryfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace zorv;

namespace {

using test::MeasuredRun;
using test::runMeasured;

// A 100-page ESC/P report as a 24-pin printer gets it: on every page a
// heading, four bands of bit-image graphics (a bar chart, 180 dpi, 24 dots
// a band) and 40 lines of text.
QByteArray escpReport()
{
    QByteArray out = "\x1b@";
    for (int page = 1; page <= 100; ++page) {
        out += "\x1b"
               "E" +
               QByteArray("Prehlad predaja, strana ") + QByteArray::number(page) +
               "\x1b"
               "F\r\n";
        out += "\x1b"
               "3\x18"; // bands one below the other: 24/180 inch
        for (int band = 0; band < 4; ++band) {
            const int columns = 1200;
            out += "\x1b*\x27" + QByteArray(1, char(columns & 0xFF)) + QByteArray(1, char(columns >> 8));
            for (int x = 0; x < columns; ++x) {
                // Bars of varying height, a frame line at the bottom.
                const int bar = (x / 60 + page + band) % 7;
                const bool inBar = (x % 60) < 40;
                for (int b = 0; b < 3; ++b) {
                    quint8 dots = 0;
                    for (int bit = 0; bit < 8; ++bit) {
                        const int row = band * 24 + b * 8 + bit; // 0 at the top of the chart
                        const bool on = (inBar && row >= 96 - bar * 12) || row == 95;
                        dots |= quint8(on ? 0x80 >> bit : 0);
                    }
                    out += char(dots);
                }
            }
            out += "\r\n";
        }
        out += "\x1b"
               "2"; // 1/6 inch
        for (int line = 1; line <= 40; ++line)
            out += QByteArray::number(line).rightJustified(4) + "  Polozka " + QByteArray::number(page * 100 + line) +
                   "   mnozstvo 12 ks   cena 145,90   spolu 1 750,80 EUR\r\n";
        out += "\x0c";
    }
    return out;
}

// Renders a report with the program and prints its figures.
MeasuredRun renderWithProgram(const QString &report, const QString &pdf, const QString &folder,
                           const QStringList &extra = {})
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../zorvprinter");
    const MeasuredRun m = runMeasured(QStringList{program, QStringLiteral("--render"), report, QStringLiteral("--pdf"),
                                               pdf, QStringLiteral("--no-printer"), QStringLiteral("--dir"), folder} +
                                   extra);
    std::printf("%-52s %10.3f s\n", "  CPU time", m.cpuSeconds);
    std::printf("%-52s %10.3f s\n", "  wall time", m.seconds);
    std::printf("%-52s %10.1f MB\n", "  peak resident memory", m.maxRssKb / 1024.0);
    std::printf("%-52s %10.3f MB\n", "  PDF size", QFileInfo(pdf).size() / 1e6);
    return m;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir temp;
    QString dir = temp.path();
    if (argc > 2 && qstrcmp(argv[1], "--keep") == 0) {
        dir = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(dir);
    }
    const QString report = dir + QStringLiteral("/BIG.TXT");
    {
        QFile f(report);
        f.open(QIODevice::WriteOnly);
        f.write(bench::slovakReport());
    }

    // Composing in this process: the default settings of a fresh installation, no printer.
    Printer printer(false);
    TParamRec params;
    ParamsContext context;
    context.iniPath = dir + QStringLiteral("/zorvprinter.ini");
    context.allowRewrite = false;
    LoadParams(params, context);
    PictureContext pictures;
    pictures.programFolder = dir;
    ReportHost host;
    long rssBefore = bench::residentKb();
    double composeMs = 0;
    quint32 pages = 0;
    for (int i = 0; i < 3; ++i) {
        PagePrinter doc(printer);
        doc.setMargins(params.LineTop, params.LineLeft);
        QElapsedTimer t;
        t.start();
        LoadReport(report, doc, params, host, pictures);
        const double ms = t.nsecsElapsed() / 1e6;
        composeMs = i == 0 ? ms : qMin(composeMs, ms);
        pages = doc.PageCount();
    }
    std::printf("Report: 61,000 lines of 78 characters in code page 852, %u pages, default settings, no printer\n", pages);
    bench::figure("compose the document (best of 3)", composeMs / 1000, "s", 0.3);
    std::printf("%-52s %10ld kB\n", "  resident memory grew by", bench::residentKb() - rssBefore);

    std::printf("zorvprinter --render --pdf --no-printer:\n");
    const QString zorvPdf = dir + QStringLiteral("/zorv.pdf");
    const MeasuredRun zorv = renderWithProgram(report, zorvPdf, dir);

    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    const QString enscriptPdf = dir + QStringLiteral("/enscript.pdf");
    const MeasuredRun enscript =
        runMeasured(QStringList{sh, QStringLiteral("-c"),
                                // ps2pdf reads a file: from a pipe Ghostscript takes six times the CPU.
                                QStringLiteral("iconv -f CP852 -t ISO-8859-2 '%1' | enscript -q -B -X latin2 -f "
                                               "Courier10 -o '%2.ps' && ps2pdf '%2.ps' '%2'")
                                    .arg(report, enscriptPdf)});
    std::printf("GNU enscript + ps2pdf (exit %d):\n", enscript.status);
    std::printf("%-52s %10.3f s\n", "  CPU time", enscript.cpuSeconds);
    std::printf("%-52s %10.3f s\n", "  wall time", enscript.seconds);
    std::printf("%-52s %10.3f MB\n", "  PDF size", QFileInfo(enscriptPdf).size() / 1e6);
    const MeasuredRun paps = runMeasured(QStringList{
        sh, QStringLiteral("-c"),
        // paps draws every glyph as an outline path: stop it after two minutes.
        QStringLiteral("timeout 120 sh -c \"paps --encoding=CP852 --font='Liberation Mono 10' '%1' 2>/dev/null"
                       " | ps2pdf - '%2'\"")
            .arg(report, dir + QStringLiteral("/paps.pdf"))});
    if (paps.status == 124)
        std::printf("%-52s %10.3f s (stopped unfinished)\n", "paps + ps2pdf, wall time", paps.seconds);
    else
        std::printf("%-52s %10.3f s (exit %d)\n", "paps + ps2pdf, wall time", paps.seconds, paps.status);
    if (zorv.cpuSeconds > 0 && enscript.cpuSeconds > 0) {
        bench::figure("CPU time of zorvprinter / enscript + ps2pdf", zorv.cpuSeconds / enscript.cpuSeconds, "", 0.33);
        bench::figure("PDF size of zorvprinter", QFileInfo(zorvPdf).size() / 1e6, "MB", 1.2);
        std::printf("%-52s %10.2f\n", "  PDF size / enscript + ps2pdf's",
                    double(QFileInfo(zorvPdf).size()) / QFileInfo(enscriptPdf).size());
        std::printf("%-52s %10.1f x\n", "paps + ps2pdf wall time / zorvprinter's", paps.seconds / zorv.seconds);
    }

    const QString escp = dir + QStringLiteral("/ESCP.PRN");
    {
        QFile f(escp);
        f.open(QIODevice::WriteOnly);
        f.write(escpReport());
    }
    std::printf(
        "\nESC/P report: 100 pages, each with 4 bands of 24-pin bit images (1,200 columns) and 40 lines of text\n");
    std::printf("zorvprinter --render --pdf --no-printer --codes escp:\n");
    const MeasuredRun escpRender = renderWithProgram(escp, dir + QStringLiteral("/escp.pdf"), dir,
                                                  {QStringLiteral("--codes"), QStringLiteral("escp")});
    return zorv.status == 0 && escpRender.status == 0 ? 0 : 1;
}
