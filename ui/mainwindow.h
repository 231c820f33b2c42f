#pragma once

#include "ui/documentcontrol.h"
#include "ui/platform/windowservice.h"
#include "ui/queuesession.h"
#include "pageprinter/pageprinter.h"
#include "pageprinter/printer.h"
#include "languages/registry.h"
#include "settings/params.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QSystemTrayIcon;

namespace zorv {

class PreviewView;
class TrayIcon;

// What the window is given from outside: where it lives, and the time and
// window-system services, so that tests can run a whole queue in
// milliseconds on the offscreen platform.
struct MainWindowOptions {
    QString programFolder; // the INI file, Temp/, DEF/ and bmp/
    QString dirOption;     // --dir as given on the command line, for the autostart entry
    int tickInterval = 1500;
    ReportQueue::Options queue; // the clock, the writers' lookup, file events
    std::unique_ptr<WindowService> windowService; // none: the platform's own
    // Whether the desktop has a notification area; unset: ask Qt.
    std::optional<bool> trayAvailable;
};

// The main window: a container for the preview of the page document with its
// toolbar, status bar and menus, the tray icon (TrayIcon), the document
// control that composes, prints and exports the document (DocumentControl),
// and the queue watcher that feeds it reports. It hosts the report
// interpreter while a report is composed.
class TMainForm final : public QMainWindow, public ReportHost {
    Q_OBJECT

public:
    // The window's commands. Each is run by its action (toolbar button, menu
    // entry, key) or its control (the page field, the zoom box), through one
    // gate that keeps the commands away from the document while a report is
    // composed or printed; the actions of the commands that may not run then
    // are disabled meanwhile.
    enum class Command {
        FirstPage, PrevPage, NextPage, LastPage, GoToPage, Borders, ZoomToFit, ZoomOut, ZoomIn, ZoomToWidth, Reload,
        Params, Pdf, Print, About, EraseQueue, CloseDocument, TestPortrait, TestLandscape, Exit,
        TypedPage, PageFieldEnter, ZoomText,
    };

    explicit TMainForm(MainWindowOptions options, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The last step of the start: the window goes to the tray and the
    // queue is polled.
    void start();

    // ReportHost: the progress of a load, the interruption and the pending
    // window messages.
    void setStatusText(const QString &text) override;
    bool interruptRequested() const override { return Prerus; }
    void processPendingMessages() override;

    // Around a load: the window is locked, and afterwards shows what the
    // load came to.
    void LockWindow();
    void UnlockWindow();
    void setPageFields(quint32 pageNumber, quint32 pageCount);
    void UpdatePageFieldState();
    // The beep and the modal error message of a failed load.
    void reportLoadFailure(const QString &message, const QString &detail);

    void UpdateToolbar();
    bool ReportFileExists() const;
    bool PdfPrinterAvailable() const;
    void ShowZoomPercent();
    void OnAppRestore();
    void CloseDocument();
    // Minimising the application: the window goes to the tray and the
    // report is disposed of.
    void ApplicationEvents1Minimize();

    // Queue watcher.
    void btnReloadClick();
    void itEraseFilesClick();
    void TrayMenuPopup();
    void itTrayShowPortraitClick() { CopyTestPage(QStringLiteral("_TEST.TXT")); }
    void itTrayShowLandscapeClick() { CopyTestPage(QStringLiteral("_TESTU.TXT")); }
    void CopyTestPage(const QString &name);
    QString testPageFolder() const { return m_session->testPageFolder(); }

    // Viewer commands.
    void btnFirstPageClick();
    void btnPrevPageClick();
    void btnNextPageClick();
    void btnLastPageClick();
    void GoToTypedPage();
    // Ctrl+S (and Ctrl+G, which the field's hint names): into the page field.
    void focusPageField();
    // Enter in the page field.
    void editStranaKeyPress();
    void ApplyZoomText();
    void btnZoomInClick();
    void btnZoomOutClick();
    void btnZoomToWidthClick();
    void btnZoomToFitClick();
    void btnBordersClick();
    void PrnMouseActivate();
    bool PrnMouseWheel(Qt::KeyboardModifiers modifiers, int delta);
    void PrnPrinting(const QString &status);
    void btnPrintClick() { m_document->print(); }
    void btnPDFClick() { m_document->exportPdf(); }

    // Window and tray commands.
    void itMainCloseClick();
    void itTrayCloseClick();
    void itTrayInfoClick();
    void btnParamsClick();

    // The action of a control of the toolbar or a menu entry, by its object
    // name ("btnPrint", "itMainFErase", ...).
    QAction *action(const char *name) const;
    // Every action of the window, in the order of its table.
    const QList<QAction *> &commandActions() const { return m_actionList; }
    // Runs a command unless a report is being composed or printed and the
    // command is not one that acts then. The only such gate.
    void runCommand(Command command);

    // Read by the tests and the benchmarks.
    PagePrinter &Prn() { return *m_prn; }
    Printer &printer() { return *m_printer; }
    PreviewView &preview() { return *m_preview; }
    TParamRec &params() { return m_params; }
    // The settings as the window saves them: its record with the preview's
    // view state (zoom, margin display), which the preview owns.
    TParamRec settingsToSave() const;
    const ParamsContext &paramsContext() const { return m_context; }
    QueueSession &session() { return *m_session; }
    QTimer &timer() { return m_session->timer(); }
    QString statusText(int panel) const;
    bool statusIsAlarm() const { return m_statusAlarm; }
    QMenu *mainMenu() const { return m_mainMenu; }
    QMenu *trayMenu() const;
    QSystemTrayIcon *trayIcon() const;
    DocumentControl &document() { return *m_document; }
    bool inTray() const { return m_inTray; }
    bool locked() const { return m_locked; }

signals:
    // A report has been loaded (or reloaded) and is shown, or printed directly.
    void reportLoaded(const QString &path);
    // A notification of the tray icon has been shown.
    void trayMessageShown(const QString &text);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildActions();
    // Applies the document's busy state to the actions.
    void setCommandsBusy(DocumentBusy state);
    void buildToolbar();
    void buildPageFields(QHBoxLayout *row);
    void buildZoomBox(QHBoxLayout *row);
    void buildStatusBar();
    void buildMenus();
    void ApplyWindowPlacement();
    void fitFrame();
    void FormShow();
    void refreshFields();
    void MainMenuPopup();
    void setStatusAlarm(bool alarm);
    void setStatus(int panel, const QString &text);
    // What cannot print in the settings (and the further warnings given),
    // into the log and the status bar; returns what it said.
    QStringList showSettingsProblems(QStringList warnings = {});
    void setCaption(const QString &path);
    // The tray icon's warning while the queue folder is missing or out of
    // reach: what is wrong (empty: nothing).
    void showQueueProblem(const QString &problem);
    // The shown report's file was changed by its writer: shown again.
    void reloadChangedReport();
    // A report is being composed or printed.
    bool busy() const;
    bool handleKey(QWidget *target, QKeyEvent *event);
    void takeReport(const QueuedReport &report);
    void loadReport(const QString &path);
    // Composes the shown report again, keeping its zoom, page and scrolling.
    void reloadReport();
    void showError(const QString &text);
    void showInfo(const QString &text);
    // Composes the shown report, and shows what that came to.
    void composeReport();
    void zoomToFitting(void (PreviewView::*fit)());
    static QString duration(qint64 ms);

    MainWindowOptions m_options;
    std::unique_ptr<Printer> m_printer;
    std::unique_ptr<PagePrinter> m_prn;
    ParamsContext m_context;
    TParamRec m_params;
    std::unique_ptr<QueueSession> m_session;
    DocumentControl *m_document = nullptr;
    TrayIcon *m_tray = nullptr;
    bool m_locked = false;
    bool m_exiting = false;
    // Request to interrupt loading; cleared at the start of every load.
    bool Prerus = false;
    QString m_queueProblem;
    int m_waitingReports = 0;
    // The stored outer bounds, until the frame is known and taken off.
    QRect m_pendingOuter;
    bool m_inTray = false;
    bool m_statusAlarm = false;
    bool m_trayAvailable = true;
    bool m_trayNoticeShown = false;
    bool m_restoring = false;
    QHash<QString, QAction *> m_actions;
    QList<QAction *> m_actionList;
    // The actions whose keys act in every window of the program, whatever
    // the modifiers (the key filter reads it).
    QSet<const QAction *> m_everywhere;
    // The actions of the commands that may not run while the document is
    // busy, and of those that act while it is composed but not while it is
    // printed (the interruption, the PDF export's answer).
    QActionGroup *m_idleOnly = nullptr;
    QActionGroup *m_notWhilePrinting = nullptr;

    PreviewView *m_preview = nullptr;
    QWidget *HeaderPanel = nullptr;
    QLineEdit *editStrana = nullptr;
    QLabel *LabelLomitko = nullptr;
    QLineEdit *editPocetStran = nullptr;
    QComboBox *cbbZoom = nullptr;
    QLabel *m_panels[3] = {};
    int itIdx = -1;
    QString itStr;

    QMenu *m_mainMenu = nullptr;
    QAction *itMainPrint = nullptr;
    QAction *itMainFErase = nullptr;
    QAction *itMainClose = nullptr;
    QAction *itTrayInfo = nullptr;
    QMenu *itTrayShow = nullptr;
    QAction *itTrayShowMenu = nullptr;
    QAction *itTrayShowPortrait = nullptr;
    QAction *itTrayShowLandscape = nullptr;
    QAction *itTrayParams = nullptr;
    QAction *itTrayFErase = nullptr;
    QAction *itTrayClose = nullptr;
};

} // namespace zorv
