#pragma once

// Words of a PDF page with their boxes in points, as poppler's pdftotext
// reads them, and the measures of a report line taken from them.
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace zorv::test {

struct PdfWord {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double width() const { return xMax - xMin; }
};

// The words of one page, in reading order.
inline QList<PdfWord> pdfWords(const QString &pdf, int page = 1)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                          QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    p.waitForFinished(120000);
    QList<PdfWord> words;
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("word"))
            continue;
        PdfWord w;
        const QXmlStreamAttributes a = xml.attributes();
        w.xMin = a.value(QLatin1String("xMin")).toDouble();
        w.yMin = a.value(QLatin1String("yMin")).toDouble();
        w.xMax = a.value(QLatin1String("xMax")).toDouble();
        w.yMax = a.value(QLatin1String("yMax")).toDouble();
        w.text = xml.readElementText();
        words.append(w);
    }
    return words;
}

// The words of the line whose first word begins with `first`: those on its
// band, left to right. Empty when no word begins so. (Widely spaced letters
// are words of their own to poppler.)
inline QList<PdfWord> pdfLine(const QList<PdfWord> &words, const QString &first)
{
    QList<PdfWord> line;
    for (const PdfWord &w : words) {
        if (!w.text.startsWith(first))
            continue;
        for (const PdfWord &o : words) {
            if (qAbs((o.yMin + o.yMax) / 2 - (w.yMin + w.yMax) / 2) < (w.yMax - w.yMin) / 4 && o.xMin >= w.xMin)
                line.append(o);
        }
        std::sort(line.begin(), line.end(), [](const PdfWord &a, const PdfWord &b) { return a.xMin < b.xMin; });
        break;
    }
    return line;
}

} // namespace zorv::test
