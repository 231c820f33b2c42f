#include "pageprinter/printer.h"

#include "pageprinter/errors.h"
#include "pageprinter/schedulerjobs.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPageLayout>
#include <QScopeGuard>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

Q_LOGGING_CATEGORY(lcPrinter, "zorv.printer", QtWarningMsg)

namespace zorv {

namespace {
QString noPrinterMessage()
{
    return QStringLiteral("Nie je nainštalovaná žiadna tlačiareň.");
}
} // namespace

Printer::Printer(bool usePrinters) : m_usePrinters(usePrinters)
{
    refresh();
}

Printer::~Printer()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

void Printer::refresh()
{
    if (printing())
        return; // the job keeps its device; the list is read again afterwards
    const QString current = printerName();
    m_printers = m_usePrinters ? QPrinterInfo::availablePrinterNames() : QStringList();
    int index = current.isEmpty() ? -1 : int(m_printers.indexOf(current));
    if (index < 0 && !m_printers.isEmpty()) {
        // CUPS may name no default printer; the first one serves then.
        index = qMax(0, int(m_printers.indexOf(QPrinterInfo::defaultPrinterName())));
    }
    m_index = index;
    if (m_index < 0)
        m_device.reset();
    else if (!m_device || printerName() != current)
        createDevice();
    qCDebug(lcPrinter) << "printers" << m_printers << "current" << printerName();
}

void Printer::setPrinterIndex(int index)
{
    if (index < -1 || index >= m_printers.size())
        throw EPrinter(QStringLiteral("Tlačiareň s poradovým číslom %1 neexistuje.").arg(index));
    if (index == -1 && !m_printers.isEmpty())
        index = qMax(0, m_printers.indexOf(QPrinterInfo::defaultPrinterName()));
    if (index == m_index && m_device)
        return;
    if (printing())
        throw EPrinter(QStringLiteral("Počas tlače nemôže byť zmenená tlačiareň!"));
    m_index = index;
    createDevice();
}

int Printer::indexOf(const QString &name) const
{
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < m_printers.size(); ++i) {
        if (m_printers.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString Printer::printerName() const
{
    return m_index >= 0 && m_index < m_printers.size() ? m_printers.at(m_index) : QString();
}

void Printer::setOrientation(Orientation orientation)
{
    m_orientation = orientation;
    if (m_device && !printing())
        applySettings();
}

void Printer::setCopies(int copies)
{
    m_copies = qMax(1, copies);
    if (m_device && !printing())
        applySettings();
}

void Printer::setTitle(const QString &title)
{
    m_title = title;
    if (m_device && !printing())
        applySettings();
}

namespace {

// The resolution CUPS reports as the printer's default (from its PPD or its
// IPP attributes); 0 when it names none.
int cupsDefaultResolution(const QString &printerName)
{
    const QByteArray name = printerName.toUtf8();
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest)
        return 0;
    int dpi = 0;
    if (cups_dinfo_t *info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        if (ipp_attribute_t *attr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
            ipp_res_t units;
            int y = 0;
            const int x = ippGetResolution(attr, 0, &y, &units);
            dpi = units == IPP_RES_PER_INCH ? x : int(x * 2.54 + 0.5);
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return dpi;
}

} // namespace

int Printer::preferredResolution(const QString &printerName)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    // The profiles' pixel values were tuned at 600 dpi; measure there when we can.
    const QList<int> resolutions = info.supportedResolutions();
    if (resolutions.contains(600))
        return 600;
    if (const int dpi = cupsDefaultResolution(printerName); dpi > 0)
        return dpi;
    if (!resolutions.isEmpty())
        return *std::max_element(resolutions.begin(), resolutions.end());
    return QPrinter(info, QPrinter::HighResolution).resolution();
}

void Printer::createDevice()
{
    m_device.reset();
    if (m_index < 0)
        return;
    const QString name = m_printers.at(m_index);
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    m_device = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    m_device->setResolution(preferredResolution(name));
    m_device->setFullPage(true);
    applySettings();
    qCDebug(lcPrinter) << "device" << name << "dpi" << m_device->resolution() << "paper"
                       << m_device->pageLayout().fullRectPoints();
}

void Printer::applySettings() const
{
    m_device->setPageOrientation(m_orientation == Orientation::Landscape ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait);
    m_device->setCopyCount(m_copies);
    m_device->setDocName(m_title);
}

QPrinter &Printer::device() const
{
    if (!m_device)
        throw EPrinter(noPrinterMessage());
    return *m_device;
}

namespace {

// A scheduler that does not answer within the connection's time limit is
// given up on: a frozen CUPS must not hold the program for ever.
int giveUpWaiting(http_t *, void *)
{
    return 0;
}

} // namespace

void Printer::submitPdfFile(const QString &file, int timeoutSeconds) const
{
    const QPrinter &dev = device();
    const QByteArray queue = printerName().section(u'/', 0, 0).toUtf8();
    const QByteArray path = QFile::encodeName(file);
    const QByteArray title = m_title.toUtf8();
    const QByteArray media = dev.pageLayout().pageSize().key().toUtf8();
    cups_option_t *options = nullptr;
    int count = 0;
    count = cupsAddOption("media", media.constData(), count, &options);
    count = cupsAddOption("sides", "one-sided", count, &options);
    if (m_orientation == Orientation::Landscape)
        count = cupsAddOption("landscape", "", count, &options);
    const auto freeOptions = qScopeGuard([&] { cupsFreeOptions(count, options); });

    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                timeoutSeconds * 1000, nullptr);
    if (!http)
        throw EPrinter(QStringLiteral("Tlačový systém CUPS (%1) nie je dostupný; úloha pre tlačiareň „%2“ sa "
                                      "neodoslala.")
                           .arg(QString::fromUtf8(cupsServer()), printerName()));
    const auto closeConnection = qScopeGuard([http] { httpClose(http); });
    httpSetTimeout(http, timeoutSeconds, giveUpWaiting, nullptr);
    if (!m_submit.tag.isEmpty())
        count = cupsAddOption(JobTagAttribute, m_submit.tag.constData(), count, &options);
    auto refused = [this] {
        return EPrinter(QStringLiteral("Tlačiareň „%1“ neprijala úlohu: %2")
                            .arg(printerName(), QString::fromUtf8(cupsLastErrorString())));
    };
    // As cupsPrintFile2 does it (a job, then its one document), with a say
    // in between.
    QFile document(file);
    if (!document.open(QIODevice::ReadOnly))
        throw EPrinter(QStringLiteral("Tlačová úloha %1 sa nedá prečítať: %2").arg(file, document.errorString()));
    const int job = cupsCreateJob(http, queue.constData(), title.constData(), count, options);
    if (job <= 0)
        throw refused();
    auto withdraw = [&] { cupsCancelJob2(http, queue.constData(), job, 1); };
    if (m_submit.created && !m_submit.created(job)) {
        withdraw();
        throw EPrinter(QStringLiteral("Úloha pre tlačiareň „%1“ sa stiahla pred odoslaním.").arg(printerName()));
    }
    const QByteArray documentName = QFileInfo(file).fileName().toUtf8();
    if (cupsStartDocument(http, queue.constData(), job, documentName.constData(), CUPS_FORMAT_AUTO, 1) !=
        HTTP_STATUS_CONTINUE) {
        const EPrinter error = refused();
        withdraw();
        throw error;
    }
    for (;;) {
        const QByteArray block = document.read(64 * 1024);
        if (block.isEmpty())
            break;
        if (cupsWriteRequestData(http, block.constData(), size_t(block.size())) != HTTP_STATUS_CONTINUE)
            break;
    }
    if (document.error() != QFileDevice::NoError) {
        // Half a document must not be let go: it is never finished (the
        // connection closes in the middle of it), and the job is withdrawn
        // over a connection of its own.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 1);
        throw EPrinter(QStringLiteral("Tlačová úloha %1 sa nedá prečítať: %2").arg(file, document.errorString()));
    }
    if (cupsFinishDocument(http, queue.constData()) > IPP_STATUS_OK_CONFLICTING) {
        const EPrinter error = refused();
        withdraw();
        throw error;
    }
    qCDebug(lcPrinter) << "job" << job << "accepted by" << printerName();
}

void Printer::setPdfTarget(const QString &path, const QPageSize &paper, int dpi)
{
    if (printing())
        throw EPrinter(QStringLiteral("Počas tlače nemôže byť zmenená tlačiareň!"));
    auto pdf = std::make_unique<QPrinter>(QPrinter::HighResolution);
    pdf->setOutputFormat(QPrinter::PdfFormat);
    pdf->setOutputFileName(path);
    pdf->setFullPage(true);
    pdf->setResolution(dpi);
    pdf->setPageLayout(QPageLayout(paper, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    pdf->setCreator(QStringLiteral("ZorvPrinter"));
    m_pdfDevice = std::move(pdf);
}

void Printer::clearPdfTarget()
{
    if (printing())
        throw EPrinter(QStringLiteral("Počas tlače nemôže byť zmenená tlačiareň!"));
    m_pdfDevice.reset();
}

QPrinter &Printer::jobDevice() const
{
    return m_pdfDevice ? *m_pdfDevice : device();
}

void Printer::resetDevice()
{
    if (printing())
        throw EPrinter(QStringLiteral("Počas tlače nemôže byť zmenená tlačiareň!"));
    createDevice();
}

QString Printer::jobName() const
{
    return m_pdfDevice ? m_pdfDevice->outputFileName() : printerName();
}

int Printer::deviceCaps(DeviceCap cap) const
{
    const QPrinter &dev = device();
    const int dpi = dev.resolution();
    const QPageLayout layout = dev.pageLayout();
    switch (cap) {
    case DeviceCap::LogPixelsX:
    case DeviceCap::LogPixelsY:
        return dpi;
    case DeviceCap::PhysicalWidth:
        return layout.fullRectPixels(dpi).width();
    case DeviceCap::PhysicalHeight:
        return layout.fullRectPixels(dpi).height();
    case DeviceCap::PhysicalOffsetX:
    case DeviceCap::PhysicalOffsetY: {
        // The printable area begins where the printer's own minimum margins end.
        const QMarginsF minimum = layout.minimumMargins();
        const qreal points = cap == DeviceCap::PhysicalOffsetX ? minimum.left() : minimum.top();
        return qRound(points * dpi / 72.0);
    }
    }
    return 0;
}

void Printer::beginDoc()
{
    if (printing())
        throw EPrinter(QStringLiteral("Tlač už prebieha."));
    QPrinter &dev = jobDevice();
    if (m_pdfDevice)
        m_pdfDevice->setDocName(m_title); // its paper is already turned the way the pages are
    else
        applySettings();
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&dev))
        throw EPrinter(QStringLiteral("Tlač na tlačiarni „%1“ sa nepodarilo začať.").arg(jobName()));
    m_painter = std::move(painter);
}

void Printer::newPage()
{
    if (!printing())
        throw EPrinter(QStringLiteral("Neprebieha žiadna tlač."));
    if (!jobDevice().newPage())
        throw EPrinter(QStringLiteral("Tlačiareň „%1“ neprijala ďalšiu stranu.").arg(jobName()));
}

void Printer::endDoc()
{
    if (!printing())
        throw EPrinter(QStringLiteral("Neprebieha žiadna tlač."));
    std::unique_ptr<QPainter> painter = std::move(m_painter);
    const bool ok = painter->end();
    if (!ok || jobDevice().printerState() == QPrinter::Error)
        throw EPrinter(QStringLiteral("Tlačiareň „%1“ odmietla úlohu.").arg(jobName()));
    // Qt's print engine does not look at what CUPS answered when it handed
    // the job over: a queue that refuses jobs would pass for printed (and a
    // watched queue would delete the report). The CUPS library keeps the
    // status of its last request per thread, and handing over the job was it.
    if (!m_pdfDevice && jobDevice().outputFormat() == QPrinter::NativeFormat &&
        cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw EPrinter(QStringLiteral("Tlačiareň „%1“ neprijala úlohu: %2")
                           .arg(jobName(), QString::fromUtf8(cupsLastErrorString())));
}

void Printer::abort()
{
    if (!printing())
        return;
    jobDevice().abort();
    std::unique_ptr<QPainter> painter = std::move(m_painter);
    if (painter->isActive())
        painter->end();
}

QPainter &Printer::canvas() const
{
    if (!m_painter)
        throw EPrinter(QStringLiteral("Neprebieha žiadna tlač."));
    return *m_painter;
}

} // namespace zorv
