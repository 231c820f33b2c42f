#include "report/picture.h"

#include "core/errors.h"
#include "pageprinter/pageprinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QImageReader>
#include <cmath>
#include <limits>
#include <sys/stat.h>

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
    // Pages without a printer are composed at 300 dpi; pictures follow them.
    return prn.PixelsPerInchH();
}

QSize FitBitmapToPrinter(QSize size, int bitmapDpi, int printerDpi)
{
    const int b = bitmapDpi;
    const int p = printerDpi;
    if (b <= 0 || p <= 0 || p == b)
        return size;
    // Whole factors only: a 96-dpi picture on a 600-dpi printer grows six times.
    if (p < b) {
        const int factor = b / p;
        return QSize(size.width() / factor, size.height() / factor);
    }
    const int factor = p / b;
    return QSize(checked(qint64(size.width()) * factor), checked(qint64(size.height()) * factor));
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

const PictureFile &PictureCache::file(const QString &path)
{
    // A file already read under this or another name (a hard link) is
    // known by where it lies on the disk, without reading it again.
    struct stat st {};
    QByteArray identity;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        identity = QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':' +
                   QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) +
                   '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
        if (const auto it = m_files.constFind(identity); it != m_files.constEnd())
            return *it;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw pictureError(QStringLiteral("súbor %1 sa nedá otvoriť").arg(path));
    PictureFile picture;
    picture.path = path;
    // A copy of a file already read is the same picture: the digest finds it.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!digest.addData(&file))
        throw pictureError(QStringLiteral("súbor %1 sa nedá prečítať").arg(path));
    picture.content = digest.result();
    file.seek(0);
    const QByteArray header = file.peek(64);
    QImageReader reader(&file, "bmp");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > MaxPixels)
        throw pictureError(QStringLiteral("%1 nie je platný obrázok BMP").arg(path));
    picture.size = size;
    picture.dpi = BitmapDpi(header);
    // What the decoder will make of it; where the header does not tell, the
    // most a pixel can take.
    int depth = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
    if (depth <= 0)
        depth = 32;
    picture.decodedBytes = ((qint64(size.width()) * depth + 31) / 32) * 4 * size.height();
    return *m_files.insert(identity.isEmpty() ? path.toUtf8() : identity, picture);
}

void PictureCache::releaseSpares(const QByteArray &keep)
{
    for (auto it = m_decoded.begin(); m_spare > 0 && it != m_decoded.end(); ++it) {
        if (it->kept || it->image.isNull() || it.key() == keep)
            continue;
        m_spare -= it->image.sizeInBytes();
        it->image = QImage();
    }
}

QImage PictureCache::pixels(const PictureFile &file, QSize drawn, const QString &name)
{
    // Kept no larger than drawn, unless the smaller copy would take more
    // memory than the file's own pixels (a scaled copy has 32 bits a pixel).
    QSize size = file.size.boundedTo(drawn.expandedTo(QSize(1, 1)));
    const qint64 scaledBytes = qint64(size.width()) * size.height() * 4;
    if (scaledBytes >= file.decodedBytes)
        size = file.size;
    const KeptKey key{file.content, size};
    if (const auto it = m_kept.constFind(key); it != m_kept.constEnd())
        return *it;

    Decoded &decoded = m_decoded[file.content];
    // Of the originals that no page holds, only the one at hand stays: a
    // picture drawn again at another size is not decoded again, and the
    // memory follows what the pages hold.
    releaseSpares(file.content);
    const bool scaled = size != file.size;
    const qint64 needed = (decoded.image.isNull() ? file.decodedBytes : 0) + (scaled ? scaledBytes : 0);
    if (m_held + m_spare + needed > m_budget) {
        if (!m_placeholderNames.contains(name)) {
            m_placeholderNames.insert(name);
            m_placeholders << name;
        }
        return QImage();
    }
    if (decoded.image.isNull()) {
        QImageReader reader(file.path, "bmp");
        // A file written anew since it was looked at is not what was measured.
        if (reader.size() != file.size)
            throw pictureError(QStringLiteral("súbor %1 sa zmenil počas načítania").arg(file.path));
        QImage image = reader.read();
        if (image.isNull())
            throw pictureError(QStringLiteral("%1 nie je platný obrázok BMP: %2").arg(file.path, reader.errorString()));
        decoded.image = std::move(image);
        m_spare += decoded.image.sizeInBytes();
    }
    QImage result;
    if (scaled) {
        result = decoded.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_held += result.sizeInBytes();
    } else {
        result = decoded.image;
        if (!decoded.kept) {
            decoded.kept = true;
            m_spare -= result.sizeInBytes();
            m_held += result.sizeInBytes();
        }
    }
    m_kept.insert(key, result);
    return result;
}

QString PictureCache::warning() const
{
    if (m_placeholders.isEmpty())
        return QString();
    const qint64 megabytes = m_budget >> 20;
    constexpr int Named = 5;
    QString names = QStringList(m_placeholders.mid(0, Named)).join(QStringLiteral(", "));
    if (m_placeholders.size() > Named)
        names += QStringLiteral(" a ďalších %1").arg(m_placeholders.size() - Named);
    if (m_placeholders.size() == 1)
        return QStringLiteral("Obrázok %1 sa už nezmestil do pamäte pre obrázky zostavy (%2 MB): "
                              "namiesto neho je rámček s jeho menom.")
            .arg(names)
            .arg(megabytes);
    return QStringLiteral("Obrázky %1 sa už nezmestili do pamäte pre obrázky zostavy (%2 MB): "
                          "namiesto nich sú rámčeky s ich menami.")
        .arg(names)
        .arg(megabytes);
}

namespace {

// Where a picture that did not fit would stand: its frame, clipped to the
// page so that it is seen, and its name inside.
void drawPlaceholder(PagePrinter &prn, const QRect &target, const QString &name)
{
    const QRect page(QPoint(0, 0), prn.GetPageDrawing(prn.PageCount())->size());
    const QRect frame = target.intersected(page);
    if (frame.isEmpty())
        return;
    PageCanvas &canvas = prn.Canvas();
    // One black dot, stretched into each side: the page keeps pictures and
    // text only, and the frame is recorded like any printer's dot graphics.
    static const QImage dot = [] {
        QImage image(1, 1, QImage::Format_Mono);
        image.setColorTable({qRgba(255, 255, 255, 0), qRgba(0, 0, 0, 255)});
        image.fill(1);
        return image;
    }();
    const int t = qBound(1, PrinterDpiX(prn) / 150, qMin(frame.width(), frame.height()));
    canvas.stretchDraw(QRect(frame.left(), frame.top(), frame.width(), t), dot);
    canvas.stretchDraw(QRect(frame.left(), frame.bottom() - t + 1, frame.width(), t), dot);
    canvas.stretchDraw(QRect(frame.left(), frame.top(), t, frame.height()), dot);
    canvas.stretchDraw(QRect(frame.right() - t + 1, frame.top(), t, frame.height()), dot);
    canvas.textOut(QPointF(frame.left() + 3 * t, frame.top() + 3 * t), name);
}

} // namespace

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
    const PictureFile &file = cache.file(path);

    int cols = 0, rows = 0;
    const qsizetype second = parameters.indexOf(u',', 1);
    if (second > 0) {
        cols = boxValue(QStringView(parameters).mid(1, second - 1));
        rows = boxValue(QStringView(parameters).mid(second + 1));
    }
    if (cols < 0 || cols > MaxBoxValue || rows < 0 || rows > MaxBoxValue)
        throw pictureError(QStringLiteral("rozmer obrázka mimo 0 až %1").arg(MaxBoxValue));

    QRect target;
    if (cols != 0 && rows != 0) {
        // Whole cells of the text beside it: the exact width of a space, so
        // that text after the picture's columns clears it at any resolution.
        const int right = checked(qint64(pos.x()) + qRound64(cols * prn.CharWidthF()));
        const int bottom = checked(qint64(pos.y()) + qint64(rows) * lineSpace);
        target = QRect(pos, QPoint(right - 1, bottom - 1));
    } else {
        const QSize size = FitBitmapToPrinter(file.size, file.dpi, PrinterDpiX(prn));
        if (size.isEmpty())
            return;
        target = QRect(pos, size);
    }
    const QImage image = cache.pixels(file, target.size(), fileName);
    if (image.isNull())
        drawPlaceholder(prn, target, fileName);
    else
        prn.Canvas().stretchDraw(target, image);
}

} // namespace zorv
