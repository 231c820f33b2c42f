#pragma once

// Runs the interpreter on report bytes and describes what it recorded.
#include "pageprinter/pageprinter.h"
#include "languages/registry.h"
#include "settings/params.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace zorv::test {

// Records what the interpreter tells its host, and stands in for the window
// around a load: what the window shows of a load's result (the failure
// message, the page fields) is kept the same way.
class RecordingHost final : public ReportHost {
public:
    void setStatusText(const QString &text) override { statuses << text; }
    bool interruptRequested() const override { return interrupted; }
    void processPendingMessages() override
    {
        ++messageRuns;
        if (interruptAt > 0 && messageRuns == interruptAt)
            interrupted = true;
    }
    // What the window does with a load's result.
    void loaded(const LoadResult &result, const PagePrinter &doc)
    {
        if (result.failed()) {
            failures << LoadFailedMessage;
            details << result.reason;
        }
        fields = {doc.PageNumber(), doc.PageCount()};
        interrupted = false;
    }

    QStringList statuses, failures, details;
    QPair<quint32, quint32> fields{0, 0};
    int messageRuns = 0;
    int interruptAt = 0;
    bool interrupted = false;
};

// Profile values that make each pitch tell itself apart: at 300 dpi the base
// font is 42 pixels high, Elite 33, Condensed 25, Wide 58. The extras and
// spacings are meant for 300 dpi, so that they are drawn as written on the
// fallback without a printer.
inline TParamRec testParams()
{
    TParamRec p;
    p.LineLeft = 10;
    p.LineTop = 8;
    p.FontName = QStringLiteral("Courier New");
    p.FontSize = 10;
    p.Offset = 1;
    p.FontSizeA = 8;
    p.OffsetA = 2;
    p.FontSizeE = 6;
    p.OffsetE = 3;
    p.FontNameQ = QStringLiteral("DejaVu Sans Mono");
    p.FontSizeQ = 14;
    p.OffsetQ = 4;
    p.FontBoldQ = true;
    p.LSSingle = 10;
    p.LSHalf = 5;
    p.Profile = ProfileCustom;
    p.ProfileDpi = 300;
    return p;
}

struct ReportRun {
    explicit ReportRun(bool usePrinters = false) : printer(usePrinters), doc(printer)
    {
        QDir(dir.path()).mkpath(QStringLiteral("bmp"));
        pictures.programFolder = dir.path();
    }

    bool load(const QByteArray &report)
    {
        const QString path = dir.filePath(QStringLiteral("REPORT.TXT"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(report);
        f.close();
        return loadFile(path);
    }

    bool loadFile(const QString &path)
    {
        doc.setMargins(params.LineTop, params.LineLeft);
        result = LoadReportFile(QFile::encodeName(path), path, doc, params, host, pictures);
        host.loaded(result, doc);
        return !result.failed();
    }

    void addFile(const QString &relative, const QByteArray &bytes)
    {
        QFile f(dir.filePath(relative));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }

    const PageDrawing &page(quint32 n) const { return *doc.GetPageDrawing(n); }

    // "text:height:extra[:style]" of each run of a page; style letters b, i, u, s.
    QStringList runs(quint32 n = 1) const
    {
        QStringList out;
        const PageDrawing &p = page(n);
        for (const PageDrawing::TextRun &r : p.runs()) {
            const CanvasFont &f = p.fonts()[r.font];
            QString d = QStringLiteral("%1:%2:%3").arg(r.text).arg(f.charHeight()).arg(r.extra);
            QString style;
            if (f.has(StyleBold))
                style += u'b';
            if (f.has(StyleItalic))
                style += u'i';
            if (f.has(StyleUnderline))
                style += u'u';
            if (f.has(StyleStrikeOut))
                style += u's';
            if (!style.isEmpty())
                d += u':' + style;
            out << d;
        }
        return out;
    }

    QStringList texts(quint32 n = 1) const
    {
        QStringList out;
        for (const PageDrawing::TextRun &r : page(n).runs())
            out << r.text;
        return out;
    }

    QTemporaryDir dir;
    Printer printer;
    PagePrinter doc;
    TParamRec params = testParams();
    RecordingHost host;
    PictureContext pictures;
    LoadResult result;
};

// An ESC/P command: ESC, the command's letters, its parameter bytes.
inline QByteArray E(const char *command, std::initializer_list<int> params = {})
{
    QByteArray r("\x1b");
    r += command;
    for (int p : params)
        r += char(p);
    return r;
}

// One byte (a control code).
inline QByteArray C(int byte)
{
    return QByteArray(1, char(byte));
}

// A small BMP file: w x h pixels, 24 bits, with the given resolution field.
inline QByteArray bmpFile(int w, int h, qint32 pixelsPerMetre)
{
    const int row = (w * 3 + 3) & ~3;
    QByteArray b;
    auto le32 = [&b](quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF)); };
    auto le16 = [&b](quint16 v) { b.append(char(v & 0xFF)); b.append(char(v >> 8)); };
    b.append("BM");
    le32(54 + row * h);
    le32(0);
    le32(54);
    le32(40);
    le32(quint32(w));
    le32(quint32(h));
    le16(1);
    le16(24);
    le32(0);
    le32(quint32(row * h));
    le32(quint32(pixelsPerMetre));
    le32(quint32(pixelsPerMetre));
    le32(0);
    le32(0);
    b.append(QByteArray(row * h, '\0'));
    return b;
}

} // namespace zorv::test
