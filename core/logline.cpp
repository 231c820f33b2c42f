/*
 * Escapes a text so it stays one printable log line, and installs a Qt message handler that writes
 * each formatted message to stderr through that escaping.
 */
#include "core/logline.h"

#include <QByteArray>
#include <cstdio>

namespace zorv {

QString OneLogLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is doubled first, so a literal backslash-n in the input cannot be read
        // back as an escaped newline.
        if (u == u'\\') {
            line += QLatin1String("\\\\");
        } else if (u == u'\n') {
            line += QLatin1String("\\n");
        } else if (u == u'\r') {
            line += QLatin1String("\\r");
        } else if (u == u'\t') {
            line += QLatin1String("\\t");
        } else if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) {
            // These are the C0 controls, DEL and the C1 controls, written as two hex digits: ESC
            // (0x1b) becomes \x1b.
            line += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        } else if (u == 0x2028 || u == 0x2029) {
            line += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        } else {
            line += c;
        }
    }
    return line;
}

namespace {

void writeOneLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = OneLogLine(qFormatLogMessage(type, context, message)).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    // A fatal message ends the process only after its line has been flushed to stderr.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

void InstallOneLineMessages()
{
    qInstallMessageHandler(writeOneLine);
}

} // namespace zorv
