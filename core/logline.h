#pragma once

#include <QString>

namespace zorv {

// A text made fit for a log of one line per event: control characters (a
// newline, a carriage return, ESC of a terminal's escape sequence, the C1
// controls, Unicode's line and paragraph separators) become \n, \r, \t or
// \xHH (\uHHHH), and a backslash is doubled, so that a report named with a
// newline cannot forge a line of its own and a name with ESC cannot drive
// the terminal that shows the log.
QString OneLogLine(const QString &text);

// Has Qt's own messages (warnings, the zorv.* categories) written to stderr
// as one such line each, as the default handler formats them.
void InstallOneLineMessages();

} // namespace zorv
