#pragma once

#include <QPageSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPainter;
class QPrinter;

namespace zorv {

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

    int deviceCaps(DeviceCap cap) const;
    // The Qt device of the current printer, configured with orientation,
    // resolution, copies and title. Throws EPrinter without a printer.
    QPrinter &device() const;

    // Sends the jobs to a PDF file instead of the current printer, on paper
    // of the given size at dpi, until clearPdfTarget(). The current printer,
    // its list and its device metrics stay as they are: only the job moves.
    void setPdfTarget(const QString &path, const QPageSize &paper, int dpi);
    void clearPdfTarget();
    bool hasPdfTarget() const { return m_pdfDevice != nullptr; }
    // The device a job goes to: the PDF target when one is set, else device().
    QPrinter &jobDevice() const;
    // Builds the current printer's device afresh, dropping whatever a print
    // dialog changed on it (output file, page range, copies).
    void resetDevice();

    // Print job. beginDoc starts one on the current printer, canvas() paints
    // the current sheet in device pixels, newPage starts the next sheet and
    // endDoc hands the job to the spooler.
    void beginDoc();
    void newPage();
    void endDoc();
    void abort();
    bool printing() const { return m_painter != nullptr; }
    QPainter &canvas() const;

    // The resolution the program prints and measures at: 600 dpi where the
    // printer offers it, otherwise its default.
    static int preferredResolution(const QString &printerName);

    // Hands a finished PDF job file to the current printer's CUPS queue, as
    // Qt's own print engine would (paper, sides, orientation), but waiting at
    // most timeoutSeconds for the scheduler to answer. Throws EPrinter with
    // the reason when the job was not accepted.
    void submitPdfFile(const QString &file, int timeoutSeconds = 30) const;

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
    void createDevice();
    // The printer or PDF file a job goes to, for messages.
    QString jobName() const;
    void applySettings() const;

    bool m_usePrinters;
    QStringList m_printers;
    int m_index = -1;
    Orientation m_orientation = Orientation::Portrait;
    int m_copies = 1;
    QString m_title;
    std::unique_ptr<QPrinter> m_device;
    std::unique_ptr<QPrinter> m_pdfDevice;
    std::unique_ptr<QPainter> m_painter;
    SubmitControl m_submit;
};

} // namespace zorv
