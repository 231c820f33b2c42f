#pragma once

#include "settings/params.h"
#include "settings/startupentry.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace zorv {

// What the settings dialog needs from the main window.
struct SettingsDialogContext {
    // The settings file (the custom profile is read back from it when the
    // user picks "Vlastný"; [Program] PdfHelpUrl is read from it) and the
    // installed printers in CUPS order with the current one.
    ParamsContext params;
    // The running program file, absolute: the target of the autostart entry.
    QString executablePath;
    // The program folder in use and the --dir value it came from (empty
    // without --dir): the autostart entry carries --dir when that folder is
    // not the executable's.
    QString programFolder;
    QString dirOption;
    // The preview's zoom and margin display, when there is a preview: a
    // profile switch keeps ZoomStart and ShowMargins equal to them.
    std::optional<qint32> previewZoom;
    std::optional<bool> previewShowMargins;
};

// The address the PDF hint's link opens: [Program] PdfHelpUrl of the settings
// file when it holds an http or https address, else DefaultPdfHelpUrl.
inline const QString DefaultPdfHelpUrl = QStringLiteral("https://packages.debian.org/stable/printer-driver-cups-pdf");
QString PdfHelpUrl(const QString &iniPath);

// The face fontconfig serves for family: the family itself when it is
// installed, else an installed face bound to it as a metric-compatible
// substitute (Liberation Mono for Courier New); empty when there is none.
QString MetricCompatibleFace(const QString &family);
// The installed font families, each once (without Qt's "[foundry]").
QStringList FontFamilies();

// A number field that, like the edit fields of old, holds text: it may be
// emptied while the user types, and only digits with an optional sign can be
// entered. Up and down step by one within the 32-bit range.
class TSpinEdit final : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget *parent = nullptr);
    void setText(const QString &text);
    void setValue(qint32 value) { setText(QString::number(value)); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    void stepBy(int steps) override;

signals:
    void textChanged(const QString &text);

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    StepEnabled stepEnabled() const override;
};

// A link drawn as bold navy text, underlined while the pointer is over it;
// it reacts to a click, Space and Return while enabled.
class TLinkLabel final : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHover(bool on);
};

// The settings dialog. It edits a copy of the record it is given: the
// profile switch, the custom copy and the Wide font dialog write into the
// copy at once, everything else when the dialog closes with OK (or Yes to
// "Uložiť zmeny ?"). The caller's record is never touched; it takes params()
// when the dialog gave Accepted.
class TfNastav final : public QDialog {
    Q_OBJECT
public:
    TfNastav(const TParamRec &params, SettingsDialogContext context, QWidget *parent = nullptr);

    // The record as the dialog holds it; after Accepted, the confirmed settings.
    const TParamRec &params() const { return m_params; }

    QString StartupPath() const { return m_startup.where().startupFolder; }
    void setStartupPath(const QString &path);
    bool RunOnStartup() const { return FRunOnStartup; }
    QString LnkName() const { return m_startup.where().fileName; }
    QString LnkFullPath() const { return m_startup.path(); }
    bool PathIsOK() const { return m_startup.folderUsable(); }
    bool Zmena() const { return m_zmena; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void FormCreate();
    void FormShow();
    void LoadControls();
    void StoreControls();
    bool ValidateControls();
    void UpdateProfileFieldAccess();
    void FillPdfPrinterList();

    void setZmena(bool on);
    void EditSineaChange();
    void AComboBoxChange(QComboBox *combo, int index);
    void AComboBoxProfilChange(int index);
    void btnWideFontClick();
    void btnOKClick();
    void chkStartupClick(bool checked);
    void pmVlastnyPopup();
    void mnuDoVlastnyClick();
    void LabelLinkClick();
    void showVlastnyMenu(QWidget *owner, const QPoint &pos);
    void restorePreview();
    bool selectFont(const QString &name);

    TParamRec m_params;
    SettingsDialogContext m_context;

    bool m_zmena = false;
    QHash<QComboBox *, int> itIdx;
    bool Dotaz = true;
    bool IsValid = false;
    StartupEntry m_startup;
    bool FRunOnStartup = false;

    QGroupBox *GroupBoxFontZ = nullptr;
    QComboBox *AComboBoxFonts = nullptr;
    TSpinEdit *SpinEditZF = nullptr;
    TSpinEdit *SpinEditOffsetZ = nullptr;
    QGroupBox *GroupBoxFontQ = nullptr;
    QToolButton *btnWideFont = nullptr;
    TSpinEdit *SpinEditOffsetQ = nullptr;
    QGroupBox *GroupBoxFontA = nullptr;
    TSpinEdit *SpinEditAF = nullptr;
    TSpinEdit *SpinEditOffsetA = nullptr;
    QGroupBox *GroupBoxFontE = nullptr;
    TSpinEdit *SpinEditEF = nullptr;
    TSpinEdit *SpinEditOffsetE = nullptr;
    QGroupBox *GroupBoxLS = nullptr;
    TSpinEdit *SpinEditJR = nullptr;
    TSpinEdit *SpinEditHR = nullptr;
    QGroupBox *GroupBoxMargins = nullptr;
    TSpinEdit *SpinEditML = nullptr;
    TSpinEdit *SpinEditMT = nullptr;
    QFrame *PanelProfil = nullptr;
    QComboBox *AComboBoxProfil = nullptr;
    QGroupBox *RadioGroupVystup = nullptr;
    QRadioButton *rbMonitor = nullptr;
    QRadioButton *rbTlaciaren = nullptr;
    QGroupBox *grpOkno = nullptr;
    QCheckBox *chkMinimalize = nullptr;
    QGroupBox *GroupBoxKody = nullptr;
    QComboBox *cbbRiadiaceKody = nullptr;
    QGroupBox *GroupBoxKodovanie = nullptr;
    QComboBox *cbbKodovanie = nullptr;
    QGroupBox *GroupBoxPrinters = nullptr;
    QComboBox *AComboBoxPrinters = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QComboBox *AComboBoxPDFPrinters = nullptr;
    QLabel *LabelInfo = nullptr;
    TLinkLabel *LabelLink = nullptr;
    QCheckBox *chkStartup = nullptr;
    QPushButton *btnOK = nullptr;
    QMenu *pmVlastny = nullptr;
    QAction *mnuDoVlastny = nullptr;

    // The eleven number fields in the order the record is stored, with the
    // names a conversion error message gives them.
    struct SpinField {
        TSpinEdit *edit;
        qint32 TParamRec::*member;
        QString name;
    };
    QList<SpinField> m_spinFields;
    bool m_shown = false;
};

// Shows the settings dialog modally over parent on a copy of params; the
// settings the user confirmed (the autostart entry and a changed Kamenicky
// are then on disk too), or nothing when the dialog was left without them.
std::optional<TParamRec> ExecSettingsDialog(QWidget *parent, const TParamRec &params,
                                            const SettingsDialogContext &context);

} // namespace zorv
