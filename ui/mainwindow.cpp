#include "ui/mainwindow.h"

#include "ui/aboutbox.h"
#include "ui/platform/icons.h"
#include "core/errors.h"
#include "ui/previewview.h"
#include "ui/trayicon.h"
#include "ui/zoom.h"
#include "settings/inifile.h"
#include "ui/settingsdialog.h"
#include "zorv/version.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#ifdef __GLIBC__
#include <malloc.h>
#endif

Q_LOGGING_CATEGORY(lcWindow, "zorv.window", QtWarningMsg)

namespace zorv {

namespace {

constexpr int DesignClientWidth = 784;
constexpr int DesignClientHeight = 442;
constexpr QPoint DesignPosition(284, 211);
constexpr int MinimumWidth = 690;
constexpr int MinimumHeight = 120;

QString captionFor(const QString &path)
{
    return QStringLiteral("ZorvPrinter [%1]").arg(QDir::toNativeSeparators(path));
}

QIcon toolbarIcon(const char *name)
{
    return ToolbarIcon(QString::fromLatin1(name));
}

// The program waits in the tray for days: the memory of a large report goes
// back to the system once its document is gone (the allocator is told at
// start to keep freed memory for the next page of a job).
void ReturnFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

TMainForm::TMainForm(MainWindowOptions options, QWidget *parent) : QMainWindow(parent), m_options(std::move(options))
{
    // FormCreate

    m_printer = std::make_unique<Printer>();
    m_prn = std::make_unique<PagePrinter>(*m_printer);
    m_prn->setHost(this);
    m_prn->setOnPrinting([this](const QString &status, quint32, quint32, quint32) { PrnPrinting(status); });

    m_context = zorv::paramsContext(m_options.programFolder, *m_printer);
    QString settingsError;
    try {
        LoadParams(m_params, m_context);
    } catch (const ESettings &e) {
        // The file could not be rewritten in its new form (read-only, full
        // disk): the program works with what it read and says so below.
        settingsError = e.message();
    }
    m_session = std::make_unique<QueueSession>(
        QueueSession::Options{m_options.programFolder, m_options.tickInterval, m_options.queue},
        m_options.windowService ? std::move(m_options.windowService) : WindowService::create(), m_params);
    connect(m_session.get(), &QueueSession::folderMissing, this, [this](const QString &queuePath) {
        setStatusAlarm(true);
        setCaption(queuePath);
        setStatus(1, QStringLiteral("Sledovaný adresár neexistuje!"));
        showQueueProblem(QStringLiteral("Sledovaný adresár neexistuje!\n%1").arg(QDir::toNativeSeparators(queuePath)));
    });
    connect(m_session.get(), &QueueSession::folderUnreachable, this,
            [this](const QString &queuePath, const QString &reason) {
                const QString text = QStringLiteral("Sledovaný adresár nie je prístupný: %1 (%2)")
                                         .arg(QDir::toNativeSeparators(queuePath), reason);
                setStatusAlarm(true);
                setCaption(queuePath);
                setStatus(1, text);
                showQueueProblem(text);
            });
    connect(m_session.get(), &QueueSession::queueTakenByOther, this,
            [this](const QString &queuePath, const QString &holder) {
                setStatusAlarm(true);
                setStatus(1, QStringLiteral("Frontu %1 už sleduje %2.").arg(QDir::toNativeSeparators(queuePath), holder));
            });
    connect(m_session.get(), &QueueSession::waiting, this, [this] {
        showQueueProblem(QString());
        setStatusAlarm(false);
        setStatus(1, QStringLiteral("Čakanie na dokument..."));
        setStatus(2, QString());
    });
    connect(m_session.get(), &QueueSession::reportTaken, this, &TMainForm::takeReport);
    connect(m_session.get(), &QueueSession::queueCounted, this, [this](int waiting) {
        m_waitingReports = waiting;
        m_tray->setQueue(m_session->queuePath(), m_waitingReports);
    });
    connect(m_session.get(), &QueueSession::shownReportChanged, this, &TMainForm::reloadChangedReport);
    connect(m_session.get(), &QueueSession::notice, this,
            [](const QString &text) { qCWarning(lcWindow).noquote() << text; });

    m_document = new DocumentControl(
        DocumentControl::Context{*m_printer, *m_prn, m_params, m_context, m_options.programFolder,
                                 [this] { return m_session->shownPath(); }, [this] { return this; }},
        this);
    connect(m_document, &DocumentControl::statusText, this, [this](const QString &text) { setStatus(1, text); });
    connect(m_document, &DocumentControl::pdfPrinterFound, this,
            [this](bool found) { action("btnPDF")->setEnabled(found); });

    setWindowTitle(QStringLiteral("ZorvPrinter"));
    setWindowIcon(ProgramIcon());
    m_tray = new TrayIcon(windowIcon(), this);
    m_tray->setQueue(m_session->queuePath(), m_waitingReports);
    connect(m_tray, &TrayIcon::messageShown, this, &TMainForm::trayMessageShown);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildActions();
    buildToolbar();
    column->addWidget(HeaderPanel);
    m_preview = new PreviewView(*m_prn, central);
    m_preview->setObjectName(QStringLiteral("Prn"));
    m_preview->setAccessibleName(QStringLiteral("Náhľad strany"));
    m_preview->horizontalScrollBar()->setSingleStep(10);
    m_preview->verticalScrollBar()->setSingleStep(16);
    m_preview->setWheelHandler(
        [this](Qt::KeyboardModifiers modifiers, int delta) { return PrnMouseWheel(modifiers, delta); });
    connect(m_preview, &PreviewView::mouseActivated, this, &TMainForm::PrnMouseActivate);
    column->addWidget(m_preview, 1);
    // While the preview is hidden (a report being composed, its error being
    // shown) the toolbar stays at the top: the space below is empty.
    column->addStretch(0);
    setCentralWidget(central);
    buildStatusBar();
    buildMenus();

    resize(DesignClientWidth, DesignClientHeight);
    move(DesignPosition);
    setMinimumSize(MinimumWidth, MinimumHeight);
    ApplyWindowPlacement();

    m_prn->setMargins(m_params.LineTop, m_params.LineLeft);
    // The preview owns the zoom and the margin display: the window starts it
    // from the settings, shows its zoom, and reads both when it saves.
    m_preview->setShowMargins(m_params.ShowMargins);
    connect(m_preview, &PreviewView::zoomChanged, this, [this] { ShowZoomPercent(); });
    // A zoom outside what the zoom box offers (a hand-edited file) would
    // open a page too small to find or too large to page through.
    m_preview->setZoomPercent(zoom::Usable(m_params.ZoomStart));

    setCaption(m_session->queuePath());
    setStatus(0, QStringLiteral("%1 v%2").arg(QString::fromLatin1(version::InternalName),
                                              QString::fromLatin1(version::FileVersion)));
    // Said once at start; the program works all the same.
    const QStringList warnings = showSettingsProblems(
        settingsError.isEmpty() ? QStringList()
                                : QStringList{QStringLiteral("Nastavenia sa nedajú uložiť: %1").arg(settingsError)});
    // Which writers the queue sees, and how long the others' reports wait:
    // said at start, and kept as the status panel's tooltip.
    const QString visibility = m_session->queue().visibilityNote();
    qCWarning(lcWindow).noquote() << visibility;
    m_panels[1]->setToolTip(visibility);
    setStatus(1, (warnings + QStringList{visibility}).join(QLatin1Char(' ')));

    m_trayAvailable = m_options.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());

    qApp->installEventFilter(this);
}

TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
}

void TMainForm::start()
{
    if (m_trayAvailable) {
        m_tray->show();
    } else {
        // Without a notification area the window waits minimised in the
        // taskbar, and its menu carries what the tray menu would.
        m_mainMenu->addSeparator();
        m_mainMenu->addActions(trayMenu()->actions());
    }
    ApplicationEvents1Minimize();
    if (!m_trayAvailable && !m_trayNoticeShown) {
        m_trayNoticeShown = true;
        QMessageBox box(
            QMessageBox::Information, QStringLiteral("ZorvPrinter"),
            QStringLiteral("Pracovná plocha nemá oblasť oznámení. ZorvPrinter čaká na zostavy "
                           "minimalizovaný na paneli úloh; jeho ponuka je v okne pod pravým tlačidlom myši."),
            QMessageBox::Ok);
        box.exec();
    }
}

// ---------------------------------------------------------------- commands

namespace {

// Where an action stands: on the toolbar, in the window's menu, in the tray
// menu or its submenu of test pages (or nowhere: a key alone).
enum Place : unsigned { Nowhere = 0, Toolbar = 1, MainMenu = 2, TrayMenu = 4, TestPages = 8 };

// What stands on the toolbar before an action's button.
enum class Before { Nothing, Separator, PageFields, ZoomBox, SeparatorAndStretch };

// How an action's keys act: in the window (a shortcut of the window), or in
// every window of the program whatever the modifiers and before the focused
// control (the paging and keypad zoom keys).
enum class Keys { Window, Everywhere };

// Every command of the window's controls: its action's name, text, hint
// (the tooltip and accessible name of its button, naming its keys), icon,
// place and keys. The toolbar, the menus and the keys are all read from
// here; several actions may run one command (a button and a menu entry
// with texts of their own).
struct ActionRow {
    const char *name;
    TMainForm::Command command;
    const char *text;
    const char *hint;
    const char *icon;
    unsigned places;
    Before before;
    Keys scope;
    QKeyCombination keys[2];
};

using C = TMainForm::Command;
const ActionRow ActionTable[] = {
    {"btnFirstPage", C::FirstPage, "Prvá strana", "Prvá strana (Home)", "go-first", Toolbar, Before::Nothing,
     Keys::Everywhere, {Qt::Key_Home}},
    {"btnPrevPage", C::PrevPage, "Predchádzajúca strana", "Predchádzajúca strana (PgUp)", "go-previous", Toolbar,
     Before::Nothing, Keys::Everywhere, {Qt::Key_PageUp}},
    {"btnNextPage", C::NextPage, "Nasledujúca strana", "Nasledujúca strana (PgDn)", "go-next", Toolbar,
     Before::PageFields, Keys::Everywhere, {Qt::Key_PageDown}},
    {"btnLastPage", C::LastPage, "Posledná strana", "Posledná strana (End)", "go-last", Toolbar, Before::Nothing,
     Keys::Everywhere, {Qt::Key_End}},
    {"btnBorders", C::Borders, "Vykresliť okraj", "Vykresliť okraj (Ctrl+B)", "view-margins", Toolbar,
     Before::Separator, Keys::Window, {Qt::CTRL | Qt::Key_B}},
    {"btnZoomToFit", C::ZoomToFit, "Celá strana", "Celá strana (Ctrl+F)", "zoom-fit-best", Toolbar, Before::Separator,
     Keys::Window, {Qt::CTRL | Qt::Key_F}},
    {"btnZoomOut", C::ZoomOut, "Zmenšiť", "Zmenšiť (-)", "zoom-out", Toolbar, Before::Nothing, Keys::Everywhere,
     {Qt::KeypadModifier | Qt::Key_Minus}},
    {"btnZoomIn", C::ZoomIn, "Zväčšiť", "Zväčšiť (+)", "zoom-in", Toolbar, Before::ZoomBox, Keys::Everywhere,
     {Qt::KeypadModifier | Qt::Key_Plus}},
    {"btnZoomToWidth", C::ZoomToWidth, "Šírka strany", "Šírka strany (Ctrl+W)", "zoom-fit-width", Toolbar,
     Before::Nothing, Keys::Window, {Qt::CTRL | Qt::Key_W}},
    {"btnReload", C::Reload, "Načítať znova", "Načítať znova (Ctrl+R)", "view-refresh", Toolbar, Before::Separator,
     Keys::Window, {Qt::CTRL | Qt::Key_R}},
    {"btnParams", C::Params, "Parametre programu", "Parametre programu (Ctrl+K)", "preferences-system", Toolbar,
     Before::Nothing, Keys::Window, {Qt::CTRL | Qt::Key_K}},
    {"btnPDF", C::Pdf, "Export do PDF", "Export do PDF (Ctrl+E)", "document-export-pdf", Toolbar, Before::Separator,
     Keys::Window, {Qt::CTRL | Qt::Key_E}},
    {"btnPrint", C::Print, "Vytlačiť dokument", "Vytlačiť dokument (F6, Ctrl+P)", "document-print", Toolbar,
     Before::Nothing, Keys::Window, {Qt::CTRL | Qt::Key_P}},
    {"btnInfo", C::About, "O programe...", "O programe...", "help-about", Toolbar, Before::SeparatorAndStretch,
     Keys::Window, {}},
    // The page field's key; its hint names Ctrl+G, which moves there too.
    {"itGoToPage", C::GoToPage, "Aktuálna strana", "", "", Nowhere, Before::Nothing, Keys::Window,
     {Qt::CTRL | Qt::Key_S, Qt::CTRL | Qt::Key_G}},
    // The F6 of printing stands in the menu, beside its entry.
    {"itMainPrint", C::Print, "Vytlačiť dokument", "", "", MainMenu, Before::Nothing, Keys::Window, {Qt::Key_F6}},
    {"itMainFErase", C::EraseQueue, "Vymazať frontu", "", "", MainMenu, Before::Nothing, Keys::Window,
     {Qt::Key_Delete}},
    {"itMainClose", C::CloseDocument, "Zatvoriť dokument", "", "", MainMenu, Before::Nothing, Keys::Window,
     {Qt::Key_Escape}},
    {"itTrayInfo", C::About, "O programe...", "", "", TrayMenu, Before::Nothing, Keys::Window, {}},
    {"itTrayShowPortrait", C::TestPortrait, "Na výšku", "", "", TestPages, Before::Nothing, Keys::Window, {}},
    {"itTrayShowLandscape", C::TestLandscape, "Na šírku", "", "", TestPages, Before::Nothing, Keys::Window, {}},
    {"itTrayParams", C::Params, "Parametre...", "", "", TrayMenu, Before::Nothing, Keys::Window, {}},
    {"itTrayFErase", C::EraseQueue, "Vymazať frontu...", "", "", TrayMenu, Before::Nothing, Keys::Window, {}},
    {"itTrayClose", C::Exit, "Ukončiť program", "", "", TrayMenu, Before::Nothing, Keys::Window, {}},
};

// When a command may run: only while the document is idle; also while a
// report is composed (the interruption question of Esc and "Zatvoriť
// dokument", and the PDF export, which answers "Prebieha tlač..."); or
// always (the about box, the exit).
enum class WhileBusy { Never, Composing, Always };

// What each command does, and when it may run.
struct CommandRow {
    TMainForm::Command command;
    void (TMainForm::*run)();
    WhileBusy whileBusy;
};

const CommandRow CommandTable[] = {
    {C::FirstPage, &TMainForm::btnFirstPageClick, WhileBusy::Never},
    {C::PrevPage, &TMainForm::btnPrevPageClick, WhileBusy::Never},
    {C::NextPage, &TMainForm::btnNextPageClick, WhileBusy::Never},
    {C::LastPage, &TMainForm::btnLastPageClick, WhileBusy::Never},
    {C::GoToPage, &TMainForm::focusPageField, WhileBusy::Never},
    {C::Borders, &TMainForm::btnBordersClick, WhileBusy::Never},
    {C::ZoomToFit, &TMainForm::btnZoomToFitClick, WhileBusy::Never},
    {C::ZoomOut, &TMainForm::btnZoomOutClick, WhileBusy::Never},
    {C::ZoomIn, &TMainForm::btnZoomInClick, WhileBusy::Never},
    {C::ZoomToWidth, &TMainForm::btnZoomToWidthClick, WhileBusy::Never},
    {C::Reload, &TMainForm::btnReloadClick, WhileBusy::Never},
    {C::Params, &TMainForm::btnParamsClick, WhileBusy::Never},
    {C::Pdf, &TMainForm::btnPDFClick, WhileBusy::Composing},
    {C::Print, &TMainForm::btnPrintClick, WhileBusy::Never},
    {C::About, &TMainForm::itTrayInfoClick, WhileBusy::Always},
    {C::EraseQueue, &TMainForm::itEraseFilesClick, WhileBusy::Never},
    {C::CloseDocument, &TMainForm::itMainCloseClick, WhileBusy::Composing},
    {C::TestPortrait, &TMainForm::itTrayShowPortraitClick, WhileBusy::Never},
    {C::TestLandscape, &TMainForm::itTrayShowLandscapeClick, WhileBusy::Never},
    {C::Exit, &TMainForm::itTrayCloseClick, WhileBusy::Always},
    {C::TypedPage, &TMainForm::GoToTypedPage, WhileBusy::Never}, // editStranaDblClick
    {C::PageFieldEnter, &TMainForm::editStranaKeyPress, WhileBusy::Never},
    {C::ZoomText, &TMainForm::ApplyZoomText, WhileBusy::Never}, // cbbZoomClick, cbbZoomExit, Enter
};

const CommandRow &commandRow(TMainForm::Command command)
{
    for (const CommandRow &row : CommandTable)
        if (row.command == command)
            return row;
    Q_UNREACHABLE();
}

bool mayRun(WhileBusy whileBusy, DocumentBusy state)
{
    switch (state) {
    case DocumentBusy::Idle:
        return true;
    case DocumentBusy::Composing:
        return whileBusy != WhileBusy::Never;
    case DocumentBusy::Printing:
        return whileBusy == WhileBusy::Always;
    }
    return false;
}

} // namespace

void TMainForm::buildActions()
{
    m_idleOnly = new QActionGroup(this);
    m_idleOnly->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    m_notWhilePrinting = new QActionGroup(this);
    m_notWhilePrinting->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (const ActionRow &row : ActionTable) {
        auto *a = new QAction(QString::fromUtf8(row.text), this);
        a->setObjectName(QString::fromLatin1(row.name));
        if (*row.hint)
            a->setToolTip(QString::fromUtf8(row.hint));
        if (*row.icon)
            a->setIcon(toolbarIcon(row.icon));
        QList<QKeySequence> keys;
        for (const QKeyCombination key : row.keys)
            if (key.key() != Qt::Key_unknown)
                keys << QKeySequence(key);
        if (!keys.isEmpty()) {
            // The window's own shortcuts, wherever else the action shows
            // (a menu only while it is open). The key filter does the rest.
            a->setShortcuts(keys);
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a);
            if (row.scope == Keys::Everywhere)
                m_everywhere.insert(a);
        }
        switch (commandRow(row.command).whileBusy) {
        case WhileBusy::Never:
            m_idleOnly->addAction(a);
            break;
        case WhileBusy::Composing:
            m_notWhilePrinting->addAction(a);
            break;
        case WhileBusy::Always:
            break;
        }
        const Command command = row.command;
        connect(a, &QAction::triggered, this, [this, command] { runCommand(command); });
        m_actions.insert(a->objectName(), a);
        m_actionList << a;
    }
    connect(m_document, &DocumentControl::busyChanged, this, &TMainForm::setCommandsBusy);
}

void TMainForm::setCommandsBusy(DocumentBusy state)
{
    // A disabled action stays disabled whatever its own rule says (the
    // group's state wins) and gets its own state back with the group's.
    m_idleOnly->setEnabled(mayRun(WhileBusy::Never, state));
    m_notWhilePrinting->setEnabled(mayRun(WhileBusy::Composing, state));
}

QAction *TMainForm::action(const char *name) const
{
    return m_actions.value(QString::fromLatin1(name));
}

void TMainForm::runCommand(Command command)
{
    // Disabled actions do not run their commands; this gate holds for the
    // other ways in (the page field, the zoom box, the key filter, a call).
    const CommandRow &row = commandRow(command);
    if (!mayRun(row.whileBusy, m_document->busyState()))
        return;
    (this->*row.run)();
}

// ---------------------------------------------------------------- building

void TMainForm::buildToolbar()
{
    HeaderPanel = new QWidget(this);
    HeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    HeaderPanel->setFixedHeight(34);
    HeaderPanel->setAccessibleName(QStringLiteral("Panel nástrojov"));
    auto *row = new QHBoxLayout(HeaderPanel);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(1);

    auto button = [this, row](QAction *a) {
        auto *b = new QToolButton(HeaderPanel);
        b->setObjectName(a->objectName());
        b->setAutoRaise(true);
        b->setFixedSize(25, 25);
        b->setIconSize(QSize(16, 16));
        b->setDefaultAction(a);
        b->setAccessibleName(a->toolTip());
        b->setFocusPolicy(Qt::TabFocus);
        row->addWidget(b);
    };
    int separators = 0;
    auto separator = [this, row, &separators] {
        row->addSpacing(6);
        auto *f = new QFrame(HeaderPanel);
        f->setObjectName(QStringLiteral("Panel%1").arg(++separators));
        f->setFrameShape(QFrame::VLine);
        f->setFrameShadow(QFrame::Sunken);
        f->setFixedSize(2, 31);
        row->addWidget(f);
        row->addSpacing(6);
    };
    for (const ActionRow &entry : ActionTable) {
        if (!(entry.places & Toolbar))
            continue;
        switch (entry.before) {
        case Before::Nothing:
            break;
        case Before::Separator:
            separator();
            break;
        case Before::PageFields:
            buildPageFields(row);
            break;
        case Before::ZoomBox:
            buildZoomBox(row);
            break;
        case Before::SeparatorAndStretch:
            separator();
            row->addStretch(1);
            break;
        }
        button(action(entry.name));
    }
    HeaderPanel->installEventFilter(this);
}

void TMainForm::buildPageFields(QHBoxLayout *row)
{
    // The page fields and the slash between them: bold and navy.
    auto boldNavy = [](QWidget *w, QPalette::ColorRole role) {
        QFont f = w->font();
        f.setBold(true);
        w->setFont(f);
        QPalette p = w->palette();
        p.setColor(role, QColor(0, 0, 128));
        w->setPalette(p);
    };
    auto pageField = [this, row, boldNavy](const char *name, const QString &hint) {
        auto *e = new QLineEdit(QStringLiteral("0"), HeaderPanel);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(35);
        e->setAlignment(Qt::AlignCenter);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        boldNavy(e, QPalette::Text);
        e->setToolTip(hint);
        e->setAccessibleName(hint);
        e->installEventFilter(this);
        row->addWidget(e);
        return e;
    };

    row->addSpacing(6);
    editStrana = pageField("editStrana", QStringLiteral("Aktuálna strana (Ctrl+G)"));
    connect(editStrana, &QLineEdit::returnPressed, this, [this] { runCommand(Command::PageFieldEnter); });
    row->addSpacing(4);
    LabelLomitko = new QLabel(QStringLiteral("/"), HeaderPanel);
    LabelLomitko->setObjectName(QStringLiteral("LabelLomitko"));
    boldNavy(LabelLomitko, QPalette::WindowText);
    row->addWidget(LabelLomitko);
    row->addSpacing(4);
    editPocetStran = pageField("editPocetStran", QStringLiteral("Počet strán"));
    editPocetStran->setReadOnly(true);
    editPocetStran->setFocusPolicy(Qt::ClickFocus);
    row->addSpacing(6);
}

void TMainForm::buildZoomBox(QHBoxLayout *row)
{
    cbbZoom = new QComboBox(HeaderPanel);
    cbbZoom->setObjectName(QStringLiteral("cbbZoom"));
    cbbZoom->setEditable(true);
    cbbZoom->setInsertPolicy(QComboBox::NoInsert);
    cbbZoom->setCompleter(nullptr);
    cbbZoom->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                       QStringLiteral("150%"), QStringLiteral("200%"), QStringLiteral("300%")});
    cbbZoom->setCurrentIndex(-1);
    cbbZoom->setEditText(QStringLiteral("100 %"));
    cbbZoom->setFixedWidth(64);
    cbbZoom->setToolTip(QStringLiteral("Veľkosť v % "));
    cbbZoom->setAccessibleName(QStringLiteral("Veľkosť v %"));
    cbbZoom->lineEdit()->setAccessibleName(QStringLiteral("Veľkosť v %"));
    cbbZoom->installEventFilter(this);
    cbbZoom->lineEdit()->installEventFilter(this);
    // cbbZoomClick, and cbbZoomKeyPress with Enter
    connect(cbbZoom, &QComboBox::activated, this, [this] { runCommand(Command::ZoomText); });
    connect(cbbZoom->lineEdit(), &QLineEdit::returnPressed, this, [this] { runCommand(Command::ZoomText); });
    row->addSpacing(2);
    row->addWidget(cbbZoom);
    row->addSpacing(2);
}

void TMainForm::buildStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setFixedHeight(qMax(20, bar->fontMetrics().height() + 6));
    bar->setSizeGripEnabled(false);
    const char *names[3] = {"Verzia programu", "Stav", "Trvanie"};
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(bar);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // A screen reader reads the panel's text as its name; what the panel
        // is for goes into its description.
        label->setAccessibleDescription(QString::fromUtf8(names[i]));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(i == 1 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        // The side panels are 120 and 100 pixels wide, or what their text
        // needs under a larger desktop font.
        const int text = label->fontMetrics().horizontalAdvance(i == 0 ? QStringLiteral("ZorvPrinter v2.3.0.0")
                                                                       : QStringLiteral("00:00:00.000"));
        if (i == 0)
            label->setFixedWidth(qMax(120, text + 12));
        else if (i == 2)
            label->setFixedWidth(qMax(100, text + 12));
        m_panels[i] = label;
        bar->addWidget(label, i == 1 ? 1 : 0);
    }
}

void TMainForm::buildMenus()
{
    m_mainMenu = new QMenu(this);
    m_mainMenu->setObjectName(QStringLiteral("MainMenu"));
    QMenu *tray = m_tray->menu();
    for (const ActionRow &entry : ActionTable) {
        QAction *a = action(entry.name);
        if (entry.places & MainMenu)
            m_mainMenu->addAction(a);
        if (entry.places & TrayMenu)
            tray->addAction(a);
        if (entry.places & TestPages) {
            if (!itTrayShow) {
                itTrayShow = new QMenu(QStringLiteral("Skúšobná strana"), tray);
                itTrayShowMenu = tray->addMenu(itTrayShow);
            }
            itTrayShow->addAction(a);
        }
    }
    itMainPrint = action("itMainPrint");
    itMainFErase = action("itMainFErase");
    itMainClose = action("itMainClose");
    itTrayInfo = action("itTrayInfo");
    itTrayShowPortrait = action("itTrayShowPortrait");
    itTrayShowLandscape = action("itTrayShowLandscape");
    itTrayParams = action("itTrayParams");
    itTrayFErase = action("itTrayFErase");
    itTrayClose = action("itTrayClose");
    connect(m_mainMenu, &QMenu::aboutToShow, this, &TMainForm::MainMenuPopup);
    connect(tray, &QMenu::aboutToShow, this, &TMainForm::TrayMenuPopup);
}

QMenu *TMainForm::trayMenu() const
{
    return m_tray->menu();
}

QSystemTrayIcon *TMainForm::trayIcon() const
{
    return m_tray->icon();
}

// ---------------------------------------------------------------- state of the window

QString TMainForm::statusText(int panel) const
{
    return m_panels[panel]->text();
}

void TMainForm::setStatus(int panel, const QString &text)
{
    m_panels[panel]->setText(text);
}

void TMainForm::setStatusText(const QString &text)
{
    setStatus(1, text);
}

void TMainForm::setStatusAlarm(bool alarm)
{
    if (alarm == m_statusAlarm)
        return;
    m_statusAlarm = alarm;
    for (QLabel *label : m_panels) {
        if (alarm) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, Qt::red);
            label->setPalette(p);
        } else {
            label->setPalette(QPalette()); // the desktop's own text colour again
        }
    }
}

void TMainForm::showQueueProblem(const QString &problem)
{
    m_tray->setQueue(m_session->queuePath(), m_waitingReports);
    m_tray->setQueueProblem(problem);
}

void TMainForm::setCaption(const QString &path)
{
    setWindowTitle(captionFor(path));
}

bool TMainForm::busy() const
{
    return m_document->busy();
}

QString TMainForm::duration(qint64 ms)
{
    return QTime(0, 0).addMSecs(int(ms % (24 * 3600 * 1000))).toString(QStringLiteral("hh:mm:ss.zzz"));
}

void TMainForm::setPageFields(quint32 pageNumber, quint32 pageCount)
{
    editStrana->setText(QString::number(pageNumber));
    editPocetStran->setText(QString::number(pageCount));
}

void TMainForm::UpdatePageFieldState()
{
    const bool empty = m_prn->PageCount() == 0;
    editStrana->setReadOnly(empty);
    QPalette p = editStrana->palette();
    p.setColor(QPalette::Base,
               empty ? HeaderPanel->palette().color(QPalette::Window) : QApplication::palette().color(QPalette::Base));
    editStrana->setPalette(p);
}

void TMainForm::ShowZoomPercent()
{
    cbbZoom->setEditText(zoom::Text(m_preview->zoomPercent()));
}

TParamRec TMainForm::settingsToSave() const
{
    TParamRec saved = m_params;
    saved.ZoomStart = qint32(m_preview->zoomPercent());
    saved.ShowMargins = m_preview->showMargins();
    return saved;
}

bool TMainForm::ReportFileExists() const
{
    return m_session->shownReportExists();
}

bool TMainForm::PdfPrinterAvailable() const
{
    return m_document->pdfPrinterAvailable();
}

void TMainForm::UpdateToolbar()
{
    if (m_params.DirectPrint)
        return;
    editStrana->setText(QString::number(m_preview->pageNumber()));
    ShowZoomPercent();
    action("btnReload")->setEnabled(ReportFileExists());
    action("btnPDF")->setEnabled(PdfPrinterAvailable());
}

void TMainForm::refreshFields()
{
    editStrana->setText(QString::number(m_preview->pageNumber()));
    editPocetStran->setText(QString::number(m_prn->PageCount()));
    UpdatePageFieldState();
    ShowZoomPercent();
    UpdateToolbar();
}

void TMainForm::FormShow()
{
    refreshFields();
}

bool TMainForm::event(QEvent *event)
{
    const bool done = QMainWindow::event(event);
    if (!m_pendingOuter.isNull() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitFrame();
    return done;
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TMainForm::LockWindow()
{
    m_locked = true;
    HeaderPanel->setEnabled(false);
    m_preview->hide();
}

void TMainForm::UnlockWindow()
{
    m_locked = false;
    HeaderPanel->setEnabled(true);
    m_preview->show();
}

void TMainForm::processPendingMessages()
{
    QCoreApplication::processEvents();
}

void TMainForm::reportLoadFailure(const QString &message, const QString &detail)
{
    QApplication::beep();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("ZorvPrinter"), message, QMessageBox::Ok, this);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

void TMainForm::showError(const QString &text)
{
    QMessageBox::critical(this, QStringLiteral("ZorvPrinter"), text);
}

void TMainForm::showInfo(const QString &text)
{
    QMessageBox::information(this, QStringLiteral("ZorvPrinter"), text);
}

// ---------------------------------------------------------------- showing and hiding

void TMainForm::ApplyWindowPlacement()
{
    if (m_params.Maximize)
        return;
    if (m_params.wHeight < MinimumHeight)
        m_params.wHeight = MinimumHeight;
    if (m_params.wWidth < MinimumWidth)
        m_params.wWidth = MinimumWidth;
    // The stored bounds are the outer ones (frame included). A top-level
    // widget is moved by its frame, but sized by its inside, and its frame
    // is known only once the window manager has framed it: the inside is
    // made smaller by the frame as soon as that is known (fitFrame).
    const QSize frame = frameGeometry().size() - size();
    move(m_params.wLeft, m_params.wTop);
    resize(m_params.wWidth - frame.width(), m_params.wHeight - frame.height());
    m_pendingOuter = frame.isNull() ? QRect(m_params.wLeft, m_params.wTop, m_params.wWidth, m_params.wHeight) : QRect();
}

void TMainForm::fitFrame()
{
    if (m_pendingOuter.isNull() || isMaximized() || !isVisible())
        return;
    const QSize frame = frameGeometry().size() - size();
    if (frame.isNull())
        return; // not framed yet (or never: offscreen, no window manager)
    const QRect outer = m_pendingOuter;
    m_pendingOuter = QRect();
    resize(outer.size() - frame);
    move(outer.topLeft());
}

void TMainForm::OnAppRestore()
{
    m_restoring = true;
    setWindowState(m_params.Maximize ? Qt::WindowMaximized : Qt::WindowNoState);
    m_session->timer().stop();
    processPendingMessages();
    if (!m_params.DirectPrint) {
        m_inTray = false;
        show();
        if (m_params.Maximize)
            showMaximized();
        else
            showNormal();
    }
    m_restoring = false;
}

void TMainForm::CloseDocument()
{
    if (m_prn->PageCount() >= 1) {
        m_prn->Clear();
        m_session->deleteShownReport();
        setCaption(m_session->queuePath());
        editStrana->setText(QStringLiteral("0"));
        editPocetStran->setText(QStringLiteral("0"));
        UpdatePageFieldState();
        setStatus(1, QStringLiteral("Dokument odstránený..."));
        ReturnFreeMemory();
    }
    m_session->timer().start();
}

void TMainForm::ApplicationEvents1Minimize()
{
    if (busy())
        return;
    CloseDocument();
    m_session->restoreDosWindow();
    m_inTray = true;
    if (m_trayAvailable) {
        hide();
    } else if (!isMinimized()) {
        m_restoring = true; // our own minimising is not the user's restore
        showMinimized();
        m_restoring = false;
    }
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_exiting) {
        event->accept(); // the program ends: the shown report stays for the next start
        return;
    }
    // FormClose: the window is never destroyed by closing; it goes to the tray.
    event->ignore();
    if (m_locked || busy())
        return;
    const QRect outer = frameGeometry();
    m_params.wLeft = outer.left();
    m_params.wTop = outer.top();
    m_params.wWidth = outer.width();
    m_params.wHeight = outer.height();
    m_params.Maximize = isMaximized();
    ApplicationEvents1Minimize();
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || m_restoring)
        return;
    const auto *change = static_cast<QWindowStateChangeEvent *>(event);
    const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !wasMinimized && !m_inTray) {
        // The window offers no minimising, but a window manager may ignore
        // that (a key of the desktop, its own title-bar button). Minimised,
        // the window would hide its report with nothing to bring it back:
        // it is shown again as it was.
        const Qt::WindowStates before = change->oldState();
        QMetaObject::invokeMethod(
            this,
            [this, before] {
                if (m_inTray || !isMinimized())
                    return;
                m_restoring = true;
                setWindowState(before & ~Qt::WindowMinimized);
                show();
                m_restoring = false;
                raise();
                activateWindow();
            },
            Qt::QueuedConnection);
    } else if (!isMinimized() && wasMinimized && m_inTray) {
        // Restored from the taskbar where there is no tray.
        QMetaObject::invokeMethod(this, &TMainForm::OnAppRestore, Qt::QueuedConnection);
    }
}

void TMainForm::contextMenuEvent(QContextMenuEvent *event)
{
    m_mainMenu->popup(event->globalPos());
}

void TMainForm::MainMenuPopup()
{
    // "Vymazať frontu" is disabled while a report is composed, with the
    // other commands that may not run then (setCommandsBusy).
    itMainClose->setText(m_prn->Printing() ? QStringLiteral("Prerušiť načítanie")
                                           : QStringLiteral("Zatvoriť dokument"));
}

void TMainForm::itMainCloseClick()
{
    if (m_prn->Printing()) {
        processPendingMessages();
        const auto answer = QMessageBox::question(this, QStringLiteral("ZorvPrinter"),
                                                  QStringLiteral("Prebieha príprava tlačovej zostavy. Prerušiť ?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes)
            Prerus = true;
        return;
    }
    ApplicationEvents1Minimize();
}

void TMainForm::itTrayCloseClick()
{
    const auto answer = QMessageBox::question(isVisible() ? this : nullptr, QStringLiteral("ZorvPrinter"),
                                              QStringLiteral("Ukončiť program ZorvPrinter?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    try {
        SaveParams(settingsToSave(), m_context);
    } catch (const Error &e) {
        showError(e.message());
    }
    // A load in progress runs to its end, then the loop ends; the report
    // stays in the queue for the next start. Not quit(): that asks the
    // window to close, and closing it disposes of the report.
    m_exiting = true;
    m_session->timer().stop();
    m_session->forgetShownReport();
    // The report stays, but the DOS application gets its window back.
    m_session->releaseDosWindow();
    QCoreApplication::exit(0);
}

// ---------------------------------------------------------------- queue watcher


void TMainForm::takeReport(const QueuedReport &report)
{
    OnAppRestore();
    activateWindow();
    raise();
    if (isVisible())
        setFocus();
    loadReport(report.path);
}

void TMainForm::composeReport()
{
    const std::optional<QueuedReport> &report = m_session->shownReport();
    if (!report)
        return;
    LockWindow();
    Prerus = false;
    const LoadResult result = m_document->compose(*report, *this);
    if (result.failed())
        reportLoadFailure(LoadFailedMessage, result.reason);
    UnlockWindow();
    setPageFields(m_preview->pageNumber(), m_prn->PageCount());
    UpdatePageFieldState();
    m_session->reportRead(result.identity);
}

void TMainForm::loadReport(const QString &path)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        setCaption(path);
        setStatus(2, QString());
        QElapsedTimer clock;
        clock.start();
        composeReport();
        setStatus(2, duration(clock.elapsed()));
        emit reportLoaded(path);
        if (m_params.DirectPrint) {
            btnPrintClick();
            close();
        }
    } catch (const Error &e) {
        showError(e.message());
    }
    QApplication::restoreOverrideCursor();
    UpdateToolbar();
}

void TMainForm::btnReloadClick()
{
    if (!ReportFileExists()) {
        showInfo(QStringLiteral("Súbor nenájdený"));
        UpdateToolbar();
        return;
    }
    reloadReport();
}

void TMainForm::reloadChangedReport()
{
    // Not in the middle of a load, a job or a dialog (a print dialog set up
    // for the pages shown): the next look asks again.
    if (busy() || m_inTray || !isVisible() || QApplication::activeModalWidget() || !ReportFileExists())
        return;
    reloadReport();
    setStatus(1, QStringLiteral("Zostava sa zmenila, načítaná znova"));
}

void TMainForm::reloadReport()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        QElapsedTimer clock;
        clock.start();
        // The preview stays where it was (page, zoom, scroll position).
        m_preview->recomposeInPlace([this] { composeReport(); });
        setStatus(2, duration(clock.elapsed()));
        refreshFields();
        emit reportLoaded(m_session->shownPath());
    } catch (const Error &e) {
        showError(e.message());
    }
    QApplication::restoreOverrideCursor();
    UpdateToolbar();
}

void TMainForm::itEraseFilesClick()
{
    setStatus(1, QStringLiteral("Vymazanie tlačovej fronty..."));
    QElapsedTimer clock;
    clock.start();
    m_session->eraseQueue(); // the timer runs again afterwards
    setStatus(1, QStringLiteral("Čakajúce dokumenty z podadresára TEMP vymazané..."));
    setStatus(2, duration(clock.elapsed()));
    UpdateToolbar();
}

void TMainForm::TrayMenuPopup()
{
    const bool hidden = !isVisible() || m_inTray;
    itTrayShowMenu->setEnabled(hidden);
    itTrayParams->setEnabled(hidden);
    itTrayShowPortrait->setEnabled(m_session->testPageAvailable(QStringLiteral("_TEST.TXT")));
    itTrayShowLandscape->setEnabled(m_session->testPageAvailable(QStringLiteral("_TESTU.TXT")));
}

void TMainForm::CopyTestPage(const QString &name)
{
    if (m_session->copyTestPage(name) == QueueSession::CopyResult::Failed)
        showInfo(QStringLiteral("Pri kopírovaní súboru ") + name + QStringLiteral(" došlo k chybe"));
}

// ---------------------------------------------------------------- viewer commands

void TMainForm::btnFirstPageClick()
{
    if (m_preview->pageNumber() <= 1)
        return;
    m_preview->setPageNumber(1);
    FormShow();
}

void TMainForm::btnPrevPageClick()
{
    if (m_preview->pageNumber() < 2)
        return;
    m_preview->setPageNumber(m_preview->pageNumber() - 1);
    FormShow();
}

void TMainForm::btnNextPageClick()
{
    if (m_preview->pageNumber() >= m_prn->PageCount())
        return;
    m_preview->setPageNumber(m_preview->pageNumber() + 1);
    FormShow();
}

void TMainForm::btnLastPageClick()
{
    if (m_preview->pageNumber() >= m_prn->PageCount())
        return;
    m_preview->setPageNumber(m_prn->PageCount());
    FormShow();
}

void TMainForm::GoToTypedPage()
{
    if (editStrana->text().trimmed().isEmpty())
        editStrana->setText(QString::number(m_preview->pageNumber()));
    bool ok = false;
    const qlonglong n = editStrana->text().trimmed().toLongLong(&ok);
    if (!ok) {
        showError(QStringLiteral("„%1“ nie je platné celé číslo.").arg(editStrana->text()));
        return;
    }
    if (n == qlonglong(m_preview->pageNumber()))
        return;
    if (m_prn->PageCount() == 0) {
        editStrana->setText(QStringLiteral("0"));
        return;
    }
    if (n >= 1 && n <= qlonglong(m_prn->PageCount())) {
        m_preview->setPageNumber(quint32(n));
        return;
    }
    showError(QStringLiteral("Číslo strany od 1 do %1.").arg(m_prn->PageCount()));
    editStrana->setText(QString::number(m_preview->pageNumber()));
    setFocus();
}

void TMainForm::ApplyZoomText()
{
    m_preview->setZoomPercent(zoom::Parse(cbbZoom->currentText()));
}

void TMainForm::btnZoomInClick()
{
    m_preview->setZoomPercent(zoom::In(m_preview->zoomPercent()));
}

void TMainForm::btnZoomOutClick()
{
    m_preview->setZoomPercent(zoom::Out(m_preview->zoomPercent()));
}

void TMainForm::zoomToFitting(void (PreviewView::*fit)())
{
    try {
        (m_preview->*fit)();
    } catch (const Error &e) {
        showError(e.message());
        ShowZoomPercent();
    }
}

void TMainForm::btnZoomToWidthClick()
{
    zoomToFitting(&PreviewView::ZoomToWidth);
}

void TMainForm::btnZoomToFitClick()
{
    zoomToFitting(&PreviewView::ZoomToFit);
}

void TMainForm::btnBordersClick()
{
    m_preview->setShowMargins(!m_preview->showMargins());
}

void TMainForm::PrnMouseActivate()
{
    if (busy())
        return;
    editStrana->setText(QString::number(m_preview->pageNumber()));
    ShowZoomPercent();
}

bool TMainForm::PrnMouseWheel(Qt::KeyboardModifiers modifiers, int delta)
{
    QWidget *surface = m_preview->viewport();
    if (!surface->isVisible() || QApplication::widgetAt(QCursor::pos()) != surface)
        return false;
    if (busy())
        return true;
    if (modifiers & Qt::ControlModifier) {
        if (delta < 0)
            btnZoomOutClick();
        else
            btnZoomInClick();
        return true;
    }
    const int lines = qMax(1, QApplication::wheelScrollLines());
    const bool forward = delta < 0; // down, or right with Shift
    if (modifiers & Qt::ShiftModifier) {
        QScrollBar *bar = m_preview->horizontalScrollBar();
        bar->setValue(bar->value() + (forward ? 1 : -1) * lines * bar->singleStep());
        return true;
    }
    QScrollBar *bar = m_preview->verticalScrollBar();
    const bool noPage = bar->pageStep() == 0;
    if (forward && (bar->value() >= bar->maximum() || noPage)) {
        if (m_preview->pageNumber() < m_prn->PageCount()) {
            btnNextPageClick();
            bar->setValue(bar->minimum()); // the new page from its top
        }
        return true;
    }
    if (!forward && (bar->value() <= bar->minimum() || noPage)) {
        if (m_preview->pageNumber() > 1) {
            btnPrevPageClick();
            bar->setValue(bar->value() + bar->pageStep()); // one screen below the top
        }
        return true;
    }
    bar->setValue(bar->value() + (forward ? 1 : -1) * lines * bar->singleStep());
    return true;
}

void TMainForm::PrnPrinting(const QString &status)
{
    setStatus(1, status);
}

// ---------------------------------------------------------------- dialogs

void TMainForm::itTrayInfoClick()
{
    zorv::itTrayInfoClick(isVisible() ? this : nullptr);
}

void TMainForm::btnParamsClick()
{
    SettingsDialogContext context;
    context.params = m_context;
    context.executablePath = QCoreApplication::applicationFilePath();
    context.programFolder = m_options.programFolder;
    context.dirOption = m_options.dirOption;
    context.previewZoom = qint32(m_preview->zoomPercent());
    context.previewShowMargins = m_preview->showMargins();
    const std::optional<TParamRec> chosen =
        ExecSettingsDialog(isVisible() && !m_inTray ? this : nullptr, m_params, context);
    if (!chosen)
        return;
    // Assigned, not replaced: the document control reads this very record.
    m_params = *chosen;
    m_session->applySettings(m_params);
    m_prn->setMargins(m_params.LineTop, m_params.LineLeft);
    try {
        if (ReportFileExists() && !m_params.DirectPrint) {
            // The shown report again, so that the new settings show at once.
            btnReloadClick();
        } else if (isVisible() && !m_inTray && !isMinimized()) {
            showInfo(QStringLiteral("Zmeny sa prejavia pri načítaní nasledujúcej zostavy"));
            close();
        }
        SaveParams(settingsToSave(), m_context);
    } catch (const Error &e) {
        showError(e.message());
    }
    // Values the dialog lets through that cannot print (line spacings that
    // overlap more than the font is high) print with built-in ones: said
    // now, not only at the next start.
    showSettingsProblems();
}

QStringList TMainForm::showSettingsProblems(QStringList warnings)
{
    warnings << SettingsProblems(m_params);
    for (const QString &warning : std::as_const(warnings))
        qCWarning(lcWindow).noquote() << warning;
    if (!warnings.isEmpty())
        setStatus(1, warnings.join(QLatin1Char(' ')));
    return warnings;
}

// ---------------------------------------------------------------- keys

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched->isWidgetType())
            return handleKey(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == editStrana || watched == editPocetStran)
            runCommand(Command::TypedPage); // editStranaDblClick
        break;
    case QEvent::FocusIn:
        if (watched == cbbZoom) {
            itIdx = cbbZoom->currentIndex(); // cbbZoomEnter
            itStr = cbbZoom->currentText();
        }
        break;
    case QEvent::FocusOut:
        if (watched == cbbZoom && !cbbZoom->view()->isVisible() &&
            (cbbZoom->currentIndex() != itIdx || cbbZoom->currentText() != itStr))
            runCommand(Command::ZoomText); // cbbZoomExit
        if (watched == HeaderPanel ||
            (watched->isWidgetType() && HeaderPanel->isAncestorOf(static_cast<QWidget *>(watched)) &&
             !HeaderPanel->isAncestorOf(QApplication::focusWidget())))
            UpdateToolbar(); // HeaderPanelExit
        break;
    default:
        break;
    }
    return false;
}

void TMainForm::focusPageField()
{
    editStrana->setFocus(Qt::ShortcutFocusReason);
    editStrana->selectAll();
}

void TMainForm::editStranaKeyPress()
{
    GoToTypedPage();
    m_preview->setFocus();
    PrnMouseActivate();
}

namespace {

// Whether the key pressed is the action's key: the same key, the keypad's
// only where the action names it, and the same modifiers unless any will do.
bool isKeyOf(const QAction *action, const QKeyEvent *event, bool anyModifiers)
{
    const Qt::KeyboardModifiers pressed = event->modifiers() & ~Qt::KeypadModifier;
    for (const QKeySequence &sequence : action->shortcuts()) {
        const QKeyCombination key = sequence[0];
        if (key.key() != event->key())
            continue;
        if ((key.keyboardModifiers() & Qt::KeypadModifier) && !(event->modifiers() & Qt::KeypadModifier))
            continue;
        if (anyModifiers || pressed == (key.keyboardModifiers() & ~Qt::KeypadModifier))
            return true;
    }
    return false;
}

} // namespace

bool TMainForm::handleKey(QWidget *target, QKeyEvent *event)
{
    // The keys are the actions' shortcuts, and Qt runs them while the
    // window is active and the focused control leaves the key alone. A key
    // gets here only when a shortcut did not take it; this filter runs it
    // where the window's keys must act all the same:
    // - in the page field and the zoom box, which claim Home, End, Del and
    //   the keypad's + and - as editing keys (Del there erases the queue,
    //   + zooms and types nothing);
    // - the paging keys and the keypad's + and - in every window of the
    //   program (the settings dialog too, which is modal and so shadows the
    //   window's shortcuts), whatever the modifiers, before the focused
    //   control (Shift+PgDn turns the page too);
    // - the arrows, which scroll the preview as the wheel does while the
    //   pointer is over it: not a command, and only there.
    if (QApplication::activePopupWidget())
        return false; // an open menu or list takes its own keys
    const bool ours = target->window() == this;
    // The standard dialogs (files, printing, fonts, messages) keep their own
    // keys: Home or End in a file name must edit the name.
    if (!ours &&
        (qobject_cast<QFileDialog *>(target->window()) || qobject_cast<QPrintDialog *>(target->window()) ||
         qobject_cast<QMessageBox *>(target->window()) || qobject_cast<QFontDialog *>(target->window()) ||
         target->window()->inherits("QPrintPropertiesDialog") || target->window()->inherits("QPageSetupDialog")))
        return false;

    for (QAction *a : std::as_const(m_actionList)) {
        const bool everywhere = m_everywhere.contains(a);
        if (!(everywhere || ours) || !isKeyOf(a, event, everywhere))
            continue;
        // A disabled command's key does nothing, and does not reach the
        // control either. The window's Ctrl keys run once the key has been
        // delivered (a dialog they open must not run inside its delivery).
        if (!a->isEnabled())
            return true;
        if (event->modifiers() & Qt::ControlModifier && !everywhere)
            QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
        else
            a->trigger();
        return true;
    }

    switch (event->key()) {
    case Qt::Key_Left:
        return PrnMouseWheel(Qt::ShiftModifier, +1);
    case Qt::Key_Up:
        return PrnMouseWheel(Qt::NoModifier, +1);
    case Qt::Key_Right:
        return PrnMouseWheel(Qt::ShiftModifier, -1);
    case Qt::Key_Down:
        return PrnMouseWheel(Qt::NoModifier, -1);
    default:
        return false;
    }
}

} // namespace zorv
