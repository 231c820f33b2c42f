// The settings dialog driven as a user drives it: offscreen, in a temporary
// program folder and XDG_CONFIG_HOME.
#include "ui/platform/translations.h"
#include "desktopentry.h"
#include "modalanswer.h"
#include "profilesupport.h"
#include "settings/inifile.h"
#include "ui/settingsdialog.h"
#include "settings/winshell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QAccessible>
#include <QStyleOptionButton>
#include <QtTest>
#include <memory>

using namespace zorv;
using namespace zorv::test;

namespace {

// A program folder with its settings file, the executable's place and a
// start-up folder of its own.
struct Fixture {
    // Everything a test touches lives under this folder, and QTemporaryDir removes it when the
    // fixture goes away. `rec` plays the caller's record and `context` is what the dialog is
    // handed besides it.
    QTemporaryDir dir;
    TParamRec rec;
    SettingsDialogContext context;

    // With no `iniText` no settings file is written, so `LoadParams` fills `rec` without one. The
    // tests treat that result as the first start's record: PresetZorvPrn1008 values and a bold
    // Courier New Wide font.
    explicit Fixture(QStringList printers = {QStringLiteral("Laser A"), QStringLiteral("Laser B")},
                     const QString &iniText = QString())
    {
        // Both folders must exist before the dialog opens. The autostart folder sits under the
        // `config` folder that XDG_CONFIG_HOME points to next, so the start-up entry is written
        // inside the temporary folder.
        QDir().mkpath(programFolder());
        QDir().mkpath(autostart());
        // The variable is process-wide, so each new fixture points it at its own folder. A test
        // may set it again after construction, but it must do so before `open()`.
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        // The executable's path must name an existing file, because the start-up entry is built
        // from it.
        writeText(executable(), QStringLiteral("#!/bin/sh\n"));
        if (!iniText.isEmpty())
            writeText(iniPath(), iniText);
        context.params.iniPath = iniPath();
        context.params.printers = std::move(printers);
        // An empty printer list has no current printer, so -1 is used; otherwise the first printer
        // is current.
        context.params.currentPrinter = context.params.printers.isEmpty() ? -1 : 0;
        context.params.version = QStringLiteral("2.3.0.0");
        context.executablePath = executable();
        context.programFolder = programFolder();
        // The record is loaded from the file at construction. Tests that change `rec` or `context`
        // do so afterwards, but always before `open()`, because the dialog is built from both.
        LoadParams(rec, context.params);
    }
    QString programFolder() const { return dir.filePath(QStringLiteral("prog")); }
    QString executable() const { return programFolder() + QStringLiteral("/zorvprinter"); }
    QString iniPath() const { return IniPath(programFolder()); }
    QString autostart() const { return dir.filePath(QStringLiteral("config/autostart")); }
    QString entry() const { return autostart() + QStringLiteral("/ZorvPrinter.desktop"); }

    // Builds the dialog from the fixture's present `rec` and `context` and shows it. An unexposed
    // window only warns, so a later check on focus or visibility is what fails.
    std::unique_ptr<TfNastav> open()
    {
        auto dialog = std::make_unique<TfNastav>(rec, context);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            qWarning("settings dialog not exposed");
        return dialog;
    }
};

// Looks a control up by object name. A missing name aborts the whole run through `qFatal`, not
// just the current test, so renaming a control in the dialog stops every test that uses it.
template <class T> T *child(QWidget *dialog, const char *name)
{
    T *w = dialog->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// Shorthand for the dialog's number fields, which are all `TSpinEdit`.
TSpinEdit *spin(QWidget *d, const char *name)
{
    return child<TSpinEdit>(d, name);
}

// Replaces the text of a number field as typed: select all, then the keys.
void type(TSpinEdit *edit, const QString &text)
{
    // Focus first so the keys reach the field. Ctrl+A selects the old text and Backspace clears
    // it, so an empty `text` leaves the field empty; the validation and store tests rely on that.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Picks an item of a drop-down list with the arrow keys.
void choose(QComboBox *combo, const QString &text)
{
    // Example: current index 0, target 2, so two Down presses. The guard of count + 2 presses ends
    // the loop even when the list does not move. A failed check here returns only from this
    // helper, and the failure is still recorded for the test.
    combo->setFocus();
    const int target = combo->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    for (int guard = 0; combo->currentIndex() != target && guard < combo->count() + 2; ++guard)
        QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(combo->currentIndex(), target);
}

// Clicks a check box where a user does, on its box: the middle of a check
// box wider than its text lies beyond the text, where a click does nothing.
void clickCheckBox(QCheckBox *box)
{
    // `initFrom` copies the box's rectangle, state and direction, so the style computes the
    // indicator where this box really draws it.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

void clickOk(QWidget *d)
{
    // A real mouse click, so a disabled OK button does nothing, as it would for a user.
    QTest::mouseClick(child<QPushButton>(d, "btnOK"), Qt::LeftButton);
}

// Two records count as equal when their formatted text is equal, so any field that `FormatParams`
// leaves out is not compared.
bool sameRecord(const TParamRec &a, const TParamRec &b)
{
    return FormatParams(a) == FormatParams(b);
}

// A custom profile with base size 14, Elite 12, Condensed 10, single spacing 5 and dense spacing
// -5. It has no OffsetQ key, which profileSwitches uses. The text ends inside `[Options]`, so the
// lines other tests append land in that section.
const QString CustomIni = QStringLiteral("[Program]\nVersion=2.3.0.0\n[Options]\nProfile=Vlastný\nFontName=Courier "
                                         "New\nFontSize=14\nFontSizeA=12\nFontSizeE=10\nOffset=1\nLSSingle=5\n"
                                         "LSHalf=-5\nPdfKeep=1\n");

} // namespace

// Each private slot is one test; a slot ending in `_data` supplies the rows of the test with the
// same name.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    // Qt's Slovak texts as the program has them: they change what Qt's
    // dialogs (the font dialog above all) match by name.
    void initTestCase() { InstallSlovakTranslations(*qApp); }
    void closeWithoutChanges();
    void okAfterChange();
    void closeQuestion_data();
    void closeQuestion();
    void validation_data();
    void validation();
    void profileSwitches();
    void customCopy();
    void wideFont_data();
    void wideFont();
    void wideFontOpensOnThePrintedFace();
    void fontListHasEachFamilyOnce();
    void accessibleToggleReachesTheDialog();
    void storeStopsAtNonNumericField_data();
    void storeStopsAtNonNumericField();
    void autostartCreated_data();
    void autostartCreated();
    void autostartRepointed();
    void autostartDeleted_data();
    void autostartDeleted();
    void startupFolderMissing();
    void pdfHintAndLink();
    void emptyPrinterList();
    void enterInListMovesOn();
    void execEntryPoint_data();
    void execEntryPoint();
    void controlCodesChoice_data();
    void controlCodesChoice();
    void codePageChoice_data();
    void codePageChoice();
    void fontFieldShowsThePrintedFace();
};

// Opening and closing with nothing changed must not ask anything. `never` would answer Yes to any
// message box, so `fired()` being false proves none appeared. The result is Rejected, the record
// is unchanged and no start-up entry is made.
void TestSettingsDialog::closeWithoutChanges()
{
    Fixture f;
    const TParamRec before = f.rec;
    auto d = f.open();
    QVERIFY(!child<QPushButton>(d.get(), "btnOK")->isEnabled());
    BoxAnswer never(QMessageBox::Yes);
    d->close();
    QVERIFY(!d->isVisible());
    QVERIFY(!never.fired());
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QVERIFY(sameRecord(f.rec, before));
    QVERIFY(!QFileInfo::exists(f.entry()));
}

// A typed size, direct printing and the second printer are stored on OK without any question.
// Editing a profile field leaves the profile custom, and the untouched dense spacing keeps
// PresetZorvPrn1008's value that the default record starts from.
void TestSettingsDialog::okAfterChange()
{
    Fixture f;
    auto d = f.open();
    type(spin(d.get(), "SpinEditZF"), QStringLiteral("13"));
    QTest::mouseClick(child<QRadioButton>(d.get(), "rbTlaciaren"), Qt::LeftButton);
    choose(child<QComboBox>(d.get(), "AComboBoxPrinters"), QStringLiteral("Laser B"));
    QVERIFY(child<QPushButton>(d.get(), "btnOK")->isEnabled());
    BoxAnswer never(QMessageBox::Yes);
    clickOk(d.get());
    QVERIFY(!never.fired());
    QVERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(d->params().FontSize, 13);
    QCOMPARE(d->params().DirectPrint, true);
    QCOMPARE(d->params().Printer, QStringLiteral("Laser B"));
    QCOMPARE(d->params().Profile, ProfileCustom);
    QCOMPARE(d->params().LSHalf, PresetZorvPrn1008.LSHalf);
}

// The close question's three answers, carried as ints and cast back to a StandardButton in the
// test.
void TestSettingsDialog::closeQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes stores") << int(QMessageBox::Yes);
    QTest::newRow("No undoes the profile switch") << int(QMessageBox::No);
    QTest::newRow("Cancel stays open") << int(QMessageBox::Cancel);
}

// Starts from the custom file, switches to Courier New 12 (applied to the dialog's record at once)
// and toggles minimising, then closes with the close box. The question must be "Uložiť zmeny ?"
// with Yes, No and Cancel, and Yes as the default button.
void TestSettingsDialog::closeQuestion()
{
    QFETCH(int, answer);
    Fixture f({QStringLiteral("Laser A")}, CustomIni);
    const TParamRec before = f.rec;
    auto d = f.open();
    choose(child<QComboBox>(d.get(), "AComboBoxProfil"), ProfileCourierNew12);
    test::compareProfile(d->params(), PresetCourierNew12); // written at once
    clickCheckBox(child<QCheckBox>(d.get(), "chkMinimalize"));

    // Constructed before `close()`, so it answers the question `close()` raises.
    BoxAnswer box{QMessageBox::StandardButton(answer)};
    d->close();
    QVERIFY(box.fired());
    QCOMPARE(box.seen.text, QStringLiteral("Uložiť zmeny ?"));
    QCOMPARE(box.seen.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.seen.defaultButton, QMessageBox::Yes);

    // Yes accepts with both changes; No rejects and undoes the switch; Cancel keeps the dialog
    // open with both changes still shown.
    switch (answer) {
    case QMessageBox::Yes:
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QCOMPARE(d->params().Profile, ProfileCourierNew12);
        QCOMPARE(d->params().Minimalize, !before.Minimalize);
        break;
    case QMessageBox::No:
        QVERIFY(!d->isVisible());
        QCOMPARE(d->result(), int(QDialog::Rejected));
        // Nothing of the switch is left that a save could write over the
        // custom profile.
        QVERIFY(sameRecord(f.rec, before));
        // 14 is the custom file's base size; the Courier New 12 switch would have left 12 here.
        QCOMPARE(f.rec.FontSize, 14);
        break;
    default:
        QVERIFY(d->isVisible());
        QCOMPARE(child<QComboBox>(d.get(), "AComboBoxProfil")->currentText(), ProfileCourierNew12);
        QVERIFY(child<QCheckBox>(d.get(), "chkMinimalize")->isChecked() != before.Minimalize);
    }
    // Whatever the answer, the dialog worked on its own copy: the caller's
    // record changes only when the caller takes the result.
    QVERIFY(sameRecord(f.rec, before));
}

// `setup` is one of "profile", "font", "printer" or "pdf", or empty; `focus` is the object name
// that must hold focus after the warning. Example: in row 4, base 11 under Elite 12 moves focus to
// the Elite field, not the base field.
void TestSettingsDialog::validation_data()
{
    QTest::addColumn<QString>("setup");     // a record change before the dialog opens
    QTest::addColumn<QStringList>("edits"); // field=text, typed in the dialog
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // A size of 0 and an empty field give the same message.
    const QString size0 = QStringLiteral("Hodnota pre veľkosť písma pre základný font musí byť väčšia ako nula");
    QTest::newRow("1 no profile") << "profile" << QStringList() << "Vyberte profil nastavení"
                                  << "AComboBoxProfil";
    QTest::newRow("2 font not installed") << "font" << QStringList() << "Nastavte základný font pre náhľad tlače"
                                          << "AComboBoxFonts";
    QTest::newRow("3 base size 0") << "" << QStringList{"SpinEditZF=0"} << size0 << "SpinEditZF";
    QTest::newRow("3 base size empty") << "" << QStringList{"SpinEditZF="} << size0 << "SpinEditZF";
    QTest::newRow("4 base below Elite")
        << "" << QStringList{"SpinEditZF=11", "SpinEditAF=12"}
        << "Hodnota pre veľkosť písma pre základný font musí byť väčšia alebo rovná ako pre Elite(^A)"
        << "SpinEditAF";
    QTest::newRow("5 Elite below Condensed")
        << "" << QStringList{"SpinEditZF=12", "SpinEditAF=9", "SpinEditEF=11"}
        << "Hodnota pre veľkosť písma pre Elite(^A) musí byť väčšia alebo rovná ako pre Condensed(^E)"
        << "SpinEditEF";
    // Single spacing -22 is below dense spacing -14, so the check fails and focus goes to the
    // single spacing field.
    QTest::newRow("6 single below dense") << "" << QStringList{"SpinEditJR=-22", "SpinEditHR=-14"}
                                          << "Jednoduché riadkovanie musí byť väčšie alebo rovné ako husté riadkovanie"
                                          << "SpinEditJR";
    QTest::newRow("7 printer gone") << "printer" << QStringList() << "Nastavte predvolenú tlačiareň"
                                    << "AComboBoxPrinters";
    QTest::newRow("8 PDF printer gone") << "pdf" << QStringList() << "Nastavte virtuálnu tlačiareň pre export do pdf"
                                        << "AComboBoxPDFPrinters";
}

// Each row spoils one value and presses OK. The dialog must show a warning, stay open, focus the
// named control and store nothing. The close box then asks again, and No closes it with the
// caller's record as it was.
void TestSettingsDialog::validation()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, edits);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    Fixture f;
    // Spoiled on the record before `open()`, so the dialog meets a profile, font or printer it
    // cannot find among those it offers.
    if (setup == QLatin1String("profile"))
        f.rec.Profile = QStringLiteral("Neznámy");
    else if (setup == QLatin1String("font"))
        f.rec.FontName = QStringLiteral("Zorv No Such Font");
    else if (setup == QLatin1String("printer"))
        f.rec.Printer = QStringLiteral("Removed printer");
    else if (setup == QLatin1String("pdf"))
        f.rec.vPrinterPDF = QStringLiteral("Removed PDF");
    const TParamRec before = f.rec;
    auto d = f.open();
    for (const QString &edit : edits)
        type(spin(d.get(), qPrintable(edit.section(u'=', 0, 0))), edit.section(u'=', 1));
    if (edits.isEmpty())
        clickCheckBox(child<QCheckBox>(d.get(), "chkMinimalize")); // a change enables OK

    BoxAnswer box(QMessageBox::Ok);
    clickOk(d.get());
    QVERIFY(box.fired());
    QCOMPARE(box.seen.text, message);
    QCOMPARE(box.seen.icon, QMessageBox::Warning);
    QVERIFY(d->isVisible());
    QVERIFY(d->focusWidget());
    QCOMPARE(d->focusWidget()->objectName(), focus);
    // `before` already holds the spoiled value, so equality means OK wrote nothing into the
    // dialog's record.
    QVERIFY(sameRecord(d->params(), before)); // nothing stored

    // The close box now asks again; No leaves everything as it was.
    BoxAnswer no(QMessageBox::No);
    d->close();
    QVERIFY(no.fired());
    QVERIFY(!d->isVisible());
    QVERIFY(sameRecord(f.rec, before));
}

// Switches from the custom profile to Consolas 12 and back to check what a built-in profile locks
// and what returning restores. The preview zoom and margins come from the context, not from the
// profile, and must survive the switch.
void TestSettingsDialog::profileSwitches()
{
    Fixture f({QStringLiteral("Laser A")}, CustomIni);
    QCOMPARE(f.rec.FontSize, 14);
    // Set on the context before `open()`, since the dialog copies them into the record only when
    // it is built.
    f.context.previewZoom = 150;
    f.context.previewShowMargins = true;
    auto d = f.open();
    auto *profile = child<QComboBox>(d.get(), "AComboBoxProfil");
    QCOMPARE(profile->currentText(), ProfileCustom);
    QVERIFY(spin(d.get(), "SpinEditZF")->isEnabled());

    choose(profile, ProfileConsolas12);
    test::compareProfile(d->params(), PresetConsolas12);
    QCOMPARE(d->params().ZoomStart, 150);
    QCOMPARE(d->params().ShowMargins, true);
    QCOMPARE(d->params().Profile, ProfileCustom); // changes only when stored
    // The fields show Consolas 12's values, 12 and 30, right after the switch.
    QCOMPARE(spin(d.get(), "SpinEditZF")->text(), QStringLiteral("12"));
    QCOMPARE(spin(d.get(), "SpinEditOffsetQ")->text(), QStringLiteral("30"));
    // Every field a built-in profile fixes must be both disabled and read-only.
    for (const char *name :
         {"SpinEditZF", "SpinEditOffsetZ", "SpinEditAF", "SpinEditOffsetA", "SpinEditEF", "SpinEditOffsetE",
          "SpinEditOffsetQ", "SpinEditJR", "SpinEditHR", "SpinEditML", "SpinEditMT"}) {
        QVERIFY2(!spin(d.get(), name)->isEnabled(), name);
        QVERIFY2(spin(d.get(), name)->isReadOnly(), name);
    }
    QVERIFY(!child<QComboBox>(d.get(), "AComboBoxFonts")->isEnabled());
    QVERIFY(!child<QToolButton>(d.get(), "btnWideFont")->isEnabled());
    // Never locked by a profile.
    QVERIFY(child<QComboBox>(d.get(), "AComboBoxPrinters")->isEnabled());
    QVERIFY(child<QCheckBox>(d.get(), "chkMinimalize")->isEnabled());

    // Back to the custom profile: the values of the file, not those shown before.
    choose(profile, ProfileCustom);
    QCOMPARE(d->params().FontSize, 14);
    QCOMPARE(d->params().LSHalf, -5);
    QCOMPARE(d->params().OffsetQ, PresetCourierNew12.OffsetQ); // missing key: the Courier New 12 value
    QCOMPARE(spin(d.get(), "SpinEditZF")->text(), QStringLiteral("14"));
    QVERIFY(spin(d.get(), "SpinEditZF")->isEnabled());

    // A built-in profile whose font is served by a metric-compatible face
    // shows it under its own name and passes.
    choose(profile, ProfileCourierNew12);
    // The switch above has already happened; only the font field and OK checks depend on a served
    // face, and an empty answer skips them.
    if (MetricCompatibleFace(QStringLiteral("Courier New")).isEmpty())
        QSKIP("nothing serves Courier New on this system");
    QCOMPARE(child<QComboBox>(d.get(), "AComboBoxFonts")->currentText(), QStringLiteral("Courier New"));
    clickOk(d.get());
    QVERIFY(!d->isVisible());
    QCOMPARE(d->params().Profile, ProfileCourierNew12);
    QCOMPARE(d->params().FontName, QStringLiteral("Courier New"));
}

// The `pmVlastny` context menu copies a built-in profile into the custom one. With the custom
// profile current, it must not appear at all.
void TestSettingsDialog::customCopy()
{
    Fixture f({QStringLiteral("Laser A")}, CustomIni);
    auto d = f.open();
    auto *profile = child<QComboBox>(d.get(), "AComboBoxProfil");
    auto *menu = child<QMenu>(d.get(), "pmVlastny");
    auto rightClick = [&](const char *owner) {
        QWidget *w = child<QWidget>(d.get(), owner);
        // A hand-made context-menu event at local point (5, 5), with its global point mapped from
        // it. `sendEvent` delivers it at once, with no real pointer needed offscreen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w, &event);
    };

    // With the custom profile the menu has nothing to offer.
    rightClick("GroupBoxLS");
    // No check can wait for something that never happens, so a short fixed wait gives the menu its
    // chance before asserting it stayed hidden.
    QTest::qWait(50);
    QVERIFY(!menu->isVisible());

    // A built-in profile is current now, so the menu appears, holds one action, and Down then
    // Return triggers it.
    choose(profile, ProfileCourierNew12);
    rightClick("GroupBoxMargins");
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Uložiť do profilu \"Vlastný\""));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY(!menu->isVisible());

    // After the copy, the profile shows custom with Courier New 12's values, and the fields are
    // editable again.
    QCOMPARE(profile->currentText(), ProfileCustom);
    test::compareProfile(d->params(), PresetCourierNew12);
    QVERIFY(spin(d.get(), "SpinEditZF")->isEnabled());
    QCOMPARE(spin(d.get(), "SpinEditZF")->text(), QStringLiteral("12"));
    // One field changed after the copy. OK stores it beside the copied values, as OffsetE shows.
    type(spin(d.get(), "SpinEditML"), QStringLiteral("15"));
    clickOk(d.get());
    QVERIFY(!d->isVisible());
    QCOMPARE(d->params().Profile, ProfileCustom);
    QCOMPARE(d->params().LineLeft, 15);
    QCOMPARE(d->params().OffsetE, PresetCourierNew12.OffsetE);
}

void TestSettingsDialog::wideFont_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

// The font dialog for Wide must offer only fixed-pitch families. The first list view's rows are
// taken as the families offered. DejaVu Sans Mono 14, italic and underlined, is then chosen and
// the dialog confirmed or cancelled.
void TestSettingsDialog::wideFont()
{
    QFETCH(bool, confirm);
    Fixture f;
    const TParamRec before = f.rec;
    auto d = f.open();
    QStringList offered;
    // The callback runs while the modal font dialog is open. It ends the dialog itself by clicking
    // OK or Cancel in its button box.
    ModalAnswer<QFontDialog> answer([&](QFontDialog *dialog) {
        if (const auto lists = dialog->findChildren<QListView *>(); !lists.isEmpty()) {
            const QAbstractItemModel *model = lists.first()->model();
            for (int i = 0; i < model->rowCount(); ++i)
                offered << model->index(i, 0).data().toString();
        }
        QFont chosen(QStringLiteral("DejaVu Sans Mono"), 14);
        chosen.setItalic(true);
        chosen.setUnderline(true);
        dialog->setCurrentFont(chosen);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        buttons->button(confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    QTest::mouseClick(child<QToolButton>(d.get(), "btnWideFont"), Qt::LeftButton);
    QVERIFY(answer.fired());
    QVERIFY(!offered.isEmpty());
    for (const QString &family : std::as_const(offered))
        QVERIFY2(QFontDatabase::isFixedPitch(family), qPrintable(family));

    // Cancel changes nothing, so OK stays disabled.
    if (!confirm) {
        QVERIFY(sameRecord(d->params(), before));
        QVERIFY(!child<QPushButton>(d.get(), "btnOK")->isEnabled());
        return;
    }
    QCOMPARE(d->params().FontNameQ, QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(d->params().FontSizeQ, 14);
    // The record starts with a bold Wide font, so false shows the chosen font replaced every style
    // flag.
    QCOMPARE(d->params().FontBoldQ, false);
    QCOMPARE(d->params().FontItalicQ, true);
    QCOMPARE(d->params().FontUnderLineQ, true);
    QCOMPARE(d->params().FontStrikeOutQ, false);
    QVERIFY(child<QPushButton>(d.get(), "btnOK")->isEnabled());
    // Written at once, and undone with No.
    BoxAnswer no(QMessageBox::No);
    d->close();
    QVERIFY(no.fired());
    QVERIFY(sameRecord(f.rec, before));
}

// The Wide font dialog must open on the face that actually prints the record's font. That face
// must have a bold, upright style and the record's size 12, and taking it unchanged must not count
// as a change.
void TestSettingsDialog::wideFontOpensOnThePrintedFace()
{
    // The first start's profile: Wide in Courier New 12 bold, a name that is
    // not installed here and prints in the face fontconfig serves for it.
    Fixture f;
    const TParamRec before = f.rec;
    QCOMPARE(f.rec.FontNameQ, QStringLiteral("Courier New"));
    QVERIFY(f.rec.FontBoldQ);
    const QString served = MetricCompatibleFace(f.rec.FontNameQ);
    if (served.isEmpty())
        QSKIP("no face stands in for Courier New here");
    auto d = f.open();
    QFont shown;
    ModalAnswer<QFontDialog> answer([&](QFontDialog *dialog) {
        shown = dialog->currentFont();
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    QTest::mouseClick(child<QToolButton>(d.get(), "btnWideFont"), Qt::LeftButton);
    QVERIFY(answer.fired());
    QCOMPARE(shown.family(), served);
    // The dialog's current style, looked up in the database, must be a bold non-italic face of the
    // served family; the style name is printed on failure.
    QVERIFY2(QFontDatabase::bold(shown.family(), shown.styleName()) &&
                 !QFontDatabase::italic(shown.family(), shown.styleName()),
             qPrintable(shown.styleName()));
    QCOMPARE(shown.pointSize(), 12);
    QVERIFY(shown.bold());
    QVERIFY(!shown.italic());
    // OK without a change stores nothing new.
    QVERIFY(sameRecord(d->params(), before));
    QVERIFY(!child<QPushButton>(d.get(), "btnOK")->isEnabled());
}

// Family names in the font list carry no " [foundry]" suffix and appear once, ignoring case. The
// list must include DejaVu Sans Mono, so this test needs that font installed.
void TestSettingsDialog::fontListHasEachFamilyOnce()
{
    Fixture f;
    auto d = f.open();
    auto *fonts = child<QComboBox>(d.get(), "AComboBoxFonts");
    QSet<QString> seen;
    for (int i = 0; i < fonts->count(); ++i) {
        const QString family = fonts->itemText(i);
        QVERIFY2(!family.contains(QLatin1String(" [")), qPrintable(family));
        QVERIFY2(!seen.contains(family.toLower()), qPrintable(family));
        seen.insert(family.toLower());
    }
    QVERIFY(seen.contains(QStringLiteral("dejavu sans mono")));
    // A family that several foundries supply (Qt lists "C059 [UKWN]" and
    // "C059 [urw]") is there once, under its own name.
    for (const QString &family : QFontDatabase::families()) {
        if (family.contains(QLatin1String(" [")))
            QVERIFY2(seen.contains(family.section(QLatin1String(" ["), 0, 0).toLower()), qPrintable(family));
    }
}

// The toggle goes through Qt's accessibility action, with no mouse event. The dialog must notice
// the state change so that OK becomes enabled and writes the start-up entry.
void TestSettingsDialog::accessibleToggleReachesTheDialog()
{
    // A screen reader's (or voice control's) toggle changes the box without
    // a click: the dialog must see it, and OK makes the start-up entry.
    Fixture f;
    auto d = f.open();
    auto *box = child<QCheckBox>(d.get(), "chkStartup");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
    QVERIFY(accessible && accessible->actionInterface());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(box->isChecked());
    QVERIFY(child<QPushButton>(d.get(), "btnOK")->isEnabled());
    clickOk(d.get());
    QVERIFY(!d->isVisible());
    QVERIFY(QFileInfo::exists(f.entry()));
}

// Two texts a number field accepts as typed but that are no integer.
void TestSettingsDialog::storeStopsAtNonNumericField_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("emptied") << "";
    QTest::newRow("a sign alone") << "-";
}

// Fields are stored in order on OK, so a bad field stops storing there. Fields before it are
// already in the record, fields after it are not, and the start-up entry, checked first here, is
// not written. Mending the field and pressing OK again stores everything.
void TestSettingsDialog::storeStopsAtNonNumericField()
{
    QFETCH(QString, text);
    Fixture f;
    auto d = f.open();
    clickCheckBox(child<QCheckBox>(d.get(), "chkStartup"));
    type(spin(d.get(), "SpinEditZF"), QStringLiteral("13"));      // stored before the bad field
    type(spin(d.get(), "SpinEditOffsetA"), QStringLiteral("-4")); // stored before it
    type(spin(d.get(), "SpinEditOffsetE"), text);                 // not checked by the validation
    type(spin(d.get(), "SpinEditOffsetQ"), QStringLiteral("25")); // after it: not stored
    // Confirms the field really holds the bad text, so the error below comes from storing it.
    QCOMPARE(spin(d.get(), "SpinEditOffsetE")->text(), text);

    BoxAnswer box(QMessageBox::Ok);
    clickOk(d.get());
    QVERIFY(box.fired());
    // A critical box names the field by its label and says the text is not a valid integer. Focus
    // goes back to that field.
    QCOMPARE(box.seen.icon, QMessageBox::Critical);
    QVERIFY2(box.seen.text.contains(QStringLiteral("nie je platné celé číslo")), qPrintable(box.seen.text));
    QVERIFY2(box.seen.text.contains(QStringLiteral("Condensed (^E) – Offset")), qPrintable(box.seen.text));
    QVERIFY(d->isVisible());
    QCOMPARE(d->focusWidget()->objectName(), QStringLiteral("SpinEditOffsetE"));
    QCOMPARE(d->params().FontSize, 13);
    QCOMPARE(d->params().OffsetA, -4);
    // OffsetQ still holds the default record's value because storing stopped before it.
    QCOMPARE(d->params().OffsetQ, PresetZorvPrn1008.OffsetQ);
    QVERIFY(!QFileInfo::exists(f.entry())); // the start-up entry is not touched

    // Mended, OK stores the rest.
    type(spin(d.get(), "SpinEditOffsetE"), QStringLiteral("-9"));
    clickOk(d.get());
    QVERIFY(!d->isVisible());
    QCOMPARE(d->params().OffsetE, -9);
    QCOMPARE(d->params().OffsetQ, 25);
    QVERIFY(QFileInfo::exists(f.entry()));
}

// "prog" is the executable's own folder passed with --dir; "dos data" is another folder whose name
// contains a space.
void TestSettingsDialog::autostartCreated_data()
{
    QTest::addColumn<QString>("dirOption"); // relative to the temporary folder; empty: no --dir
    QTest::newRow("program folder is the executable's") << "";
    QTest::newRow("--dir the executable's folder") << "prog";
    QTest::newRow("--dir another folder") << "dos data";
}

// Checking the start-up box and pressing OK must write a valid desktop entry. --dir appears in
// Exec only when the program folder differs from the executable's folder, so the "prog" row gets
// none.
void TestSettingsDialog::autostartCreated()
{
    QFETCH(QString, dirOption);
    Fixture f;
    if (!dirOption.isEmpty()) {
        f.context.dirOption = f.dir.filePath(dirOption);
        f.context.programFolder = f.dir.filePath(dirOption);
        QDir().mkpath(f.context.programFolder);
    }
    {
        auto d = f.open();
        auto *box = child<QCheckBox>(d.get(), "chkStartup");
        QVERIFY(box->isEnabled());
        QVERIFY(!box->isChecked());
        clickCheckBox(box);
        clickOk(d.get());
        QVERIFY(!d->isVisible());
    }
    QString output;
    QVERIFY2(validDesktopEntry(f.entry(), &output), qPrintable(output));
    QStringList expected{f.executable()};
    if (dirOption == QLatin1String("dos data"))
        expected << QStringLiteral("--dir") << f.context.programFolder;
    QCOMPARE(execArguments(f.entry()), expected);
    // `f.programFolder()` is always the executable's folder, so Path names it even when --dir
    // points elsewhere.
    QCOMPARE(entryValue(readText(f.entry()), QStringLiteral("Path")), f.programFolder());

    // Opened again, the box shows the entry as ours; a copy on another
    // program folder does not see it as its own.
    {
        auto d = f.open();
        QVERIFY(child<QCheckBox>(d.get(), "chkStartup")->isChecked());
        d->close();
    }
    // A context whose program folder differs from the one in the entry must not show the entry as
    // its own.
    f.context.dirOption = f.dir.filePath(QStringLiteral("elsewhere"));
    f.context.programFolder = f.context.dirOption;
    auto d = f.open();
    QVERIFY(!child<QCheckBox>(d.get(), "chkStartup")->isChecked());
}

// An entry left by another copy, with its own --dir and an extra Qt option. It must show
// unchecked, and when checked it must be rewritten for this copy. Exec keeps `-platform xcb` but
// drops `--dir /old/data`, because this fixture's folder is the executable's. Every other key is
// kept.
void TestSettingsDialog::autostartRepointed()
{
    Fixture f;
    const QString other = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=ZorvPrinter\n"
                                         "Name[sk]=Tlač DOS zostáv\n"
                                         "Exec=/old/copy/zorvprinter --dir /old/data -platform xcb\n"
                                         "Path=/old/copy\n"
                                         "Comment=Tlač zostáv\n"
                                         "X-GNOME-Autostart-Delay=5\n");
    writeText(f.entry(), other);
    auto d = f.open();
    auto *box = child<QCheckBox>(d.get(), "chkStartup");
    QVERIFY(!box->isChecked()); // it starts another copy
    clickCheckBox(box);
    clickOk(d.get());
    QVERIFY(!d->isVisible());

    QString output;
    QVERIFY2(validDesktopEntry(f.entry(), &output), qPrintable(output));
    const QString text = readText(f.entry());
    // This copy on its own folder, the other arguments and keys kept.
    QCOMPARE(execArguments(f.entry()), (QStringList{f.executable(), "-platform", "xcb"}));
    QCOMPARE(entryValue(text, QStringLiteral("Path")), f.programFolder());
    for (const char *kept : {"Name[sk]=Tlač DOS zostáv", "Comment=Tlač zostáv", "X-GNOME-Autostart-Delay=5",
                             "Name=ZorvPrinter", "Type=Application"})
        QVERIFY2(text.contains(QString::fromUtf8(kept)), kept);
}

void TestSettingsDialog::autostartDeleted_data()
{
    QTest::addColumn<bool>("ours");
    QTest::newRow("our entry, box unchecked") << true;
    QTest::newRow("another copy's entry, stored unchecked") << false;
}

// Entries made by `CreateShortcut` point either at this executable or at another copy's.
// Unchecking our own entry removes it. For another copy's entry, the box is already unchecked, so
// any other change and OK store the unchecked state and remove the entry too.
void TestSettingsDialog::autostartDeleted()
{
    QFETCH(bool, ours);
    Fixture f;
    CreateShortcut(ours ? f.executable() : QStringLiteral("/old/copy/zorvprinter"), QString(), 7,
                   QStringLiteral("ZorvPrinter.desktop"));
    auto d = f.open();
    auto *box = child<QCheckBox>(d.get(), "chkStartup");
    QCOMPARE(box->isChecked(), ours);
    if (ours)
        clickCheckBox(box);
    else
        type(spin(d.get(), "SpinEditMT"), QStringLiteral("9"));
    clickOk(d.get());
    QVERIFY(!d->isVisible());
    QVERIFY(!QFileInfo::exists(f.entry()));
}

// A missing autostart folder still leaves the box usable, and OK creates the folder with the
// entry. A folder that cannot be created, because a plain file stands in its path, disables the
// box and leaves the entry path empty. The rest of the settings are still stored.
void TestSettingsDialog::startupFolderMissing()
{
    // A fresh account has no autostart folder: it is made when needed.
    {
        Fixture f;
        // Removes the folder the fixture made, to look like an account that never had one.
        QDir(f.autostart()).removeRecursively();
        auto d = f.open();
        auto *box = child<QCheckBox>(d.get(), "chkStartup");
        QVERIFY(box->isEnabled());
        clickCheckBox(box);
        clickOk(d.get());
        QVERIFY(!d->isVisible());
        QVERIFY(QFileInfo::exists(f.entry()));
    }
    // One that cannot be made: the box is off and cannot be used.
    Fixture f;
    writeText(f.dir.filePath(QStringLiteral("plainfile")), QStringLiteral("x"));
    // Set after the fixture so it replaces the fixture's value before the dialog opens. The path
    // runs through a file, so no folder can be made there.
    qputenv("XDG_CONFIG_HOME", f.dir.filePath(QStringLiteral("plainfile/config")).toLocal8Bit());
    auto d = f.open();
    auto *box = child<QCheckBox>(d.get(), "chkStartup");
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->isChecked());
    QVERIFY(d->LnkFullPath().isEmpty());
    type(spin(d.get(), "SpinEditMT"), QStringLiteral("9"));
    clickOk(d.get());
    QVERIFY(!d->isVisible());
    QCOMPARE(d->params().LineTop, 9);
}

// Records each URL it is asked to open, so that no browser is launched.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Checks the PDF hint in three cases: with only the built-in "save as PDF" entry the hint and help
// link show, the link's address can come from the file, and with PDF queues present the link
// hides. The URL handlers route every http and https open to the catcher until they are unset at
// the end.
void TestSettingsDialog::pdfHintAndLink()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    {
        Fixture f({QStringLiteral("Laser A")});
        auto d = f.open();
        auto *pdf = child<QComboBox>(d.get(), "AComboBoxPDFPrinters");
        QCOMPARE(pdf->count(), 1);
        QCOMPARE(pdf->itemText(0), QStringLiteral("Uložiť ako PDF"));
        const QString hint = child<QLabel>(d.get(), "LabelInfo")->text();
        QVERIFY(hint.contains(QStringLiteral("„Uložiť ako PDF“")));
        QVERIFY(hint.contains(QStringLiteral("CUPS")));
        QVERIFY(!hint.contains(QStringLiteral("Windows")));
        auto *link = child<TLinkLabel>(d.get(), "LabelLink");
        QVERIFY(link->isVisible());
        QVERIFY(link->isEnabled());
        QTest::mouseClick(link, Qt::LeftButton);
        // With no PdfHelpUrl in the file, the link opens DefaultPdfHelpUrl.
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(DefaultPdfHelpUrl)});
    }
    {
        // The address is a setting of the file.
        catcher.opened.clear();
        Fixture f({QStringLiteral("Laser A")},
                  QStringLiteral("[Program]\nVersion=2.3.0.0\nPdfHelpUrl=https://example.org/cups-pdf\n"));
        auto d = f.open();
        QTest::mouseClick(child<TLinkLabel>(d.get(), "LabelLink"), Qt::LeftButton);
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/cups-pdf"))});
    }
    {
        // With a CUPS PDF queue installed, the hint tells what it is for.
        Fixture f({QStringLiteral("Laser A"), QStringLiteral("Office pdf"), QStringLiteral("PDF")});
        // The stored name differs from "Office pdf" only in letter case, and the list must still
        // select "Office pdf".
        f.rec.vPrinterPDF = QStringLiteral("office PDF");
        auto d = f.open();
        auto *pdf = child<QComboBox>(d.get(), "AComboBoxPDFPrinters");
        QCOMPARE(pdf->count(), 3);
        QCOMPARE(pdf->currentText(), QStringLiteral("Office pdf"));
        QVERIFY(!child<TLinkLabel>(d.get(), "LabelLink")->isVisible());
        choose(pdf, QStringLiteral("Uložiť ako PDF"));
        clickOk(d.get());
        QCOMPARE(d->params().vPrinterPDF, QStringLiteral("Uložiť ako PDF"));
    }
    // Unset here because the catcher is destroyed when this function returns.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// With no printers reachable, OK raises no "printer gone" warning and keeps the stored printer
// name. The other change is still stored. A second fixture checks that 300 printers are all listed
// and the last one can be chosen.
void TestSettingsDialog::emptyPrinterList()
{
    Fixture f{QStringList()};
    f.rec.Printer = QStringLiteral("Laser A"); // not reachable now
    auto d = f.open();
    QCOMPARE(child<QComboBox>(d.get(), "AComboBoxPrinters")->count(), 0);
    type(spin(d.get(), "SpinEditML"), QStringLiteral("12"));
    BoxAnswer never(QMessageBox::Ok);
    clickOk(d.get());
    QVERIFY(!never.fired());
    QVERIFY(!d->isVisible());
    QCOMPARE(d->params().LineLeft, 12);
    QCOMPARE(d->params().Printer, QStringLiteral("Laser A"));

    // Very many printers are all listed and can be chosen.
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("Tlačiareň %1").arg(i, 3, 10, QLatin1Char('0'));
    Fixture g(many);
    auto e = g.open();
    auto *printers = child<QComboBox>(e.get(), "AComboBoxPrinters");
    QCOMPARE(printers->count(), 300);
    printers->setFocus();
    // End selects the last item. That is a change, which enables OK.
    QTest::keyClick(printers, Qt::Key_End);
    clickOk(e.get());
    QCOMPARE(e->params().Printer, QStringLiteral("Tlačiareň 299"));
}

// Return in the printer list must not press the default button. It moves focus on to the PDF
// printer list.
void TestSettingsDialog::enterInListMovesOn()
{
    Fixture f;
    auto d = f.open();
    auto *printers = child<QComboBox>(d.get(), "AComboBoxPrinters");
    choose(printers, QStringLiteral("Laser B"));
    QTest::keyClick(printers, Qt::Key_Return);
    QVERIFY(d->isVisible());
    QCOMPARE(d->focusWidget(), child<QComboBox>(d.get(), "AComboBoxPDFPrinters"));
}

void TestSettingsDialog::execEntryPoint_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("OK hands the settings back") << true;
    QTest::newRow("No hands nothing back") << false;
}

// `ExecSettingsDialog` runs the dialog modally, and the callback drives it while it is open. It
// returns a record only when OK ends the dialog and nothing on No. The caller's record is never
// changed in either case.
void TestSettingsDialog::execEntryPoint()
{
    QFETCH(bool, confirm);
    Fixture f({QStringLiteral("Laser A")}, CustomIni);
    const TParamRec before = f.rec;
    ModalAnswer<TfNastav> answer([confirm](TfNastav *d) {
        choose(child<QComboBox>(d, "AComboBoxProfil"), ProfileConsolas12); // written into the dialog's copy at once
        choose(child<QComboBox>(d, "AComboBoxProfil"), ProfileCustom);
        type(spin(d, "SpinEditHR"), QStringLiteral("-20"));
        if (confirm) {
            clickOk(d);
        } else {
            // Constructed inside the callback before `close()`, so it answers the question that
            // closing raises.
            BoxAnswer no(QMessageBox::No);
            d->close();
        }
    });
    // No parent widget.
    const std::optional<TParamRec> result = ExecSettingsDialog(nullptr, f.rec, f.context);
    QVERIFY(answer.fired());
    QVERIFY(sameRecord(f.rec, before)); // the caller's record is the caller's to change
    QCOMPARE(result.has_value(), confirm);
    if (confirm) {
        QCOMPARE(result->LSHalf, -20);
        // 14 shows that switching to Consolas and back reloaded the custom profile from the file.
        QCOMPARE(result->FontSize, 14); // the custom profile read back from the file
    }
}

// The stored key, the entry shown for it, the entry chosen and the key saved on OK. The "pcl" row
// shows that an unknown key shows as automatic.
void TestSettingsDialog::controlCodesChoice_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");
    QTest::newRow("to Epson 24-pin") << "auto" << "Automaticky" << "Epson ESC/P (24 ihličiek)" << "escp";
    QTest::newRow("to Epson 9-pin") << "escp" << "Epson ESC/P (24 ihličiek)" << "Epson ESC/P (9 ihličiek)" << "escp9";
    QTest::newRow("to ours") << "escp9" << "Epson ESC/P (9 ihličiek)" << "ZorvPrinter" << "zorv";
    QTest::newRow("back to automatic") << "zorv" << "ZorvPrinter" << "Automaticky" << "auto";
    QTest::newRow("unknown shown as automatic") << "pcl" << "Automaticky" << "ZorvPrinter" << "zorv";
}

// The stored key must come through loading unchanged, "pcl" included. The list must hold the four
// entries in a fixed order. The choice enables OK but reaches the record only on OK.
void TestSettingsDialog::controlCodesChoice()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    // Appended after CustomIni, which ends in `[Options]`, so the key lands in that section.
    Fixture f({QStringLiteral("Laser A")}, CustomIni + QStringLiteral("ControlCodes=%1\n").arg(stored));
    QCOMPARE(f.rec.ControlCodes, stored);
    auto d = f.open();
    auto *codes = child<QComboBox>(d.get(), "cbbRiadiaceKody");
    QCOMPARE(codes->accessibleName(), QStringLiteral("Riadiace kódy"));
    // Automatic, then every printer language in the order of their list.
    QStringList choices;
    for (int i = 0; i < codes->count(); ++i)
        choices << codes->itemText(i);
    QCOMPARE(choices, QStringList({"Automaticky", "ZorvPrinter", "Epson ESC/P (24 ihličiek)", "Epson ESC/P (9 ihličiek)"}));
    QCOMPARE(codes->currentText(), shown);
    QVERIFY(!child<QPushButton>(d.get(), "btnOK")->isEnabled());
    choose(codes, chosen);
    QCOMPARE(d->params().ControlCodes, stored); // stored only on OK
    QVERIFY(child<QPushButton>(d.get(), "btnOK")->isEnabled());
    clickOk(d.get());
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(d->params().ControlCodes, saved);
}

// `stored` is a line appended to `[Options]`. The Kamenicky key is written only when the code page
// is chosen in the dialog: "back to 852" writes 0, a key set by hand survives an unrelated change,
// and a record that never had the key gets none.
void TestSettingsDialog::codePageChoice_data()
{
    QTest::addColumn<QString>("stored"); // the line in the file, if any
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chosen"); // empty: something else is changed
    QTest::addColumn<bool>("kamenicky");
    QTest::addColumn<QString>("inFile"); // empty: no such key
    QTest::newRow("to Kamenický") << "" << "852 (Latin 2)" << "Kamenický" << true << "1";
    QTest::newRow("back to 852") << "Kamenicky=1\n" << "Kamenický" << "852 (Latin 2)" << false << "0";
    QTest::newRow("set by hand, untouched") << "Kamenicky=1\n" << "Kamenický" << "" << true << "1";
    QTest::newRow("never set, untouched") << "" << "852 (Latin 2)" << "" << false << "";
}

// After OK, the record is saved as the main window would save it, and the file is read back to
// check the key's presence and value. A fresh load must give the same code page.
void TestSettingsDialog::codePageChoice()
{
    // The code page of the reports beside their control codes; Kamenicky in
    // the file as before, written only when it is chosen here.
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, chosen);
    QFETCH(bool, kamenicky);
    QFETCH(QString, inFile);
    Fixture f({QStringLiteral("Laser A")}, CustomIni + stored);
    auto d = f.open();
    auto *codePage = child<QComboBox>(d.get(), "cbbKodovanie");
    QCOMPARE(codePage->accessibleName(), QStringLiteral("Kódovanie"));
    QCOMPARE(codePage->currentText(), shown);
    // An empty `chosen` means any other change, so OK becomes enabled without touching the code
    // page.
    if (chosen.isEmpty())
        child<QCheckBox>(d.get(), "chkMinimalize")->click();
    else
        choose(codePage, chosen);
    QVERIFY(child<QPushButton>(d.get(), "btnOK")->isEnabled());
    clickOk(d.get());
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(d->params().Kamenicky, kamenicky);
    // What the main window saves next keeps it.
    SaveParams(d->params(), f.context.params);
    const IniFile ini(f.iniPath());
    QCOMPARE(ini.hasKey(QStringLiteral("Options"), QStringLiteral("Kamenicky")), !inFile.isEmpty());
    QCOMPARE(ini.readString(QStringLiteral("Options"), QStringLiteral("Kamenicky"), QString()), inFile);
    TParamRec again;
    LoadParams(again, f.context.params);
    QCOMPARE(again.Kamenicky, kamenicky);
}

// Where Consolas has no face of its own or with its widths, the font field must show the face the
// program really prints in. The program renders a one-line Consolas 12 report to PDF in a separate
// folder, and pdffonts reports the embedded face. Its name must equal the shown name with spaces
// removed, and the profile must still be stored on OK.
void TestSettingsDialog::fontFieldShowsThePrintedFace()
{
    // "Consolas 12" where neither Consolas nor a face with its widths is
    // installed: the font field shows the face its reports are printed in,
    // as a PDF of such a report embeds it, and the profile can be stored.
    if (!MetricCompatibleFace(QStringLiteral("Consolas")).isEmpty())
        QSKIP("Consolas (or a face with its widths) is installed here");
    Fixture f({QStringLiteral("Laser A")}, CustomIni);
    auto d = f.open();
    choose(child<QComboBox>(d.get(), "AComboBoxProfil"), ProfileConsolas12);
    const QString shown = child<QComboBox>(d.get(), "AComboBoxFonts")->currentText();
    QVERIFY(!shown.isEmpty());

    QTemporaryDir render;
    // A folder of its own with a settings file naming only the Consolas 12 profile, so the render
    // uses that profile's fonts.
    writeText(IniPath(render.path()), QStringLiteral("[Program]\nVersion=2.3.0.0\n[Options]\nProfile=Consolas 12\n"));
    writeText(render.filePath(QStringLiteral("R.TXT")), QStringLiteral("Consolas 12\r\n"));
    QProcess zorvprinter;
    zorvprinter.start(QString::fromLocal8Bit(ZORV_TEST_PROGRAM),
                      {QStringLiteral("--render"), render.filePath(QStringLiteral("R.TXT")), QStringLiteral("--pdf"),
                       render.filePath(QStringLiteral("r.pdf")), QStringLiteral("--no-printer"),
                       QStringLiteral("--dir"), render.path()});
    // Waits up to a minute for the render to finish.
    QVERIFY(zorvprinter.waitForFinished(60000));
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {render.filePath(QStringLiteral("r.pdf"))});
    QVERIFY(fonts.waitForFinished(30000));
    // "ABCDEF+DejaVuSansMono  CID TrueType ..." below two heading lines.
    const QStringList lines = QString::fromUtf8(fonts.readAllStandardOutput()).split(u'\n');
    QVERIFY2(lines.size() > 2, qPrintable(lines.join(u'\n')));
    // The first column of the first font line, taken after its last '+'. For example,
    // "QWERTY+Mono" gives "Mono"; a name without '+' is kept whole.
    const QString embedded = lines.at(2).section(u' ', 0, 0).section(u'+', -1);
    QCOMPARE(embedded, QString(shown).remove(u' '));

    clickOk(d.get());
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(d->params().Profile, ProfileConsolas12);
}

// Moc output must be included because this file declares Q_OBJECT classes itself.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
