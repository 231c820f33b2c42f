/*
 * Implements the settings dialog TfNastav and two small widgets it uses. TSpinEdit is a text field
 * with arrows that holds any 32-bit integer, and TLinkLabel is a bold label that acts as a
 * clickable link. The dialog builds its widgets in code and fills its lists with installed fonts,
 * printers and PDF queues. Each time it is shown, it loads its own copy of TParamRec into the
 * fields and watches for edits, which enable OK. On closing it can ask whether to save, checks the
 * input through CheckSettings, writes the fields back into the copy and applies the start-up
 * entry; ExecSettingsDialog returns that copy only when the dialog is accepted.
 */
#include "ui/settingsdialog.h"
#include "settings/settingschecks.h"

#include "languages/registry.h"
#include "pageprinter/fontengine.h"
#include "settings/pdfprinters.h"
#include "settings/inifile.h"
#include "settings/winshell.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleOptionSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <limits>

#ifdef ZORV_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace zorv {

namespace {

// Caption of every message box the dialog shows: the save question, the validation warning and the
// storage error.
const QString Title = QStringLiteral("ZorvPrinter");

// FormShow shows this hint when the PDF list holds a CUPS queue; the other hint ends mid-sentence
// so that LabelLink ("návodu.") finishes it.
const QString InfoWithQueues =
    QStringLiteral("Pomocou virtuálnej tlačiarne môžete každú tlačovú zostavu prekonvertovať a uložiť do formátu PDF.");
const QString InfoWithoutQueues =
    QStringLiteral("Export do PDF je vždy k dispozícii cez „Uložiť ako PDF“. Tlačiareň PDF systému CUPS "
                   "(balík printer-driver-cups-pdf) pridáte podľa");

// The profiles in the order of the list, with the preset of each built-in one.
const TProfileValues *presetAt(int index)
{
    // The cases follow the order FormCreate gives AComboBoxProfil: the three built-in profiles,
    // then the custom one. Index 3 (custom) and -1 give nullptr, which AComboBoxProfilChange reads
    // as "load the custom profile from the ini file" and mnuDoVlastnyClick as "nothing to copy".
    switch (index) {
    case 0:
        return &PresetZorvPrn1008;
    case 1:
        return &PresetCourierNew12;
    case 2:
        return &PresetConsolas12;
    default:
        return nullptr;
    }
}

// "the trimmed field text read as an integer, 0 when it is none"
qint32 numberOf(const TSpinEdit *edit)
{
    // A blank field, a lone sign or text that does not parse all count as 0. For example, " 12 "
    // gives 12 and "-" gives 0, so CheckSettings sees an empty field as zero.
    bool ok = false;
    const qint32 v = edit->text().trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

int indexOfName(const QComboBox *combo, const QString &name)
{
    // Matching ignores case, and the first matching item wins; -1 means no item matches, and
    // setCurrentIndex(-1) leaves the list with no selection.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

QString PdfHelpUrl(const QString &iniPath)
{
    // Reads the address again on every call, so a change made to the ini file is used on the next
    // click.
    const QString value =
        IniFile(iniPath).readString(QStringLiteral("Program"), QStringLiteral("PdfHelpUrl"), QString()).trimmed();
    // StrictMode rejects malformed input, and the check below requires an http or https scheme and
    // a host. An empty value, an ftp address or a bare word all fall back to DefaultPdfHelpUrl.
    const QUrl url(value, QUrl::StrictMode);
    // Only a web address: the link promises instructions to read.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
        !url.host().isEmpty())
        return value;
    return DefaultPdfHelpUrl;
}

QStringList FontFamilies()
{
    // Qt names a family that several foundries supply "Name [Foundry]", once
    // per foundry; the user chooses a family, and each is listed once.
    QStringList families;
    // The list keeps the order of QFontDatabase::families(). A family supplied by two foundries,
    // such as "Courier [A]" and "Courier [B]", becomes one "Courier".
    for (QString family : QFontDatabase::families()) {
        // bracket > 0 keeps a name that starts with " [" whole, and the check for ']' leaves a
        // name with a bracket in its middle untouched.
        const qsizetype bracket = family.lastIndexOf(QLatin1String(" ["));
        if (bracket > 0 && family.endsWith(u']'))
            family.truncate(bracket);
        // Duplicates are found without regard to case, so the first spelling met is the one
        // listed.
        if (!families.contains(family, Qt::CaseInsensitive))
            families << family;
    }
    return families;
}

QString MetricCompatibleFace(const QString &family)
{
    // An installed family wins outright and is returned in its installed spelling, for example
    // "courier new" gives "Courier New" when it is installed.
    const QStringList installed = FontFamilies();
    for (const QString &f : installed) {
        if (f.compare(family, Qt::CaseInsensitive) == 0)
            return f;
    }
#ifdef ZORV_HAVE_FONTCONFIG
    // fontconfig's metric aliases bind the substitutes of a family with the
    // family's own strength; the generic fallbacks it adds afterwards are
    // weak. Only a bound substitute keeps the widths the profile was made for.
    FcPattern *pattern = FcPatternCreate();
    // fontconfig takes UTF-8 names; the QByteArray must outlive the call, because
    // FcPatternAddString copies from its buffer.
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    // Runs the configuration's substitution rules on the pattern, which expands its family list
    // with the aliases and fallbacks, each with a binding.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    QString face;
    FcValue value;
    FcValueBinding binding;
    // The loop stops at the first candidate found installed, or when fontconfig has no more family
    // values at index i.
    for (int i = 0; face.isEmpty() && FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch;
         ++i) {
        // Weak bindings are the generic fallbacks, whose widths may differ, and a non-string value
        // cannot name a family.
        if (binding == FcValueBindingWeak || value.type != FcTypeString)
            continue;
        const QString candidate = QString::fromUtf8(reinterpret_cast<const char *>(value.u.s));
        // Skips the requested family itself, which is already known not to be installed.
        if (candidate.compare(family, Qt::CaseInsensitive) == 0)
            continue;
        // Only a substitute that Qt also lists is returned, in the list's spelling, so selectFont
        // can later find it in AComboBoxFonts.
        for (const QString &f : installed) {
            if (f.compare(candidate, Qt::CaseInsensitive) == 0) {
                face = f;
                break;
            }
        }
    }
    // The pattern is freed on every path; an empty face means no bound substitute is installed.
    FcPatternDestroy(pattern);
    return face;
#else
    return QString();
#endif
}

// ---------------------------------------------------------------- TSpinEdit

TSpinEdit::TSpinEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    // Keeps the arrows so the value can be stepped with the mouse and the keyboard as well as
    // typed.
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Forwards every edit of the text, including one made by stepBy, so the dialog marks itself
    // changed on each keystroke.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::textChanged);
}

void TSpinEdit::setText(const QString &text)
{
    lineEdit()->setText(text);
}

QSize TSpinEdit::sizeHint() const
{
    ensurePolished();
    const QFontMetrics fm(font());
    // Wide enough for a sign and five digits plus 4 pixels; sizeFromContents then adds the style's
    // frame and arrow buttons.
    QSize hint(fm.horizontalAdvance(QStringLiteral("-88888")) + 4, lineEdit()->sizeHint().height());
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, hint, this);
}

QValidator::State TSpinEdit::validate(QString &input, int &) const
{
    // An empty text or a lone sign is Intermediate so the user can go on typing. Anything else
    // must parse as a base-10 integer that fits an int: "2147483648" fails toInt and is refused as
    // Invalid.
    const QString t = input.trimmed();
    if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+"))
        return QValidator::Intermediate;
    bool ok = false;
    t.toInt(&ok, 10);
    return ok ? QValidator::Acceptable : QValidator::Invalid;
}

void TSpinEdit::stepBy(int steps)
{
    // A read-only field ignores both arrows and wheel steps, which keeps the fields of a built-in
    // profile fixed.
    if (isReadOnly())
        return;
    bool ok = false;
    // The sum is taken in 64 bits so a step from the int32 limit cannot overflow before it is
    // clamped. Text that does not parse starts from 0, so stepping up from "" gives "1".
    const qint64 current = text().trimmed().toInt(&ok, 10);
    const qint64 next = qBound(qint64(std::numeric_limits<qint32>::min()), (ok ? current : 0) + steps,
                               qint64(std::numeric_limits<qint32>::max()));
    setText(QString::number(next));
    // Selects the new number so that typing right after a step replaces it.
    selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    // A locked or disabled field offers no step, which greys out both arrows.
    if (isReadOnly() || !isEnabled())
        return StepNone;
    bool ok = false;
    const qint32 v = text().trimmed().toInt(&ok, 10);
    // Unparseable text still allows both directions, because stepBy then counts from 0.
    if (!ok)
        return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    // At the int32 maximum only the down arrow stays live, and at the minimum only the up arrow.
    if (v < std::numeric_limits<qint32>::max())
        e |= StepUpEnabled;
    if (v > std::numeric_limits<qint32>::min())
        e |= StepDownEnabled;
    return e;
}

// ---------------------------------------------------------------- TLinkLabel

TLinkLabel::TLinkLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Bold navy text marks the label as a link; Qt::TabFocus lets the keyboard reach it, which the
    // key handler below needs.
    QFont f = font();
    f.setBold(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128)); // navy
    setPalette(p);
    setFocusPolicy(Qt::TabFocus);
}

void TLinkLabel::setHover(bool on)
{
    // Underline and a pointing hand appear together while hovered; turning hover off restores the
    // inherited cursor.
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void TLinkLabel::enterEvent(QEnterEvent *event)
{
    // A disabled link never shows hover, although leaving always clears it.
    if (isEnabled())
        setHover(true);
    QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent *event)
{
    setHover(false);
    QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The click fires only on a left release inside the label, so pressing and then dragging off
    // it cancels the click.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent *event)
{
    // Space, Return and Enter activate the link and are consumed, so Enter does not also close the
    // dialog.
    if (isEnabled() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TLinkLabel::changeEvent(QEvent *event)
{
    // Disabling clears any hover at once, so a link hidden or disabled under the cursor keeps no
    // underline.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        setHover(false);
    QLabel::changeEvent(event);
}

// ---------------------------------------------------------------- TfNastav

TfNastav::TfNastav(const TParamRec &params, SettingsDialogContext context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_params(params), m_context(std::move(context)),
      m_startup({QString(), m_context.executablePath, m_context.programFolder, m_context.dirOption})
{
    // The object names match the Delphi-style member names, and buildControls must run before
    // FormCreate, which fills the widgets it creates.
    setObjectName(QStringLiteral("fNastav"));
    setWindowTitle(QStringLiteral("Nastavenia"));
    setAccessibleName(windowTitle());
    buildControls();
    FormCreate();
}

void TfNastav::buildControls()
{
    // Every spin field marks the dialog changed on any text change. Its accessible description is
    // the group title, so a screen reader can tell apart the several fields labelled "Offset".
    auto spin = [this](const char *name, const QString &label, const QString &group) {
        auto *edit = new TSpinEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setAccessibleName(label.trimmed());
        edit->setAccessibleDescription(group);
        connect(edit, &TSpinEdit::textChanged, this, &TfNastav::EditSineaChange);
        return edit;
    };
    // The buddy makes a click or mnemonic on the label focus the field, and lets a screen reader
    // name the field from the label.
    auto label = [](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text);
        l->setBuddy(buddy);
        return l;
    };
    auto group = [this](const char *name, const QString &title) {
        auto *g = new QGroupBox(title, this);
        g->setObjectName(QString::fromLatin1(name));
        g->setAccessibleName(title);
        return g;
    };
    auto combo = [this](const char *name, const QString &accessible) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setAccessibleName(accessible);
        // The dialog filters each list's events: eventFilter notes the index on focus-in and turns
        // Enter into a move to the next field.
        c->installEventFilter(this);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        return c;
    };
    // The font and profile lists show their names in a typewriter face, as
    // the report will.
    QFont listFont(QStringLiteral("Courier New"));
    listFont.setStyleHint(QFont::TypeWriter);
    // Uses the dialog's point size so the typewriter lists are not taller or shorter than the
    // other controls.
    listFont.setPointSizeF(font().pointSizeF());

    // Base font
    GroupBoxFontZ = group("GroupBoxFontZ", QStringLiteral("Základný font"));
    AComboBoxFonts = combo("AComboBoxFonts", QStringLiteral("Písmo"));
    AComboBoxFonts->setFont(listFont);
    AComboBoxFonts->setMinimumContentsLength(18);
    AComboBoxFonts->setMaxVisibleItems(20);
    SpinEditZF = spin("SpinEditZF", QStringLiteral("Veľkosť"), GroupBoxFontZ->title());
    SpinEditOffsetZ = spin("SpinEditOffsetZ", QStringLiteral("Offset"), GroupBoxFontZ->title());
    {
        auto *grid = new QGridLayout(GroupBoxFontZ);
        grid->addWidget(label(QStringLiteral("Písmo"), AComboBoxFonts), 0, 0);
        grid->addWidget(AComboBoxFonts, 0, 1, 1, 2);
        grid->addWidget(label(QStringLiteral("Veľkosť"), SpinEditZF), 1, 0);
        grid->addWidget(SpinEditZF, 1, 1);
        grid->addWidget(label(QStringLiteral("Offset"), SpinEditOffsetZ), 2, 0);
        grid->addWidget(SpinEditOffsetZ, 2, 1);
        grid->setColumnStretch(2, 1);
    }

    // Wide
    GroupBoxFontQ = group("GroupBoxFontQ", QStringLiteral("Wide (^Q)"));
    btnWideFont = new QToolButton(this);
    btnWideFont->setObjectName(QStringLiteral("btnWideFont"));
    btnWideFont->setIcon(QIcon::fromTheme(QStringLiteral("preferences-desktop-font")));
    // When the icon theme has no font icon, the button shows an ellipsis instead of staying blank.
    if (btnWideFont->icon().isNull())
        btnWideFont->setText(QStringLiteral("…"));
    btnWideFont->setToolTip(QStringLiteral("Font pre Wide (^Q)"));
    btnWideFont->setAccessibleName(QStringLiteral("Font"));
    btnWideFont->setAccessibleDescription(GroupBoxFontQ->title());
    connect(btnWideFont, &QToolButton::clicked, this, &TfNastav::btnWideFontClick);
    // The Wide group has no size field: the size, together with the face and style, is set by
    // btnWideFontClick's font dialog.
    SpinEditOffsetQ = spin("SpinEditOffsetQ", QStringLiteral("Offset"), GroupBoxFontQ->title());
    {
        auto *row = new QHBoxLayout(GroupBoxFontQ);
        row->addWidget(label(QStringLiteral("Font"), btnWideFont));
        row->addWidget(btnWideFont);
        row->addStretch(1);
        row->addWidget(label(QStringLiteral("Offset"), SpinEditOffsetQ));
        row->addWidget(SpinEditOffsetQ);
    }

    // Elite and Condensed
    auto sizeAndOffset = [&](QGroupBox *g, TSpinEdit *size, TSpinEdit *offset) {
        auto *grid = new QGridLayout(g);
        grid->addWidget(label(QStringLiteral("Veľkosť"), size), 0, 0);
        grid->addWidget(size, 0, 1);
        grid->addWidget(label(QStringLiteral("Offset"), offset), 1, 0);
        grid->addWidget(offset, 1, 1);
        grid->setRowStretch(2, 1);
    };
    GroupBoxFontA = group("GroupBoxFontA", QStringLiteral("Elite (^A)"));
    SpinEditAF = spin("SpinEditAF", QStringLiteral("Veľkosť"), GroupBoxFontA->title());
    SpinEditOffsetA = spin("SpinEditOffsetA", QStringLiteral("Offset"), GroupBoxFontA->title());
    sizeAndOffset(GroupBoxFontA, SpinEditAF, SpinEditOffsetA);
    GroupBoxFontE = group("GroupBoxFontE", QStringLiteral("Condensed (^E)"));
    SpinEditEF = spin("SpinEditEF", QStringLiteral("Veľkosť"), GroupBoxFontE->title());
    SpinEditOffsetE = spin("SpinEditOffsetE", QStringLiteral("Offset"), GroupBoxFontE->title());
    sizeAndOffset(GroupBoxFontE, SpinEditEF, SpinEditOffsetE);

    // Line spacing and margins: two labelled fields in a row, the second pair
    // aligned to the right edge.
    auto pair = [&](QGroupBox *g, const QString &l1, TSpinEdit *e1, const QString &l2, TSpinEdit *e2) {
        auto *row = new QHBoxLayout(g);
        row->addWidget(label(l1, e1));
        row->addWidget(e1);
        row->addStretch(1);
        row->addSpacing(12);
        row->addWidget(label(l2, e2));
        row->addWidget(e2);
    };
    GroupBoxLS = group("GroupBoxLS", QStringLiteral("Riadkovanie"));
    SpinEditJR = spin("SpinEditJR", QStringLiteral("Jednoduché riadkovanie"), GroupBoxLS->title());
    SpinEditHR = spin("SpinEditHR", QStringLiteral("Husté riadkovanie (^T)"), GroupBoxLS->title());
    pair(GroupBoxLS, QStringLiteral("Jednoduché riadkovanie"), SpinEditJR, QStringLiteral("Husté riadkovanie (^T)"),
         SpinEditHR);
    GroupBoxMargins = group("GroupBoxMargins", QStringLiteral("Okraje"));
    SpinEditML = spin("SpinEditML", QStringLiteral("Ľavý (pravý) okraj"), GroupBoxMargins->title());
    SpinEditMT = spin("SpinEditMT", QStringLiteral("Horný (dolný) okraj"), GroupBoxMargins->title());
    pair(GroupBoxMargins, QStringLiteral("Ľavý (pravý) okraj"), SpinEditML, QStringLiteral("Horný (dolný) okraj"),
         SpinEditMT);

    // Profile
    PanelProfil = new QFrame(this);
    PanelProfil->setObjectName(QStringLiteral("PanelProfil"));
    PanelProfil->setFrameShape(QFrame::StyledPanel);
    PanelProfil->setFrameShadow(QFrame::Raised);
    const QString profileCaption = QStringLiteral("Profil nastavenia fontov a riadkovania dokumentu");
    PanelProfil->setAccessibleName(profileCaption);
    AComboBoxProfil = combo("AComboBoxProfil", profileCaption);
    AComboBoxProfil->setFont(listFont);
    AComboBoxProfil->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    {
        auto *row = new QHBoxLayout(PanelProfil);
        row->addWidget(label(profileCaption, AComboBoxProfil), 1);
        row->addWidget(AComboBoxProfil);
    }

    // Output and the DOS window
    RadioGroupVystup = group("RadioGroupVystup", QStringLiteral("Výstup"));
    rbMonitor = new QRadioButton(QStringLiteral("Monitor"), RadioGroupVystup);
    rbMonitor->setObjectName(QStringLiteral("rbMonitor"));
    rbMonitor->setAccessibleName(rbMonitor->text());
    rbTlaciaren = new QRadioButton(QStringLiteral("Tlačiareň"), RadioGroupVystup);
    rbTlaciaren->setObjectName(QStringLiteral("rbTlaciaren"));
    rbTlaciaren->setAccessibleName(rbTlaciaren->text());
    {
        auto *row = new QHBoxLayout(RadioGroupVystup);
        row->addWidget(rbMonitor);
        row->addWidget(rbTlaciaren);
    }
    // One connection is enough: checking either radio button toggles rbTlaciaren, on or off, so
    // both choices mark a change.
    connect(rbTlaciaren, &QRadioButton::toggled, this, &TfNastav::EditSineaChange);
    grpOkno = group("grpOkno", QStringLiteral("Okno DOS aplikácie"));
    chkMinimalize = new QCheckBox(QStringLiteral("Minimalizovať okno pri generovaní zostavy"), grpOkno);
    chkMinimalize->setObjectName(QStringLiteral("chkMinimalize"));
    chkMinimalize->setAccessibleName(chkMinimalize->text());
    (new QHBoxLayout(grpOkno))->addWidget(chkMinimalize);
    connect(chkMinimalize, &QCheckBox::toggled, this, &TfNastav::EditSineaChange);
    // The printer language of the reports: told apart by each report, or one
    // of the languages the program knows.
    GroupBoxKody = group("GroupBoxKody", QStringLiteral("Riadiace kódy"));
    cbbRiadiaceKody = combo("cbbRiadiaceKody", GroupBoxKody->title());
    // Each item's data is the id stored in ControlCodes; LoadControls finds items by that data,
    // and StoreControls writes currentData back.
    cbbRiadiaceKody->addItem(QStringLiteral("Automaticky"), ControlCodesAuto);
    for (const PrinterLanguage *language : PrinterLanguages())
        cbbRiadiaceKody->addItem(language->label(), language->id());
    // Wide enough for its longest choice, whatever the desktop's font.
    cbbRiadiaceKody->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    (new QHBoxLayout(GroupBoxKody))->addWidget(cbbRiadiaceKody);
    connect(cbbRiadiaceKody, &QComboBox::activated, this, &TfNastav::EditSineaChange);
    // The DOS code page the reports' letters are read in.
    GroupBoxKodovanie = group("GroupBoxKodovanie", QStringLiteral("Kódovanie"));
    cbbKodovanie = combo("cbbKodovanie", GroupBoxKodovanie->title());
    // Data false and true is the Kamenicky flag, and LoadControls also relies on index 0 being 852
    // and index 1 Kamenický.
    cbbKodovanie->addItem(QStringLiteral("852 (Latin 2)"), false);
    cbbKodovanie->addItem(QStringLiteral("Kamenický"), true);
    cbbKodovanie->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    (new QHBoxLayout(GroupBoxKodovanie))->addWidget(cbbKodovanie);
    connect(cbbKodovanie, &QComboBox::activated, this, &TfNastav::EditSineaChange);

    // Printers
    GroupBoxPrinters = group("GroupBoxPrinters", QStringLiteral("Predvolená tlačiareň pre tlač"));
    AComboBoxPrinters = combo("AComboBoxPrinters", GroupBoxPrinters->title());
    AComboBoxPrinters->setMinimumContentsLength(14);
    (new QHBoxLayout(GroupBoxPrinters))->addWidget(AComboBoxPrinters);
    GroupBox1 = group("GroupBox1", QStringLiteral("Virtuálna tlačiareň pre export do PDF"));
    AComboBoxPDFPrinters = combo("AComboBoxPDFPrinters", GroupBox1->title());
    AComboBoxPDFPrinters->setMinimumContentsLength(14);
    (new QHBoxLayout(GroupBox1))->addWidget(AComboBoxPDFPrinters);
    // These lists mark a change only when the chosen index differs from the one noted when the
    // list got focus; the profile list has its own handler because it reloads fields.
    for (QComboBox *c : {AComboBoxFonts, AComboBoxPrinters, AComboBoxPDFPrinters})
        connect(c, &QComboBox::activated, this, [this, c](int index) { AComboBoxChange(c, index); });
    connect(AComboBoxProfil, &QComboBox::activated, this, &TfNastav::AComboBoxProfilChange);

    // PDF hint with its link, start-up and OK
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->setWordWrap(true);
    // The link text finishes InfoWithoutQueues' sentence; FormShow hides it when a CUPS PDF queue
    // is listed.
    LabelLink = new TLinkLabel(QStringLiteral("návodu."), this);
    LabelLink->setObjectName(QStringLiteral("LabelLink"));
    LabelLink->setToolTip(QStringLiteral("Návod na pridanie tlačiarne PDF do systému CUPS."));
    LabelLink->setAccessibleName(LabelLink->text());
    LabelLink->setAccessibleDescription(LabelLink->toolTip());
    connect(LabelLink, &TLinkLabel::clicked, this, &TfNastav::LabelLinkClick);
    chkStartup = new QCheckBox(QStringLiteral("Spustiť aplikáciu ZorvPrinter pri štarte systému"), this);
    chkStartup->setObjectName(QStringLiteral("chkStartup"));
    chkStartup->setAccessibleName(chkStartup->text());
    // Stays disabled until setStartupPath finds the start-up folder usable.
    chkStartup->setEnabled(false);
    // toggled, not clicked: a screen reader's or voice control's toggle
    // changes the state without a click.
    connect(chkStartup, &QCheckBox::toggled, this, &TfNastav::chkStartupClick);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setAccessibleName(btnOK->text());
    // OK is enabled only by setZmena(true), and done() treats a disabled OK as "nothing changed".
    btnOK->setEnabled(false);
    connect(btnOK, &QPushButton::clicked, this, &TfNastav::btnOKClick);

    // The arrangement: base font and Wide on the left, Elite and Condensed on
    // the right, then full-width rows.
    auto *top = new QGridLayout;
    top->addWidget(GroupBoxFontZ, 0, 0);
    top->addWidget(GroupBoxFontQ, 1, 0);
    top->addWidget(GroupBoxFontA, 0, 1);
    top->addWidget(GroupBoxFontE, 1, 1);
    top->setColumnStretch(0, 1);
    // Output and the DOS window above the printers; how reports are read
    // (control codes above code page) in the right column.
    auto *choices = new QGridLayout;
    choices->addWidget(RadioGroupVystup, 0, 0);
    choices->addWidget(grpOkno, 0, 1);
    choices->addWidget(GroupBoxKody, 0, 2);
    choices->addWidget(GroupBoxPrinters, 1, 0);
    choices->addWidget(GroupBox1, 1, 1);
    choices->addWidget(GroupBoxKodovanie, 1, 2);
    choices->setColumnStretch(0, 1);
    choices->setColumnStretch(1, 1);
    auto *infoRow = new QHBoxLayout;
    infoRow->addWidget(LabelInfo, 1);
    infoRow->addWidget(LabelLink, 0, Qt::AlignBottom);
    auto *bottomRow = new QHBoxLayout;
    bottomRow->addWidget(chkStartup, 1);
    bottomRow->addWidget(btnOK);

    auto *main = new QVBoxLayout(this);
    // The dialog takes its layout's size hint and cannot be resized, matching the fixed-size
    // window hint.
    main->setSizeConstraint(QLayout::SetFixedSize);
    main->addLayout(top);
    main->addWidget(GroupBoxLS);
    main->addWidget(GroupBoxMargins);
    main->addWidget(PanelProfil);
    main->addLayout(choices);
    main->addLayout(infoRow);
    main->addLayout(bottomRow);

    // Tab order: OK first, then the groups top to bottom, each inside in
    // the order of its fields.
    const QList<QWidget *> order{btnOK,       AComboBoxFonts,  SpinEditZF,        SpinEditOffsetZ,
                                 btnWideFont, SpinEditOffsetQ, SpinEditAF,        SpinEditOffsetA,
                                 SpinEditEF,  SpinEditOffsetE, SpinEditJR,        SpinEditHR,
                                 SpinEditML,  SpinEditMT,      AComboBoxProfil,   rbMonitor,
                                 rbTlaciaren, chkMinimalize,   cbbRiadiaceKody,   cbbKodovanie, AComboBoxPrinters,
                                 AComboBoxPDFPrinters, LabelLink, chkStartup};
    // Chains consecutive pairs, so focus runs through the list in this order; focus after the last
    // widget is left to Qt's default chain.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // "Uložiť do profilu "Vlastný"" on the profile's groups and panel.
    pmVlastny = new QMenu(this);
    pmVlastny->setObjectName(QStringLiteral("pmVlastny"));
    mnuDoVlastny =
        pmVlastny->addAction(QStringLiteral("Uložiť do profilu \"Vlastný\""), this, &TfNastav::mnuDoVlastnyClick);
    mnuDoVlastny->setObjectName(QStringLiteral("mnuDoVlastny"));
    connect(pmVlastny, &QMenu::aboutToShow, this, &TfNastav::pmVlastnyPopup);
    // Right-clicking any profile group or the profile panel offers to copy the current built-in
    // profile into the custom one.
    for (QWidget *owner : std::initializer_list<QWidget *>{GroupBoxFontZ, GroupBoxFontQ, GroupBoxFontA, GroupBoxFontE,
                                                           GroupBoxLS, GroupBoxMargins, PanelProfil}) {
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(owner, &QWidget::customContextMenuRequested, this,
                [this, owner](const QPoint &pos) { showVlastnyMenu(owner, pos); });
    }

    // Binds each numeric field to its TParamRec member and to a name used in error messages.
    // LoadControls, StoreControls and UpdateProfileFieldAccess walk this table, so a new integer
    // setting needs only an entry here.
    m_spinFields = {
        {SpinEditZF, &TParamRec::FontSize, GroupBoxFontZ->title() + QStringLiteral(" – Veľkosť")},
        {SpinEditOffsetZ, &TParamRec::Offset, GroupBoxFontZ->title() + QStringLiteral(" – Offset")},
        {SpinEditAF, &TParamRec::FontSizeA, GroupBoxFontA->title() + QStringLiteral(" – Veľkosť")},
        {SpinEditOffsetA, &TParamRec::OffsetA, GroupBoxFontA->title() + QStringLiteral(" – Offset")},
        {SpinEditEF, &TParamRec::FontSizeE, GroupBoxFontE->title() + QStringLiteral(" – Veľkosť")},
        {SpinEditOffsetE, &TParamRec::OffsetE, GroupBoxFontE->title() + QStringLiteral(" – Offset")},
        {SpinEditOffsetQ, &TParamRec::OffsetQ, GroupBoxFontQ->title() + QStringLiteral(" – Offset")},
        {SpinEditJR, &TParamRec::LSSingle, QStringLiteral("Jednoduché riadkovanie")},
        {SpinEditHR, &TParamRec::LSHalf, QStringLiteral("Husté riadkovanie (^T)")},
        {SpinEditML, &TParamRec::LineLeft, QStringLiteral("Ľavý (pravý) okraj")},
        {SpinEditMT, &TParamRec::LineTop, QStringLiteral("Horný (dolný) okraj")},
    };
}

void TfNastav::FormCreate()
{
    AComboBoxFonts->addItems(FontFamilies());
    // This order must match presetAt, and UpdateProfileFieldAccess and mnuDoVlastnyClick take
    // index 3 as the custom profile.
    AComboBoxProfil->addItems({ProfileZorvPrn1008, ProfileCourierNew12, ProfileConsolas12, ProfileCustom});
    // Every installed printer is listed, however many there are.
    AComboBoxPrinters->addItems(m_context.params.printers);
    // An index past the list selects nothing; FormShow later reselects the printer by the stored
    // name.
    AComboBoxPrinters->setCurrentIndex(
        m_context.params.currentPrinter < AComboBoxPrinters->count() ? m_context.params.currentPrinter : -1);
    FillPdfPrinterList();
    // The start-up entry must know its folder before isOurs can tell whether a start-up entry of
    // this program already exists there.
    setStartupPath(FolderPathByName(QStringLiteral("Startup"), false));
    const bool ours = m_startup.isOurs();
    // setChecked emits toggled, which calls chkStartupClick and marks a change; FormShow's
    // setZmena(false) clears that mark before the user sees the dialog.
    chkStartup->setChecked(ours);
    FRunOnStartup = ours;
}

void TfNastav::FillPdfPrinterList()
{
    // Clearing first lets the list be rebuilt without duplicates; the stored PDF printer is chosen
    // by name, and nothing is selected when it is no longer listed.
    AComboBoxPDFPrinters->clear();
    AComboBoxPDFPrinters->addItems(PdfPrinterList(m_context.params.printers));
    AComboBoxPDFPrinters->setCurrentIndex(indexOfName(AComboBoxPDFPrinters, m_params.vPrinterPDF));
}

void TfNastav::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show caused by the window system, such as a restore from minimised, does not reload the
    // fields, so edits in progress survive.
    if (event->spontaneous())
        return;
    // Centres on the dialog's screen only the first time it is shown, so a dialog the user has
    // moved keeps its place.
    if (!m_shown) {
        m_shown = true;
        if (const QScreen *s = screen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    FormShow();
}

void TfNastav::FormShow()
{
    // Our own "Uložiť ako PDF" is always there; the hint tells how to add a
    // CUPS PDF queue when there is none.
    const bool cupsQueues = AComboBoxPDFPrinters->count() > 1;
    LabelLink->setVisible(!cupsQueues);
    LabelInfo->setText(cupsQueues ? InfoWithQueues : InfoWithoutQueues);
    // Enabled only while visible; LabelLinkClick checks this, so a hidden link cannot be
    // triggered.
    LabelLink->setEnabled(!LabelLink->isHidden());

    // The profile is chosen by name before LoadControls, because selectFont looks at the selected
    // profile.
    AComboBoxProfil->setCurrentIndex(indexOfName(AComboBoxProfil, m_params.Profile));
    LoadControls();
    AComboBoxPrinters->setCurrentIndex(indexOfName(AComboBoxPrinters, m_params.Printer));
    (m_params.DirectPrint ? rbTlaciaren : rbMonitor)->setChecked(true);
    UpdateProfileFieldAccess();
    for (QComboBox *c : {AComboBoxFonts, AComboBoxProfil, AComboBoxPrinters, AComboBoxPDFPrinters})
        itIdx[c] = c->currentIndex();
    // Loading the fields fired textChanged and set the change mark; clearing it afterwards leaves
    // OK disabled until the user edits.
    setZmena(false);
    // Closing the dialog in any way other than OK will now ask whether to save.
    Dotaz = true;
}

bool TfNastav::selectFont(const QString &name)
{
    // Returns whether a font ended up selected.
    int index = indexOfName(AComboBoxFonts, name);
    if (index < 0 && !name.isEmpty()) {
        // A profile's face that is not installed but has a bound substitute is still listed, under
        // the profile's own name.
        if (!MetricCompatibleFace(name).isEmpty()) {
            // Served by a metric-compatible face: listed under the profile's name.
            index = 0;
            // Inserts in case-insensitive order: with "A", "C" and "D" listed, a name "B" goes in
            // at index 1. Later calls then find it by name.
            while (index < AComboBoxFonts->count() &&
                   AComboBoxFonts->itemText(index).compare(name, Qt::CaseInsensitive) < 0)
                ++index;
            AComboBoxFonts->insertItem(index, name);
        } else if (const int profile = AComboBoxProfil->currentIndex(); profile >= 0 && profile <= 2) {
            // A built-in profile's face that is neither installed nor stood
            // in for with its widths (Consolas): its list is locked, so it
            // shows the face the pages are drawn in instead. A custom
            // profile's missing face stays unselected for the user to choose.
            CanvasFont font;
            font.name = name;
            // ResolvedFont gives the face pages are really drawn in; if even that is not listed,
            // index stays -1 and nothing is selected.
            index = indexOfName(AComboBoxFonts, ResolvedFont(font).familyName());
        }
    }
    AComboBoxFonts->setCurrentIndex(index);
    return index >= 0;
}

void TfNastav::LoadControls()
{
    selectFont(m_params.FontName);
    for (const SpinField &f : std::as_const(m_spinFields))
        f.edit->setValue(m_params.*f.member);
    chkMinimalize->setChecked(m_params.Minimalize);
    // An id that is unknown or absent gives findData -1, and std::max turns that into index 0,
    // "Automaticky".
    cbbRiadiaceKody->setCurrentIndex(std::max(0, cbbRiadiaceKody->findData(EffectiveControlCodes(m_params.ControlCodes))));
    // Index 1 is Kamenický and 0 is 852, matching the order in buildControls.
    cbbKodovanie->setCurrentIndex(m_params.Kamenicky ? 1 : 0);
}

void TfNastav::UpdateProfileFieldAccess()
{
    // Only the custom profile, at index 3, may be edited; a built-in profile locks the font list,
    // the Wide button and every numeric field.
    const bool custom = AComboBoxProfil->currentIndex() == 3;
    AComboBoxFonts->setEnabled(custom);
    btnWideFont->setEnabled(custom);
    for (const SpinField &f : std::as_const(m_spinFields)) {
        // Read-only also stops stepBy, and disabled stops focus, so ValidateControls sends focus
        // to the profile list instead.
        f.edit->setReadOnly(!custom);
        f.edit->setEnabled(custom);
    }
}

void TfNastav::setZmena(bool on)
{
    // The flag and OK's state always change together; done() reads OK's state as the change test.
    m_zmena = on;
    btnOK->setEnabled(on);
}

void TfNastav::EditSineaChange()
{
    setZmena(true);
}

void TfNastav::AComboBoxChange(QComboBox *combo, int index)
{
    // A list never noted gives -1, so any selection in it counts as a change.
    if (index != itIdx.value(combo, -1))
        setZmena(true);
    itIdx[combo] = index;
}

// A profile switch leaves the zoom and margin display of the preview as they
// are on screen (the main window gives them; they cannot change while the
// dialog is open).
void TfNastav::restorePreview()
{
    // Only values the context holds are restored; when it has none, the profile's own values stay.
    if (m_context.previewZoom)
        m_params.ZoomStart = *m_context.previewZoom;
    if (m_context.previewShowMargins)
        m_params.ShowMargins = *m_context.previewShowMargins;
}

void TfNastav::AComboBoxProfilChange(int index)
{
    // Choosing the profile that is already selected reloads nothing and keeps any edits.
    if (index == itIdx.value(AComboBoxProfil, -1))
        return;
    setZmena(true);
    // A built-in profile's preset is written into the dialog's copy; the custom profile is read
    // from the ini file instead.
    if (const TProfileValues *preset = presetAt(index))
        ApplyPreset(m_params, *preset);
    else
        ReadCustomProfile(m_params, m_context.params.iniPath);
    // Reloads all fields from the new values before restorePreview, then locks or unlocks them for
    // the new profile.
    LoadControls();
    restorePreview();
    setZmena(true);
    UpdateProfileFieldAccess();
    // Records the new index so that choosing it again at once is ignored.
    itIdx[AComboBoxProfil] = index;
}

void TfNastav::showVlastnyMenu(QWidget *owner, const QPoint &pos)
{
    // Runs the visibility check directly, because the menu is popped up only if the action would
    // be visible.
    pmVlastnyPopup();
    // With the custom profile selected the action is hidden, and a right-click shows nothing.
    if (mnuDoVlastny->isVisible())
        pmVlastny->popup(owner->mapToGlobal(pos));
}

void TfNastav::pmVlastnyPopup()
{
    const int index = AComboBoxProfil->currentIndex();
    // Only the three built-in profiles, indices 0 to 2, can be copied into the custom one.
    mnuDoVlastny->setVisible(index >= 0 && index <= 2);
}

void TfNastav::mnuDoVlastnyClick()
{
    const int noted = AComboBoxProfil->currentIndex();
    const TProfileValues *preset = presetAt(noted);
    if (!preset)
        return;
    setZmena(true);
    // setCurrentIndex does not emit activated, so AComboBoxProfilChange does not run and does not
    // reread the ini custom profile over the preset.
    AComboBoxProfil->setCurrentIndex(3);
    // The preset's values are copied into the dialog's copy, and the fields unlocked below can
    // then be edited. Nothing reaches the ini file until the dialog is saved.
    ApplyPreset(m_params, *preset);
    LoadControls();
    restorePreview();
    setZmena(true);
    UpdateProfileFieldAccess();
    // Notes index 3 by hand, because no activated signal did so.
    itIdx[AComboBoxProfil] = 3;
}

void TfNastav::btnWideFontClick()
{
    // The dialog opens on the face that prints for the stored name (a name
    // that is not installed, such as Courier New, is printed in the face
    // fontconfig serves for it), with the stored size and style.
    const QString served = MetricCompatibleFace(m_params.FontNameQ);
    // Opens on the served face when there is one. Example: a stored name that is not installed but
    // has a bound substitute opens on the substitute.
    QFont font(served.isEmpty() ? m_params.FontNameQ : served);
    // A stored size of zero or less leaves Qt's default size in the font dialog.
    if (m_params.FontSizeQ > 0)
        font.setPointSize(m_params.FontSizeQ);
    font.setBold(m_params.FontBoldQ);
    font.setItalic(m_params.FontItalicQ);
    font.setUnderline(m_params.FontUnderLineQ);
    font.setStrikeOut(m_params.FontStrikeOutQ);
    // The dialog finds the style by its name; without one it asks Qt, whose
    // name is translated ("Tučné") and matches none of the face's own style
    // names ("Bold"), so the first of them would be shown and stored.
    for (const QString &style : QFontDatabase::styles(font.family())) {
        if (QFontDatabase::bold(font.family(), style) == m_params.FontBoldQ &&
            QFontDatabase::italic(font.family(), style) == m_params.FontItalicQ) {
            font.setStyleName(style);
            break;
        }
    }

    QFontDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgFont"));
    dialog.setWindowTitle(QStringLiteral("Font pre Wide (^Q)"));
    // Our own dialog: it lists only fixed-pitch faces and has the underline
    // and strike-out effects, whatever the desktop's dialog would offer.
    dialog.setOptions(QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog);
    dialog.setCurrentFont(font);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QFont chosen = dialog.selectedFont();
    // pointSize() is -1 for a font sized in pixels; the rounded floating-point size is used then.
    const int size = chosen.pointSize() > 0 ? chosen.pointSize() : qRound(chosen.pointSizeF());
    // Compares with the family the dialog was opened on. If a served face was shown and OK is
    // pressed untouched, the families match, and the stored name is kept rather than replaced by
    // the substitute.
    const bool unchanged = chosen.family().compare(font.family(), Qt::CaseInsensitive) == 0 &&
                           size == m_params.FontSizeQ && chosen.bold() == m_params.FontBoldQ &&
                           chosen.italic() == m_params.FontItalicQ && chosen.underline() == m_params.FontUnderLineQ &&
                           chosen.strikeOut() == m_params.FontStrikeOutQ;
    if (unchanged)
        return; // OK without a change keeps the stored name (and what it stands for)
    m_params.FontNameQ = chosen.family();
    // The same size rule as above, so the size stored equals the one compared.
    m_params.FontSizeQ = chosen.pointSize() > 0 ? chosen.pointSize() : qRound(chosen.pointSizeF());
    m_params.FontBoldQ = chosen.bold();
    m_params.FontItalicQ = chosen.italic();
    m_params.FontUnderLineQ = chosen.underline();
    m_params.FontStrikeOutQ = chosen.strikeOut();
    // Only an accepted, changed choice marks the dialog changed; Cancel and an unchanged OK leave
    // everything as it was.
    setZmena(true);
}

void TfNastav::chkStartupClick(bool checked)
{
    // Only notes the wish; StoreControls applies it to the start-up entry when the dialog is
    // saved.
    FRunOnStartup = checked;
    setZmena(true);
}

void TfNastav::btnOKClick()
{
    // An explicit OK skips the save question in done().
    Dotaz = false;
    accept();
}

void TfNastav::LabelLinkClick()
{
    // Opens the address PdfHelpUrl reads, which falls back to the built-in one when the ini has no
    // usable web address.
    if (LabelLink->isEnabled())
        QDesktopServices::openUrl(QUrl(PdfHelpUrl(m_context.params.iniPath)));
}

bool TfNastav::eventFilter(QObject *watched, QEvent *event)
{
    auto *combo = qobject_cast<QComboBox *>(watched);
    if (combo) {
        if (event->type() == QEvent::FocusIn) {
            // Notes the index when the list is entered, so leaving without a different choice
            // counts as no change.
            itIdx[combo] = combo->currentIndex(); // AComboBoxEnter
        } else if (event->type() == QEvent::KeyPress) {
            // Enter in a list moves on like Tab instead of closing the dialog.
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Only a plain Return or Enter is taken over; with a modifier the key gets its normal
            // handling.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
                static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
                focusNextChild();
                // Consumed, so the list's own key handling and the dialog's default button never
                // see it.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfNastav::done(int result)
{
    // Escape, the close button, reject() and OK all end here, so the decision is made from the
    // dialog's state, not from the requested result.
    Q_UNUSED(result);
    // With nothing changed, the dialog closes as rejected without asking.
    if (!btnOK->isEnabled() || btnOK->isHidden()) {
        QDialog::done(QDialog::Rejected); // nothing changed
        return;
    }
    if (Dotaz) {
        QMessageBox ask(QMessageBox::Question, Title, QStringLiteral("Uložiť zmeny ?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        ask.setDefaultButton(QMessageBox::Yes);
        ask.setObjectName(QStringLiteral("DotazUlozit"));
        // Yes goes on to validate and save; No and Cancel are handled below.
        switch (ask.exec()) {
        case QMessageBox::Yes:
            break;
        case QMessageBox::No:
            // Nothing is stored: what the profile switch, the custom copy and
            // the Wide font dialog wrote stays in the dialog's copy, so a
            // preset picked before No is never saved over the custom profile.
            QDialog::done(QDialog::Rejected);
            return;
        default:
            return; // Cancel: the dialog stays open
        }
    }
    // A validation failure keeps the dialog open, with the focus already moved to the faulty
    // field.
    if (!ValidateControls())
        return;
    try {
        StoreControls();
    } catch (const Error &e) {
        // A storage error re-arms the save question, so the next close asks again.
        Dotaz = true;
        QMessageBox::critical(this, Title, e.message());
        return;
    }
    // Accepted only after every field has been written into the dialog's copy.
    QDialog::done(QDialog::Accepted);
}

bool TfNastav::ValidateControls()
{
    // Dotaz is set again so that, after a failed check following OK, a later close asks whether to
    // save.
    IsValid = true;
    Dotaz = true;
    SettingsInput input;
    input.profileIndex = AComboBoxProfil->currentIndex();
    input.fontIndex = AComboBoxFonts->currentIndex();
    input.baseSize = numberOf(SpinEditZF);
    input.eliteSize = numberOf(SpinEditAF);
    input.condensedSize = numberOf(SpinEditEF);
    input.singleSpacing = numberOf(SpinEditJR);
    input.denseSpacing = numberOf(SpinEditHR);
    input.printerCount = AComboBoxPrinters->count();
    input.printerIndex = AComboBoxPrinters->currentIndex();
    input.pdfPrinterCount = AComboBoxPDFPrinters->count();
    input.pdfPrinterIndex = AComboBoxPDFPrinters->currentIndex();
    // CheckSettings decides what is wrong and names the field; this method only gathers input and
    // moves the focus.
    const std::optional<SettingsProblem> problem = CheckSettings(input);
    if (!problem)
        return true;
    // A field of a built-in profile cannot take the focus: the profile can.
    auto orProfile = [this](QWidget *w) -> QWidget * { return w->isEnabled() ? w : AComboBoxProfil; };
    QWidget *focus = nullptr;
    switch (problem->field) {
    case SettingsField::Profile:
        focus = AComboBoxProfil;
        break;
    case SettingsField::Font:
        focus = orProfile(AComboBoxFonts);
        break;
    case SettingsField::BaseSize:
        focus = orProfile(SpinEditZF);
        break;
    case SettingsField::EliteSize:
        focus = orProfile(SpinEditAF);
        break;
    case SettingsField::CondensedSize:
        focus = orProfile(SpinEditEF);
        break;
    case SettingsField::SingleSpacing:
        focus = orProfile(SpinEditJR);
        break;
    case SettingsField::Printer:
        focus = AComboBoxPrinters;
        break;
    case SettingsField::PdfPrinter:
        focus = AComboBoxPDFPrinters;
        break;
    }
    IsValid = false;
    // Focus moves before the warning appears, so closing the message box leaves the user at the
    // field concerned.
    focus->setFocus(Qt::OtherFocusReason);
    QMessageBox::warning(this, Title, problem->message);
    return false;
}

void TfNastav::StoreControls()
{
    // With no font selected, currentText is empty and an empty name is stored.
    m_params.FontName = AComboBoxFonts->currentText();
    for (const SpinField &f : std::as_const(m_spinFields)) {
        bool ok = false;
        const QString text = f.edit->text().trimmed();
        // The fields are parsed again because the validator lets a lone sign or an empty text
        // stand.
        const qint32 value = text.toInt(&ok, 10);
        if (!ok) {
            f.edit->setFocus(Qt::OtherFocusReason);
            // The message quotes the text that failed and the field's name from m_spinFields, and
            // done() shows it.
            throw Error(QStringLiteral("„%1“ nie je platné celé číslo (pole „%2“).").arg(text, f.name));
        }
        m_params.*f.member = value;
    }
    // The profile is stored by its list text, which FormShow later finds again with indexOfName.
    m_params.Profile = AComboBoxProfil->currentText();
    m_params.DirectPrint = rbTlaciaren->isChecked();
    // With no printer listed the stored name stays: it is still the user's
    // choice once the printer is back.
    if (AComboBoxPrinters->count() > 0)
        m_params.Printer = AComboBoxPrinters->currentText();
    // With no PDF printer selected, an empty name is stored.
    m_params.vPrinterPDF = AComboBoxPDFPrinters->currentIndex() >= 0 ? AComboBoxPDFPrinters->currentText() : QString();
    m_params.Minimalize = chkMinimalize->isChecked();
    // Stores the id held as the item's data, for example the value of ControlCodesAuto for
    // "Automaticky".
    m_params.ControlCodes = cbbRiadiaceKody->currentData().toString();
    // The file's Kamenicky is otherwise never written (a value put there by
    // hand stays); a choice made here is.
    if (const bool kamenicky = cbbKodovanie->currentData().toBool(); kamenicky != m_params.Kamenicky) {
        m_params.Kamenicky = kamenicky;
        SaveKamenicky(m_params, m_context.params);
    }
    // The start-up entry is created or removed only on save, following the checkbox's last state.
    m_startup.apply(FRunOnStartup);
}

// ---------------------------------------------------------------- start-up

void TfNastav::setStartupPath(const QString &path)
{
    // Keeps the executable, program folder and directory option from the constructor, and replaces
    // only the start-up folder.
    StartupEntry::Where where = m_startup.where();
    where.startupFolder = path;
    m_startup = StartupEntry(where);
    // A folder that cannot be used leaves the checkbox disabled, so no start-up choice can be
    // made.
    chkStartup->setEnabled(m_startup.folderUsable());
}

std::optional<TParamRec> ExecSettingsDialog(QWidget *parent, const TParamRec &params,
                                            const SettingsDialogContext &context)
{
    // The dialog edits a copy of params, so the caller's settings change only through the returned
    // value.
    TfNastav dialog(params, context, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Reached only when done() accepted, that is after validation and storage both succeeded.
    return dialog.params();
}

} // namespace zorv
