#pragma once

#include <QList>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

class QPrinter;

namespace zorv {

class PageDrawing;

enum class Orientation { Portrait, Landscape };

// The device capabilities the page document asks for.
enum class DeviceCap { LogPixelsX, LogPixelsY, PhysicalWidth, PhysicalHeight, PhysicalOffsetX, PhysicalOffsetY };

// The program-wide printer object: the installed printers in CUPS order, the
// current one, its orientation, copy count and job title, its device metrics
// and the running print job. With no printer installed every device query
// throws EPrinter; callers that have fallbacks check hasPrinter() first.
class Printer final {
public:
    // With usePrinters false the object behaves as on a machine without any
    // printer, whatever CUPS offers (the --no-printer mode of the command line).
    explicit Printer(bool usePrinters = true);
    ~Printer();
    Printer(const Printer &) = delete;
    Printer &operator=(const Printer &) = delete;

    QStringList printers() const { return m_printers; }
    int printerIndex() const { return m_index; }
    void setPrinterIndex(int index);
    // Case-insensitive lookup in printers(); -1 when absent.
    int indexOf(const QString &name) const;
    QString printerName() const;
    bool hasPrinter() const { return m_index >= 0; }

    Orientation orientation() const { return m_orientation; }
    void setOrientation(Orientation orientation);
    int copies() const { return m_copies; }
    void setCopies(int copies);
    QString title() const { return m_title; }
    void setTitle(const QString &title);

    // Re-reads the installed printers; keeps the current printer when it is
    // still installed, else takes the default one.
    void refresh();

    // The current printer's metrics for a sheet in orientation, whatever the
    // printer's own orientation: a document asks for its sheet without
    // turning the printer that other documents and the print dialog read.
    int deviceCaps(DeviceCap cap, Orientation orientation) const;
    int deviceCaps(DeviceCap cap) const { return deviceCaps(cap, m_orientation); }
    // The Qt device of the current printer, configured with orientation,
    // resolution, copies and title. Throws EPrinter without a printer.
    QPrinter &device() const;
    // A device of its own for one job, configured as device() but turned to
    // orientation: what a print dialog edits, leaving device() untouched.
    // Throws EPrinter without a printer.
    std::unique_ptr<QPrinter> jobDevice(Orientation orientation) const;

    // Sends the jobs to a PDF file instead of the current printer, until
    // clearPdfTarget(). The current printer, its list and its device metrics
    // stay as they are: only the job moves. Each page keeps its own paper.
    void setPdfTarget(const QString &path);
    void clearPdfTarget();
    bool hasPdfTarget() const { return !m_pdfTarget.isEmpty(); }

    // What CUPS is to make of a job besides its pages.
    struct JobOptions {
        int copies = 1;
        bool collate = true;
        // The job's name in the printing system; empty: title().
        QString title;
    };
    // What the print dialog chose on a device beyond the printer, the range
    // and the copies (paper, two-sided printing, reversed order, colour,
    // pages per sheet, the driver's own options), as CUPS options.
    using CupsOptionList = QList<std::pair<QByteArray, QByteArray>>;
    static CupsOptionList dialogChoices(const QPrinter &chosen);
    // Options of the next job sent to the printer, on top of its own; that
    // job uses them up (an export or a later job never sees them).
    void setDialogChoices(const CupsOptionList &choices) { m_dialogChoices = choices; }

    // Print job. beginDoc starts one: into the PDF target, or into a spool
    // file for the current printer (throws without a printer). addPage
    // writes one sheet, endDoc completes the file and, for a printer, hands
    // it to CUPS with the options (see submitPdfFile). A job that cannot be
    // written whole throws EJobNotWritten and sends nothing; abort drops it.
    void beginDoc();
    void addPage(const PageDrawing &page);
    void endDoc();
    void endDoc(const JobOptions &options);
    void abort();
    bool printing() const { return m_job != nullptr; }
    // Told the printer's name just before a finished job goes to CUPS.
    void setOnSubmitting(std::function<void(const QString &printer)> handler) { m_onSubmitting = std::move(handler); }

    // The resolution the program prints and measures at: 600 dpi where the
    // printer offers it, otherwise its default.
    static int preferredResolution(const QString &printerName);

    // How submitPdfFile hands a job over: the scheduler first creates the
    // job, marked with tag (the job attribute JobTagAttribute; empty: none),
    // and created is told its id before the document follows; when it
    // returns false the job is withdrawn and nothing is printed. Someone who
    // must know which job got the report (watch mode, across its own crash)
    // records the id there before the document can reach the printer.
    struct SubmitControl {
        QByteArray tag;
        std::function<bool(int job)> created;
    };
    void setSubmitControl(SubmitControl control) { m_submit = std::move(control); }

private:
    struct Job;
    void createDevice();
    std::unique_ptr<QPrinter> makeDevice(Orientation orientation) const;
    void applySettings(QPrinter &device, Orientation orientation) const;
    // Hands a finished PDF file to the current printer's CUPS queue with the
    // paper and sides of the printer, the copies and collation of options
    // and the print dialog's further choices as CUPS options, waiting at
    // most timeoutSeconds for the scheduler to answer (a frozen scheduler
    // must not hold the program for ever). Throws EPrinter with the reason
    // when the job was not accepted.
    void submitPdfFile(const QString &file, const JobOptions &options, int timeoutSeconds = 30) const;
    CupsOptionList cupsOptions(const JobOptions &options) const;

    bool m_usePrinters;
    QStringList m_printers;
    int m_index = -1;
    Orientation m_orientation = Orientation::Portrait;
    int m_copies = 1;
    QString m_title;
    std::unique_ptr<QPrinter> m_device;
    QString m_pdfTarget;
    std::unique_ptr<Job> m_job;
    CupsOptionList m_dialogChoices;
    std::function<void(const QString &)> m_onSubmitting;
    SubmitControl m_submit;
};

} // namespace zorv
