// Qt's own texts in Slovak: Qt's translation plus ours for what it lacks.
#include "ui/platform/translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>

namespace {

// Removes every ampersand, so a label such as "Án&o" compares equal to the plain expected text
// "Áno".
QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Gathers the labels of the buttons in every QDialogButtonBox under the dialog, searching nested
// children as well, with mnemonics stripped.
QStringList buttonTexts(const QWidget &dialog)
{
    QStringList texts;
    for (const QDialogButtonBox *box : dialog.findChildren<QDialogButtonBox *>()) {
        for (const QAbstractButton *button : box->buttons()) {
            // Only visible buttons count, so the expected lists hold just what the user sees on
            // screen.
            if (button->isVisible())
                texts << withoutMnemonic(button->text());
        }
    }
    return texts;
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void texts_data();
    void texts();
    void standardButtons_data();
    void standardButtons();
    void standardDialogs_data();
    void standardDialogs();
    void keyNamesInMenus_data();
    void keyNamesInMenus();
};

void TestTranslations::initTestCase()
{
    // Runs once before any test function, and every row below depends on it having installed the
    // translators into the application.
    zorv::InstallSlovakTranslations(*qApp);
}

void TestTranslations::texts_data()
{
    // An empty disambiguation column means the text has none.
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("disambiguation");
    QTest::addColumn<QString>("slovak");

    // Ours: what Qt's Slovak translation lacks.
    QTest::newRow("Cancel") << "QPlatformTheme"
                            << "Cancel"
                            << ""
                            << "Zrušiť";
    QTest::newRow("&Yes") << "QPlatformTheme"
                          << "&Yes"
                          << ""
                          << "Án&o";
    // The same source text under a different context is a separate lookup, so the GNOME theme's
    // "&Cancel" needs its own entry.
    QTest::newRow("GNOME's &Cancel") << "QGnomeTheme"
                                     << "&Cancel"
                                     << ""
                                     << "&Zrušiť";
    QTest::newRow("duplex") << "QPrintSettingsOutput"
                            << "Double Sided Printing"
                            << ""
                            << "Obojstranná tlač";
    // The disambiguation picks this "None" out from other texts with the same context and source.
    QTest::newRow("text with disambiguation") << "QCupsJobWidget"
                                              << "None"
                                              << "CUPS Banner page"
                                              << "Žiadna";
    QTest::newRow("folder in the save dialog") << "QAbstractFileIconProvider"
                                               << "Folder"
                                               << "All other platforms"
                                               << "Priečinok";
    // Qt's own, still there beside ours.
    QTest::newRow("Qt's: Print") << "QPrintDialog"
                                 << "Print"
                                 << ""
                                 << "Tlačiť";
    // Rows like this confirm that installing our translations still leaves Qt's own entries
    // reachable.
    QTest::newRow("Qt's: Landscape") << "QPageSetupWidget"
                                     << "Landscape"
                                     << ""
                                     << "Na šírku";
}

void TestTranslations::texts()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, disambiguation);
    QFETCH(QString, slovak);
    // The byte arrays are held in named locals because translate takes raw pointers into them,
    // which must stay valid until the call returns.
    const QByteArray c = context.toUtf8(), s = source.toUtf8(), d = disambiguation.toUtf8();
    // Rows with no disambiguation pass a null pointer, so the lookup is made without one.
    QCOMPARE(QCoreApplication::translate(c.constData(), s.constData(), d.isEmpty() ? nullptr : d.constData()), slovak);
}

void TestTranslations::standardButtons_data()
{
    // The button is stored as an int because QMessageBox and QDialogButtonBox share the same
    // standard-button values, and the test casts one number to both enums.
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("slovak");
    QTest::newRow("OK") << int(QMessageBox::Ok) << "OK";
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << "Zrušiť";
    QTest::newRow("Yes") << int(QMessageBox::Yes) << "Áno";
    QTest::newRow("No") << int(QMessageBox::No) << "Nie";
    QTest::newRow("Yes to All") << int(QMessageBox::YesToAll) << "Áno pre všetko";
    QTest::newRow("No to All") << int(QMessageBox::NoToAll) << "Nie pre všetko";
    QTest::newRow("Save") << int(QMessageBox::Save) << "Uložiť";
    QTest::newRow("Save All") << int(QMessageBox::SaveAll) << "Uložiť všetko";
    QTest::newRow("Open") << int(QMessageBox::Open) << "Otvoriť";
    QTest::newRow("Close") << int(QMessageBox::Close) << "Zavrieť";
    QTest::newRow("Discard") << int(QMessageBox::Discard) << "Zahodiť";
    QTest::newRow("Apply") << int(QMessageBox::Apply) << "Použiť";
    QTest::newRow("Help") << int(QMessageBox::Help) << "Pomocník";
    QTest::newRow("Reset") << int(QMessageBox::Reset) << "Nastaviť pôvodné";
    QTest::newRow("Restore Defaults") << int(QMessageBox::RestoreDefaults) << "Obnoviť štandardné";
    QTest::newRow("Abort") << int(QMessageBox::Abort) << "Prerušiť";
    QTest::newRow("Retry") << int(QMessageBox::Retry) << "Skúsiť znova";
    QTest::newRow("Ignore") << int(QMessageBox::Ignore) << "Ignorovať";
}

// A message box and a button box label their standard buttons alike.
void TestTranslations::standardButtons()
{
    QFETCH(int, button);
    QFETCH(QString, slovak);

    // Builds a message box with exactly the one standard button under test.
    QMessageBox message(QMessageBox::Question, QStringLiteral("ZorvPrinter"), QStringLiteral("?"),
                        QMessageBox::StandardButton(button));
    // Checks that the button exists before its text is read, so a missing button fails the row
    // instead of dereferencing null.
    QVERIFY(message.button(QMessageBox::StandardButton(button)));
    QCOMPARE(withoutMnemonic(message.button(QMessageBox::StandardButton(button))->text()), slovak);

    // The single value is turned into a one-button flag set for the box.
    QDialogButtonBox box{QDialogButtonBox::StandardButtons(button)};
    QVERIFY(box.button(QDialogButtonBox::StandardButton(button)));
    QCOMPARE(withoutMnemonic(box.button(QDialogButtonBox::StandardButton(button))->text()), slovak);
}

void TestTranslations::standardDialogs_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("buttons");
    // Untranslated, the print dialog shows "Tlačiť" beside "Cancel".
    QTest::newRow("print dialog") << "print" << QStringList{"Možnosti >>", "Tlačiť", "Zrušiť"};
    QTest::newRow("save dialog for the PDF") << "save" << QStringList{"Uložiť", "Zrušiť"};
}

void TestTranslations::standardDialogs()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, buttons);

    // The printer is declared before the dialog holder, so it is destroyed after the print dialog
    // that refers to it.
    QPrinter printer(QPrinter::HighResolution);
    std::unique_ptr<QDialog> shown;
    if (dialog == QLatin1String("print")) {
        shown = std::make_unique<QPrintDialog>(&printer);
    } else {
        auto save = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Uložiť ako PDF"), QDir::tempPath(),
                                                  QStringLiteral("PDF (*.pdf)"));
        // A non-native dialog is built from Qt widgets, so its buttons can be found by
        // findChildren and are labelled through Qt's translations.
        save->setOption(QFileDialog::DontUseNativeDialog);
        save->setAcceptMode(QFileDialog::AcceptSave);
        shown = std::move(save);
    }
    shown->show();
    // Waits until the window is actually on screen before its buttons are read, and fails the row
    // if it never appears.
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    QStringList texts = buttonTexts(*shown);
    // Both lists are sorted so the comparison ignores the order in which the dialog lays out its
    // buttons.
    texts.sort();
    buttons.sort();
    QCOMPARE(texts, buttons);
}

void TestTranslations::keyNamesInMenus_data()
{
    // As the keys are labelled: Qt's own Slovak file says "Delete" and
    // "Escape", English words, in the window's right-button menu.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << "Esc";
    QTest::newRow("Del") << int(Qt::Key_Delete) << "Del";
    QTest::newRow("F6") << int(Qt::Key_F6) << "F6";
    // The modifier and the key are combined into one int, which QKeySequence reads as a single
    // shortcut.
    QTest::newRow("Ctrl+P") << int(Qt::CTRL | Qt::Key_P) << "Ctrl+P";
}

void TestTranslations::keyNamesInMenus()
{
    QFETCH(int, key);
    QFETCH(QString, shown);
    // NativeText is the form used in menus, and the expected strings are the short labels printed
    // on keys rather than full English words.
    QCOMPARE(QKeySequence(key).toString(QKeySequence::NativeText), shown);
}

// Creates the application object that initTestCase reaches through qApp, then runs each private
// slot with every data row.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
