#include "pageprinter/printer.h"

#include "pageprinter/errors.h"
#include "pageprinter/schedulerjobs.h"
#include "pageprinter/pdfwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScopeGuard>
#include <QTemporaryFile>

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

// A job being written: its file and the writer filling it.
struct Printer::Job {
    QFile target;                          // the PDF target
    std::unique_ptr<QTemporaryFile> spool; // or the file of a printer's job
    std::unique_ptr<PdfWriter> writer;

    QFile &file() { return spool ? static_cast<QFile &>(*spool) : target; }
};

Printer::~Printer()
{
    abort();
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
        applySettings(*m_device, m_orientation);
}

void Printer::setCopies(int copies)
{
    m_copies = qMax(1, copies);
    if (m_device && !printing())
        applySettings(*m_device, m_orientation);
}

void Printer::setTitle(const QString &title)
{
    m_title = title;
    if (m_device && !printing())
        applySettings(*m_device, m_orientation);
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
    m_device = makeDevice(m_orientation);
    if (m_device)
        qCDebug(lcPrinter) << "device" << printerName() << "dpi" << m_device->resolution() << "paper"
                           << m_device->pageLayout().fullRectPoints();
}

std::unique_ptr<QPrinter> Printer::makeDevice(Orientation orientation) const
{
    if (m_index < 0)
        return nullptr;
    const QString name = m_printers.at(m_index);
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    auto device = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    device->setResolution(preferredResolution(name));
    device->setFullPage(true);
    applySettings(*device, orientation);
    return device;
}

namespace {

QPageLayout::Orientation qtOrientation(Orientation orientation)
{
    return orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

} // namespace

void Printer::applySettings(QPrinter &device, Orientation orientation) const
{
    device.setPageOrientation(qtOrientation(orientation));
    device.setCopyCount(m_copies);
    device.setDocName(m_title);
}

QPrinter &Printer::device() const
{
    if (!m_device)
        throw EPrinter(noPrinterMessage());
    return *m_device;
}

std::unique_ptr<QPrinter> Printer::jobDevice(Orientation orientation) const
{
    if (m_index < 0)
        throw EPrinter(noPrinterMessage());
    return makeDevice(orientation);
}

namespace {

// A scheduler that does not answer within the connection's time limit is
// given up on: a frozen CUPS must not hold the program for ever.
int giveUpWaiting(http_t *, void *)
{
    return 0;
}

} // namespace

namespace {

std::pair<QByteArray, QByteArray> option(const QByteArray &name, const QByteArray &value)
{
    return {name, value};
}

// The print engine keeps the options the print dialog set for CUPS (pages
// per sheet, page set, banners, priority, the driver's own options) in this
// property, as name, value, name, value.
const auto CupsOptionsProperty = QPrintEngine::PrintEnginePropertyKey(0xfe00);

QByteArray sidesFor(QPrinter::DuplexMode duplex, QPageLayout::Orientation orientation)
{
    switch (duplex) {
    case QPrinter::DuplexNone:
        return "one-sided";
    case QPrinter::DuplexAuto:
        return orientation == QPageLayout::Portrait ? "two-sided-long-edge" : "two-sided-short-edge";
    case QPrinter::DuplexLongSide:
        return "two-sided-long-edge";
    case QPrinter::DuplexShortSide:
        return "two-sided-short-edge";
    }
    return "one-sided";
}

} // namespace

Printer::CupsOptionList Printer::dialogChoices(const QPrinter &chosen)
{
    CupsOptionList choices;
    choices.append(option("media", chosen.pageLayout().pageSize().key().toUtf8()));
    choices.append(option("sides", sidesFor(chosen.duplex(), chosen.pageLayout().orientation())));
    if (chosen.pageOrder() == QPrinter::LastPageFirst)
        choices.append(option("outputorder", "reverse"));
    if (chosen.colorMode() == QPrinter::GrayScale)
        choices.append(option("print-color-mode", "monochrome"));
    if (QPrintEngine *engine = chosen.printEngine()) {
        const QStringList list = engine->property(CupsOptionsProperty).toStringList();
        // The range, the copies and the orientation are the program's own:
        // the range is already in the job, the rest follows below.
        static const QList<QByteArray> own{
            "page-ranges",           "copies", "collate", "multiple-document-handling", "landscape",
            "orientation-requested", "media",  "sides"};
        for (qsizetype i = 0; i + 1 < list.size(); i += 2) {
            const QByteArray name = list.at(i).toUtf8();
            if (!own.contains(name.toLower()))
                choices.append({name, list.at(i + 1).toUtf8()});
        }
    }
    qCDebug(lcPrinter) << "dialog choices" << choices;
    return choices;
}

Printer::CupsOptionList Printer::cupsOptions(const JobOptions &options) const
{
    CupsOptionList list;
    auto chosen = [this](const QByteArray &name, const QByteArray &fallback) {
        for (const auto &[n, v] : m_dialogChoices) {
            if (n == name)
                return v;
        }
        return fallback;
    };
    // Paper and sides as Qt's own print engine sends them. The orientation
    // is the pages' own (a landscape page is wider than high), and CUPS's
    // filters turn it onto the paper; asking for landscape as well would
    // turn it a second time. (Qt's "landscape" with an empty value reached
    // CUPS as "nolandscape" anyway.)
    list.append(option("media", chosen("media", device().pageLayout().pageSize().key().toUtf8())));
    list.append(option("sides", chosen("sides", "one-sided")));
    // The copies are made by CUPS (or the printer): the job holds each page once.
    if (options.copies > 1) {
        list.append(option("copies", QByteArray::number(options.copies)));
        list.append(option("multiple-document-handling", options.collate ? "separate-documents-collated-copies"
                                                                         : "separate-documents-uncollated-copies"));
        list.append(option("Collate", options.collate ? "True" : "False"));
    }
    for (const auto &choice : m_dialogChoices) {
        if (choice.first != "media" && choice.first != "sides")
            list.append(choice);
    }
    return list;
}

void Printer::submitPdfFile(const QString &file, const JobOptions &jobOptions, int timeoutSeconds) const
{
    const QByteArray queue = printerName().section(u'/', 0, 0).toUtf8();
    const QByteArray path = QFile::encodeName(file);
    const QByteArray title = (jobOptions.title.isEmpty() ? m_title : jobOptions.title).toUtf8();
    const auto chosen = cupsOptions(jobOptions);
    cups_option_t *options = nullptr;
    int count = 0;
    for (const auto &[name, value] : chosen)
        count = cupsAddOption(name.constData(), value.constData(), count, &options);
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
    qCDebug(lcPrinter) << "job" << job << "accepted by" << printerName() << "with" << chosen;
}

void Printer::setPdfTarget(const QString &path)
{
    if (printing())
        throw EPrinter(QStringLiteral("Počas tlače nemôže byť zmenená tlačiareň!"));
    m_pdfTarget = path;
}

void Printer::clearPdfTarget()
{
    if (printing())
        throw EPrinter(QStringLiteral("Počas tlače nemôže byť zmenená tlačiareň!"));
    m_pdfTarget.clear();
}

int Printer::deviceCaps(DeviceCap cap, Orientation orientation) const
{
    const QPrinter &dev = device();
    const int dpi = dev.resolution();
    // Turning a Qt device only turns its page layout (the CUPS and PDF print
    // engines set nothing else for it, and the minimum margins stay as the
    // print device gave them for the paper): a turned copy of the layout
    // measures exactly what the turned device would.
    QPageLayout layout = dev.pageLayout();
    layout.setOrientation(qtOrientation(orientation));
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
    auto job = std::make_unique<Job>();
    if (hasPdfTarget()) {
        job->target.setFileName(m_pdfTarget);
        if (!job->target.open(QIODevice::WriteOnly))
            throw EPrinter(QStringLiteral("Súbor %1 sa nedá zapísať: %2").arg(m_pdfTarget, job->target.errorString()));
    } else {
        device(); // no printer installed: its error, before anything starts
        // The job is written whole into a file of its own before CUPS gets
        // it: a full disk sends nothing rather than half a job.
        const QString folder = QDir::tempPath();
        job->spool =
            std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("zorvprinter-job-XXXXXX.pdf")));
        if (!job->spool->open())
            throw EJobNotWritten(QStringLiteral("V dočasnom priečinku %1 sa nedá pripraviť tlačová úloha: %2")
                                     .arg(folder, job->spool->errorString()));
    }
    job->writer = std::make_unique<PdfWriter>(&job->file());
    job->writer->setCreator(QStringLiteral("ZorvPrinter"));
    job->writer->setTitle(m_title);
    m_job = std::move(job);
}

namespace {

QString notWritten(const QString &path, bool toPrinter, const QString &why)
{
    if (toPrinter)
        return QStringLiteral("Tlačová úloha sa nedala celá zapísať do %1 (%2); neodoslala sa.")
            .arg(QFileInfo(path).absolutePath(), why);
    return QStringLiteral("Súbor %1 sa nedá zapísať: %2").arg(path, why);
}

} // namespace

void Printer::addPage(const PageDrawing &page)
{
    if (!printing())
        throw EPrinter(QStringLiteral("Neprebieha žiadna tlač."));
    m_job->writer->addPage(page);
    if (const QString why = m_job->writer->errorString(); !why.isEmpty())
        throw EJobNotWritten(notWritten(m_job->file().fileName(), m_job->spool != nullptr, why));
}

void Printer::endDoc()
{
    endDoc(JobOptions());
}

void Printer::endDoc(const JobOptions &options)
{
    if (!printing())
        throw EPrinter(QStringLiteral("Neprebieha žiadna tlač."));
    std::unique_ptr<Job> job = std::move(m_job);
    const auto choicesUsed = qScopeGuard([this] { m_dialogChoices.clear(); });
    QFile &file = job->file();
    const bool written = job->writer->finish() && file.flush();
    const QString path = file.fileName();
    if (!written) {
        const QString why = job->writer->errorString().isEmpty() ? file.errorString() : job->writer->errorString();
        file.remove();
        throw EJobNotWritten(notWritten(path, job->spool != nullptr, why));
    }
    file.close();
    if (!job->spool)
        return;
    if (m_onSubmitting)
        m_onSubmitting(printerName());
    submitPdfFile(path, options);
}

void Printer::abort()
{
    if (!printing())
        return;
    std::unique_ptr<Job> job = std::move(m_job);
    m_dialogChoices.clear();
    // Half a file is of no use to anybody.
    job->writer.reset();
    job->file().remove();
}

} // namespace zorv
