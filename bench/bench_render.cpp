// A 1,000-page report: composing, rendering to PDF from the command line, and
// the same text through GNU enscript + ps2pdf and through paps + ps2pdf.
//
//   bench_render [--keep DIR]
//
// Needs the packages of `scripts/install-deps.sh --bench`.
#include "bench/benchutil.h"
#include "pageprinter/pageprinter.h"
#include "report/interpreter.h"
#include "tests/memoryfixtures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace zorv;

namespace {

using test::MeasuredRun;
using test::runMeasured;

QByteArray slovakReport()
{
    // 61,000 lines of 78 characters, code page 852: 1,000 pages of 61 lines.
    const QStringList words = QString::fromUtf8(
        "faktúra odberateľ dodávateľ množstvo cena spolu účet číslo dátum splatnosti "
        "ďakujeme objednávka tovar služba mesiac Žilina Košice Prešov Bratislava "
        "ľubovoľný šťastný čučoriedka päť ôsmy dôležitý ťava ňuchať").split(u' ');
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
            static const QHash<QChar, char> cp852{
                {u'á', '\xa0'}, {u'ä', '\x84'}, {u'č', '\x9f'}, {u'ď', '\xd4'}, {u'é', '\x82'}, {u'í', '\xa1'},
                {u'ľ', '\x96'}, {u'ň', '\xe5'}, {u'ó', '\xa2'}, {u'ô', '\x93'}, {u'š', '\xe7'}, {u'ť', '\x9c'},
                {u'ú', '\xa3'}, {u'ý', '\xec'}, {u'ž', '\xa7'}, {u'Ž', '\xa6'}};
            out += c.unicode() < 0x80 ? char(c.unicode()) : cp852.value(c, '?');
        }
        out += "\r\n";
    }
    return out;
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
        f.write(slovakReport());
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

    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../zorvprinter");
    const MeasuredRun zorv = runMeasured({program, QStringLiteral("--render"), report, QStringLiteral("--pdf"),
                                       dir + QStringLiteral("/zorv.pdf"), QStringLiteral("--no-printer"),
                                       QStringLiteral("--dir"), dir});
    bench::figure("zorvprinter --render --pdf, in all", zorv.seconds, "s", 1.5);
    bench::figure("  its peak resident memory", zorv.maxRssKb / 1024.0, "MB", 150);

    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    const MeasuredRun enscript = runMeasured(
        {sh, QStringLiteral("-c"),
         QStringLiteral("iconv -f CP852 -t ISO-8859-2 '%1' | enscript -q -B -X latin2 -f Courier10 -o - | ps2pdf - '%2'")
             .arg(report, dir + QStringLiteral("/enscript.pdf"))});
    const MeasuredRun paps = runMeasured(
        {sh, QStringLiteral("-c"),
         // paps draws every glyph as an outline path: stop it after two minutes.
         QStringLiteral("timeout 120 sh -c \"paps --encoding=CP852 --font='Liberation Mono 10' '%1' 2>/dev/null"
                        " | ps2pdf - '%2'\"")
             .arg(report, dir + QStringLiteral("/paps.pdf"))});
    std::printf("%-52s %10.3f s (exit %d)\n", "GNU enscript + ps2pdf", enscript.seconds, enscript.status);
    if (paps.status == 124)
        std::printf("%-52s %10.3f s (stopped unfinished)\n", "paps + ps2pdf", paps.seconds);
    else
        std::printf("%-52s %10.3f s (exit %d)\n", "paps + ps2pdf", paps.seconds, paps.status);
    if (zorv.seconds > 0) {
        std::printf("%-52s %10.1f x\n", "enscript + ps2pdf time / zorvprinter time", enscript.seconds / zorv.seconds);
        std::printf("%-52s %10.1f x%s\n", "paps + ps2pdf time / zorvprinter time", paps.seconds / zorv.seconds,
                    paps.status == 124 ? " (at least)" : "");
    }
    return zorv.status == 0 ? 0 : 1;
}
