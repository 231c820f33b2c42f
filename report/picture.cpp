#include "report/picture.h"

#include "pageprinter/errors.h"
#include "pageprinter/pageprinter.h"
#include "settings/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cmath>
#include <limits>

namespace zorv {

namespace {

constexpr int MaxPictureText = 255;
constexpr int MaxBoxValue = 255;
// A bitmap may hold at most this many pixels (a full A4 page at 600 dpi is 35 million).
constexpr qint64 MaxPixels = 40 * 1000 * 1000;

Error pictureError(const QString &detail)
{
    return Error(QStringLiteral("Obrázok: %1").arg(detail));
}

qint32 readLe32(const QByteArray &bytes, int offset)
{
    if (bytes.size() < offset + 4)
        return 0;
    const auto *p = reinterpret_cast<const quint8 *>(bytes.constData() + offset);
    return qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}

// cols or rows of the picture text: a decimal number, 0 when it is none.
int boxValue(QStringView text)
{
    text = text.trimmed();
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return 0;
    return int(v);
}

int checked(qint64 v)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EIntOverflow();
    return int(v);
}

// Finds `path` on a case-sensitive file system as a case-insensitive one would.
QString findIgnoringCase(const QString &path)
{
    if (QFileInfo::exists(path))
        return path;
    const QStringList parts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    QString current = path.startsWith(u'/') ? QStringLiteral("/") : QStringLiteral(".");
    for (const QString &part : parts) {
        const QDir dir(current);
        QString found;
        if (QFileInfo::exists(dir.filePath(part))) {
            found = part;
        } else {
            const QStringList entries =
                dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &e : entries) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    found = e;
                    break;
                }
            }
        }
        if (found.isEmpty())
            return QString();
        current = dir.filePath(found);
    }
    return current;
}

} // namespace

PictureContext PictureContext::fromIni(const QString &programFolder, const QString &iniPath)
{
    PictureContext context;
    context.programFolder = programFolder;
    const IniFile ini(iniPath);
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const QString folder = ini.readString(QStringLiteral("Drives"), QString(QChar(letter)), QString());
        if (!folder.isEmpty())
            context.drives.insert(QChar(letter), folder);
    }
    return context;
}

int BitmapDpi(const QByteArray &bmpFile)
{
    // Only an information header of 40 bytes or more has the field.
    if (readLe32(bmpFile, 14) < 40)
        return 0;
    const qint32 pixelsPerMetre = readLe32(bmpFile, 38);
    if (pixelsPerMetre <= 0)
        return 0;
    return int(std::lround(pixelsPerMetre / 39.370079));
}

int PrinterDpiX(const PagePrinter &prn)
{
    return prn.printer().deviceCaps(DeviceCap::LogPixelsX);
}

void FitBitmapToPrinter(ReportBitmap &bitmap, int printerDpi)
{
    const int b = bitmap.dpi;
    if (b == 0)
        return;
    const int p = printerDpi;
    if (p == b || p <= 0)
        return;
    // Whole factors only: a 96-dpi picture on a 600-dpi printer grows six times.
    if (p < b) {
        const int factor = b / p;
        bitmap.size = QSize(bitmap.size.width() / factor, bitmap.size.height() / factor);
    } else {
        const int factor = p / b;
        bitmap.size =
            QSize(checked(qint64(bitmap.size.width()) * factor), checked(qint64(bitmap.size.height()) * factor));
    }
}

QString ResolvePicturePath(const QString &fileName, const PictureContext &context)
{
    QString path;
    if (fileName.startsWith(u'\\')) {
        // The root of the program's own drive: on this system the file system root.
        path = fileName;
    } else if (fileName.size() >= 3 && fileName.mid(1, 2) == QLatin1String(":\\")) {
        const QString folder = context.drives.value(fileName.at(0).toUpper());
        if (folder.isEmpty())
            return QString(); // an unmapped drive: like a missing file
        path = folder + u'/' + fileName.mid(3);
    } else {
        path = context.programFolder + QStringLiteral("/bmp/") + fileName;
    }
    path.replace(u'\\', u'/');
    const QString last = path.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    if (dot < 0 || last.mid(dot).compare(QLatin1String(".bmp"), Qt::CaseInsensitive) != 0)
        return QString();
    const QString found = findIgnoringCase(QDir::cleanPath(path));
    if (found.isEmpty() || !QFileInfo(found).isFile())
        return QString();
    return found;
}

ReportBitmap PictureCache::load(const QString &path)
{
    if (const auto it = m_loaded.constFind(path); it != m_loaded.constEnd())
        return *it;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw pictureError(QStringLiteral("súbor %1 sa nedá otvoriť").arg(path));
    const QByteArray header = file.peek(64);
    QImageReader reader(&file, "bmp");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > MaxPixels)
        throw pictureError(QStringLiteral("%1 nie je platný obrázok BMP").arg(path));
    QImage image = reader.read();
    if (image.isNull())
        throw pictureError(QStringLiteral("%1 nie je platný obrázok BMP: %2").arg(path, reader.errorString()));
    ReportBitmap bitmap{image, image.size(), BitmapDpi(header)};
    m_loaded.insert(path, bitmap);
    return bitmap;
}

void DrawReportPicture(PagePrinter &prn, QPoint pos, int lineSpace, const QString &text, const PictureContext &context,
                       PictureCache &cache)
{
    if (text.isEmpty())
        return;
    if (text.size() > MaxPictureText)
        throw pictureError(QStringLiteral("text obrázka je dlhší ako %1 znakov").arg(MaxPictureText));
    const qsizetype comma = text.indexOf(u',');
    QString fileName = comma < 0 ? text : text.left(comma);
    const QString parameters = comma < 0 ? QString() : text.mid(comma);
    for (QChar &c : fileName) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    if (fileName.isEmpty())
        return;
    const QString path = ResolvePicturePath(fileName, context);
    if (path.isEmpty())
        return;
    ReportBitmap bitmap = cache.load(path);

    int cols = 0, rows = 0;
    const qsizetype second = parameters.indexOf(u',', 1);
    if (second > 0) {
        cols = boxValue(QStringView(parameters).mid(1, second - 1));
        rows = boxValue(QStringView(parameters).mid(second + 1));
    }
    if (cols < 0 || cols > MaxBoxValue || rows < 0 || rows > MaxBoxValue)
        throw pictureError(QStringLiteral("rozmer obrázka mimo 0 až %1").arg(MaxBoxValue));

    if (cols != 0 && rows != 0) {
        // Whole cells of the text beside it: the exact width of a space, so
        // that text after the picture's columns clears it at any resolution.
        const int right = checked(qint64(pos.x()) + qRound64(cols * prn.CharWidthF()));
        const int bottom = checked(qint64(pos.y()) + qint64(rows) * lineSpace);
        prn.Canvas().stretchDraw(QRect(pos, QPoint(right - 1, bottom - 1)), bitmap.image);
    } else {
        if (bitmap.dpi != 0)
            FitBitmapToPrinter(bitmap, PrinterDpiX(prn));
        if (!bitmap.size.isEmpty())
            prn.Canvas().stretchDraw(QRect(pos, bitmap.size), bitmap.image);
    }
}

} // namespace zorv
