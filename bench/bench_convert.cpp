// Code-page conversion throughput and the settings store's load and save.
#include "bench/benchutil.h"
#include "report/codepage.h"
#include "settings/params.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace zorv;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // 64 MB of report bytes (upper half included), cut into runs of 1 to 80 bytes.
    QRandomGenerator rng(852);
    QByteArray text(64 * 1024 * 1024, Qt::Uninitialized);
    // Each byte is 0x20 plus 0 to 0xDF, so it falls in 0x20 to 0xFF, and half the values need
    // code-page conversion.
    for (char &c : text)
        c = char(0x20 + rng.bounded(0xE0));
    std::vector<std::pair<int, int>> runs;
    for (int pos = 0; pos < text.size();) {
        // qMin cuts the last run to the bytes left, so the runs cover the text exactly.
        const int len = qMin(1 + int(rng.bounded(80)), int(text.size()) - pos);
        runs.emplace_back(pos, len);
        pos += len;
    }
    for (bool kamenicky : {false, true}) {
        // sink adds up the output sizes, so the conversions cannot be optimised away; zero would
        // mean nothing was converted.
        qsizetype sink = 0;
        const double ms = bench::medianMs(5, [&] {
            for (const auto &[pos, len] : runs)
                sink += ConvertReportText(QByteArrayView(text.constData() + pos, len), kamenicky).size();
        });
        // Throughput counts input bytes, e.g. 67.1 MB in 335 ms is about 200 MB/s.
        const double mbps = text.size() / 1e6 / (ms / 1000);
        bench::figure(kamenicky ? "ConvertReportText, Kamenický, runs of 1-80 bytes"
                                : "ConvertReportText, code page 852, runs of 1-80 bytes",
                      mbps, "MB/s", 200, false);
        if (sink == 0)
            return 1;
    }

    QTemporaryDir dir;
    ParamsContext context;
    context.iniPath = IniPath(dir.path());
    context.printers = {QStringLiteral("Laser A"), QStringLiteral("My Pdf Writer")};
    context.currentPrinter = 0;
    context.version = QStringLiteral("2.3.0.0");
    TParamRec seed;
    // Measured loads then read an existing file rather than creating it.
    LoadParams(seed, context); // creates the file
    const double ms = bench::medianMs(200, [&] {
        // A fresh record each round, so every load starts from defaults, as at program start.
        TParamRec rec;
        LoadParams(rec, context);
        SaveParams(rec, context);
    });
    bench::figure("LoadParams + SaveParams (median of 200)", ms, "ms", 5);
    return 0;
}
