#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>

namespace zorv {

// A settings file could not be written; the old file is still whole.
class ESettings : public Error {
public:
    using Error::Error;
};

// A plain INI file (sections in brackets, key=value lines) kept as its text,
// so that keys and comments the program does not know survive every save.
// Section and key names match without regard to case. The file is UTF-8; a
// line that is not valid UTF-8 (typed in a Windows editor) is read as
// Windows-1250, and written back as UTF-8.
//
// We keep our own small reader and writer because QSettings turns values with
// commas into lists and rewrites escapes, and a printer name may hold a comma.
class IniFile final {
public:
    enum class State { Missing, Read, Unreadable };

    explicit IniFile(QString path);

    const QString &path() const { return m_path; }
    State state() const { return m_state; }

    QString readString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal after "0x", "0X" or "$"; anything else gives def.
    qint32 readInteger(const QString &section, const QString &key, qint32 def) const;
    // Read as an integer: true when not 0.
    bool readBool(const QString &section, const QString &key, bool def) const;
    bool hasKey(const QString &section, const QString &key) const;

    // Writes key=value; integers go in decimal, flags as 1 or 0.
    void writeString(const QString &section, const QString &key, const QString &value);

    // Writes a new file beside the old one and renames it over it, so that a
    // failure (read-only folder, full disk) never leaves a truncated file.
    // Throws ESettings with the reason.
    void save();

    static bool parseInteger(QStringView text, qint32 *value);

private:
    int findSection(const QString &section) const;
    int findKey(int sectionLine, const QString &key) const;

    QString m_path;
    State m_state = State::Missing;
    QStringList m_lines;
    bool m_crlf = false;
};

} // namespace zorv
