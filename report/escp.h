#pragma once

#include "report/interpreter.h"

#include <QByteArrayView>
#include <QString>

namespace zorv {

// The printer command sets a report can be written in: our own control
// codes, or Epson's ESC/P, for DOS programs that know no other printer.
enum class CommandSet { Zorv, Escp };

// True when the bytes hold ESC followed by a byte that begins an ESC/P
// command. Our own codes never use ESC, so this tells an Epson report apart.
bool HoldsEscpCommand(QByteArrayView bytes);

// The command set a report is read with under a ControlCodes setting.
// "auto" looks into the file; a file that cannot be read counts as ours, so
// that its load reports why.
CommandSet ChooseCommandSet(ReportSource &source, const QString &setting);
CommandSet ChooseCommandSet(const QString &path, const QString &setting);

// Composes a report written for an Epson printer (ESC/P, with the 24-pin
// printers' units) as that printer would print it, in the profile's faces.
// The same contract as LoadReport: raises nothing, a failure is reported
// through the host, and unknown commands are named once in the status text.
LoadResult LoadEscpReport(ReportSource &source, PagePrinter &prn, const TParamRec &params, ReportHost &host);

} // namespace zorv
