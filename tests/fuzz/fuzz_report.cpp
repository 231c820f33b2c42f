// libFuzzer target: any bytes as a report file, with pictures to find.
#include "pageprinter/pageprinter.h"
#include "languages/registry.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdint>

using namespace zorv;

namespace {

// State built once in LLVMFuzzerInitialize and reused by every input; members initialise in
// declaration order, so printer exists before doc is bound to it.
struct World {
    QTemporaryDir dir;
    Printer printer{false};
    PagePrinter doc{printer};
    TParamRec params;
    PictureContext pictures;
    ReportHost host;
    QString report;
};

World *world = nullptr;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// A bottom-up BMP with a 54-byte header (14 file bytes, 40 info bytes) and every pixel byte 0x55;
// ppm goes into both resolution fields.
QByteArray bmp(int w, int h, quint32 ppm, int bits = 24)
{
    // Rows are padded to whole 32-bit words: w=3 at 24 bits gives (72+31)/32=3 words, so 12 bytes
    // per row.
    const int row = ((w * bits + 31) / 32) * 4;
    QByteArray b("BM");
    auto le32 = [&b](quint32 v) { for (int i = 0; i < 4; ++i) b.append(char(v >> (8 * i))); };
    auto le16 = [&b](quint16 v) { b.append(char(v)); b.append(char(v >> 8)); };
    le32(54 + row * h); le32(0); le32(54); le32(40); le32(quint32(w)); le32(quint32(h));
    le16(1); le16(quint16(bits)); le32(0); le32(quint32(row * h)); le32(ppm); le32(ppm); le32(0); le32(0);
    b.append(QByteArray(row * h, '\x55'));
    return b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    world = new World;
    QDir(world->dir.path()).mkpath(QStringLiteral("bmp"));
    const QString bmpDir = world->dir.filePath(QStringLiteral("bmp/"));
    writeFile(bmpDir + QStringLiteral("a.bmp"), bmp(8, 4, 3780));
    writeFile(bmpDir + QStringLiteral("b.bmp"), bmp(3, 3, 0));
    writeFile(bmpDir + QStringLiteral("c.bmp"), QByteArray("not a picture at all"));
    // The header still claims 40×40 pixels, but the file ends after 80 bytes, long before the
    // pixel data.
    writeFile(bmpDir + QStringLiteral("d.bmp"), bmp(40, 40, 0).left(80));
    QByteArray huge = bmp(2, 2, 0);
    // Bytes 18 to 21 hold the width, now 0x0FFFFFFF, while the pixel data stays that of a 2×2
    // picture.
    huge[18] = '\xff'; huge[19] = '\xff'; huge[20] = '\xff'; huge[21] = '\x0f';
    writeFile(bmpDir + QStringLiteral("e.bmp"), huge);
    ApplyPreset(world->params, PresetZorvPrn1008);
    world->params.Profile = ProfileCustom;
    world->pictures.programFolder = world->dir.path();
    // Picture paths on drive C: and relative ones resolve into the temporary folder that holds
    // bmp/.
    world->pictures.drives.insert(u'C', world->dir.path());
    world->report = world->dir.filePath(QStringLiteral("REPORT.TXT"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the encoding and the printer language, so both
    // conversions and every language are explored (auto reads ESC/P as soon
    // as the input holds an ESC command).
    world->params.Kamenicky = size > 0 && (data[0] & 0x80);
    // Bits 5 and 6 of the first byte index this list: 0xC0 gives (0xC0>>5)&3 = 2, escp9, and, with
    // bit 7 set, Kamenicky.
    static const QStringList codes{ControlCodesAuto, QStringLiteral("escp"), QStringLiteral("escp9"),
                                   QStringLiteral("zorv")};
    world->params.ControlCodes = size > 0 ? codes.at((data[0] >> 5) & 3) : ControlCodesAuto;
    // Every input overwrites the same report file, so no file from an earlier input is left
    // behind.
    writeFile(world->report, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    LoadReport(world->report, world->doc, world->params, world->host, world->pictures);
    // The document must be whole afterwards, whatever the report held.
    if (world->doc.Printing())
        __builtin_trap();
    // Pages are numbered from 1 to PageCount inclusive.
    for (quint32 p = 1; p <= world->doc.PageCount(); ++p) {
        if (!world->doc.GetPageDrawing(p)->isComplete())
            __builtin_trap();
    }
    return 0;
}
