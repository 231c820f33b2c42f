// Build tool: renders the program's SVG icon into the PNG sizes of the
// hicolor icon theme, for desktops and menus that do not read SVG.
// Usage: zorv_render_icon ICON.svg OUTDIR SIZE...
//        writes OUTDIR/SIZExSIZE/apps/<name>.png for every size.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: zorv_render_icon ICON.svg OUTDIR SIZE...\n");
        return 2;
    }
    const QString svg = args.at(1);
    const QDir out(args.at(2));
    for (const QString &sizeText : args.mid(3)) {
        const int size = sizeText.toInt();
        // Qt's SVG image plug-in draws the picture afresh at each size.
        QImageReader reader(svg, "svg");
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "zorv_render_icon: %s: %s\n", qPrintable(svg), qPrintable(reader.errorString()));
            return 1;
        }
        const QString folder = out.filePath(QStringLiteral("%1x%1/apps").arg(size));
        const QString png = QDir(folder).filePath(QFileInfo(svg).completeBaseName() + QStringLiteral(".png"));
        if (!QDir().mkpath(folder) || !image.convertToFormat(QImage::Format_ARGB32).save(png, "PNG")) {
            std::fprintf(stderr, "zorv_render_icon: cannot write %s\n", qPrintable(png));
            return 1;
        }
    }
    return 0;
}
