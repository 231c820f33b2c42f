/*
 * Keeps the one list of printer languages and derives from it everything that names or chooses
 * one: lookup by id, the ControlCodes value as it acts, the --codes values and help lines, the
 * settings check and the "auto" choice. LoadReportFile ties these together. It picks the language
 * from the setting or the file's first bytes and replaces unprintable settings. It then sets the
 * printer, portrait and the base font, and hands a Composition to the language's compose. Any
 * std::exception becomes a Failed result, and the document is ended in every case.
 */
#include "languages/registry.h"

#include "languages/escp/escp.h"
#include "languages/zorv/zorvcodes.h"
#include "core/errors.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReport, "zorv.report", QtWarningMsg)

namespace zorv {

// Function-local statics are built on the first call and live for the whole program. The order
// matters: the first entry wins ties in LanguageOfBytes and takes the files that cannot be opened.
const std::vector<const PrinterLanguage *> &PrinterLanguages()
{
    // One line per language; the first reads what no other claims.
    static const ZorvCodes zorv;
    static const EscpLanguage escp24(EscpLanguage::Pins::TwentyFour);
    static const EscpLanguage escp9(EscpLanguage::Pins::Nine);
    static const std::vector<const PrinterLanguage *> all{&zorv, &escp24, &escp9};
    return all;
}

const PrinterLanguage *FindPrinterLanguage(const QString &id)
{
    for (const PrinterLanguage *language : PrinterLanguages()) {
        if (language->id() == id)
            return language;
    }
    return nullptr;
}

QString EffectiveControlCodes(const QString &stored)
{
    // Blanks and case are ignored, so "  AUTO " acts as "auto". Any value that is not a language
    // id falls back to ControlCodesAuto.
    const QString value = stored.trimmed().toLower();
    return FindPrinterLanguage(value) ? value : ControlCodesAuto;
}

bool IsControlCodesValue(const QString &value)
{
    return value == ControlCodesAuto || FindPrinterLanguage(value);
}

QString ControlCodesValues()
{
    QStringList values{ControlCodesAuto};
    for (const PrinterLanguage *language : PrinterLanguages())
        values << language->id();
    // takeLast never meets an empty list, because ControlCodesAuto is always first. Four values
    // come out as "a, b, c alebo d".
    const QString last = values.takeLast();
    return values.join(QStringLiteral(", ")) + QStringLiteral(" alebo ") + last;
}

QString ControlCodesUsage()
{
    QString usage =
        QStringLiteral("  --codes KÓDY           riadiace kódy zostáv (inak platí nastavenie ControlCodes):\n"
                       "                           auto      podľa zostavy (predvolené)\n");
    for (const PrinterLanguage *language : PrinterLanguages())
        usage += QStringLiteral("                           %1%2\n").arg(language->id(), -10).arg(language->label());
    return usage;
}

QStringList SettingsProblems(const TParamRec &rec)
{
    QStringList problems = ParamsProblems(rec);
    // The two sides differ only when the trimmed, lower-cased value is neither a language id nor
    // the auto value.
    if (EffectiveControlCodes(rec.ControlCodes) != rec.ControlCodes.trimmed().toLower())
        problems << QStringLiteral("Riadiace kódy ControlCodes=%1 program nepozná: zostavy sa čítajú s voľbou %2.")
                        .arg(rec.ControlCodes, ControlCodesAuto);
    return problems;
}

const PrinterLanguage &LanguageOfBytes(QByteArrayView head)
{
    const PrinterLanguage *best = PrinterLanguages().front();
    // Starting below any score lets the first language win even when every one scores 0. The
    // strict > keeps the earlier language on a tie.
    int bestScore = -1;
    for (const PrinterLanguage *language : PrinterLanguages()) {
        const int score = language->likeness(head);
        if (score > bestScore) {
            best = language;
            bestScore = score;
        }
    }
    return *best;
}

const PrinterLanguage &ChooseLanguage(ReportSource &source, const QString &setting)
{
    // A value that names a language is used without opening the file.
    if (const PrinterLanguage *chosen = FindPrinterLanguage(EffectiveControlCodes(setting)))
        return *chosen;
    QFile *file = nullptr;
    try {
        file = &source.open();
    } catch (const std::exception &) {
        // An unreadable file goes to the first language, whose compose opens the file again and
        // fails with the reason.
        return *PrinterLanguages().front();
    }
    // At most SniffedBytes are read; a shorter file gives a shorter head.
    const QByteArray head = file->read(SniffedBytes);
    return LanguageOfBytes(head);
}

const PrinterLanguage &ChooseLanguage(const QString &path, const QString &setting)
{
    ReportSource source(QFile::encodeName(path), path);
    return ChooseLanguage(source, setting);
}

LoadResult LoadReportFile(const QByteArray &nativePath, const QString &shownPath, PagePrinter &prn,
                          const TParamRec &params, ReportHost &host, const PictureContext &pictures)
{
    ReportSource source(nativePath, shownPath);
    const PrinterLanguage &language = ChooseLanguage(source, params.ControlCodes);
    // Settings that cannot print text are replaced once, here: a report must
    // never come out as blank pages, whatever its language.
    const TParamRec printable = PrintableParams(params);
    LoadResult result;
    try {
        // What every language starts from: the printer of the settings, if it
        // is installed, its sheets in portrait, and the profile's base font.
        Printer &printer = prn.printer();
        // A printer that is not installed leaves the current one selected.
        if (const int index = printer.indexOf(printable.Printer); index >= 0)
            printer.setPrinterIndex(index);
        prn.setContinuousForm(0);
        prn.setOrientation(Orientation::Portrait);
        CanvasFont font = prn.font();
        font.name = printable.FontName;
        font.setSize(printable.FontSize);
        font.style = StyleNone;
        prn.setFont(font);
        // The language receives the printable settings, not the stored ones.
        language.compose(Composition{source, prn, printable, host, pictures}, result);
    } catch (const std::exception &e) {
        result.status = LoadResult::Status::Failed;
        result.reason = QString::fromUtf8(e.what());
        qCInfo(lcReport) << "loading" << shownPath << "as" << language.id() << "failed:" << e.what();
    }
    // Closing step, whatever happened above.
    prn.EndDoc();
    // The identity is taken after the load, from the file that was actually opened.
    result.identity = source.identity();
    return result;
}

bool LoadReport(const QString &path, PagePrinter &prn, const TParamRec &params, ReportHost &host,
                const PictureContext &pictures)
{
    return !LoadReportFile(QFile::encodeName(path), path, prn, params, host, pictures).failed();
}

QStringList LoadFailureLines(const LoadResult &result)
{
    if (!result.failed())
        return {};
    QStringList lines{LoadFailedMessage};
    // Without a reason, only the user message is returned.
    if (!result.reason.isEmpty())
        lines << result.reason;
    return lines;
}

} // namespace zorv
