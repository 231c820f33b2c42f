/*
 * Keeps program shortcuts as freedesktop desktop entries. Named or numbered special folders map to
 * XDG paths, and a TShellLinkInfo is read from and written to an entry's [Desktop Entry] group.
 * DesktopEntry holds the file as lines and changes only the keys it is asked to, so other content
 * survives a round trip. Exec goes out through QuoteExecArgument and comes back through splitExec,
 * which undo each other. The first argument becomes PathName and the rest is kept as written.
 * Fields with no standard key are kept in X-ZorvPrinter keys.
 */
#include "settings/winshell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace zorv {

namespace {

const QString EntryGroup = QStringLiteral("[Desktop Entry]");
// These keys are written only when their field differs from its default.
const QString KeyIconIndex = QStringLiteral("X-ZorvPrinter-IconIndex");
const QString KeyShowCmd = QStringLiteral("X-ZorvPrinter-ShowCmd");
const QString KeyHotKey = QStringLiteral("X-ZorvPrinter-HotKey");

QString firstOfPathList(const char *variable, const char *fallback)
{
    // Takes the first absolute entry, cleaned: "rel:/usr/share/" gives /usr/share. An unset or
    // all-relative variable gives the fallback.
    const QStringList list = qEnvironmentVariable(variable).split(u':', Qt::SkipEmptyParts);
    for (const QString &entry : list) {
        if (QDir::isAbsolutePath(entry))
            return QDir::cleanPath(entry);
    }
    return QString::fromLatin1(fallback);
}

QString standard(QStandardPaths::StandardLocation location, const QString &sub = QString())
{
    const QString base = QStandardPaths::writableLocation(location);
    // With no writable location known, the result is empty, which FolderPathById passes on as "no
    // path".
    if (base.isEmpty())
        return QString();
    return sub.isEmpty() ? base : base + u'/' + sub;
}

// The desktop entry's string escapes: \s \n \t \r \\.
QString unescapeValue(QStringView raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash as the last character has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw[++i];
        // Example: a\sb reads as "a b", while \x stays \x.
        switch (next.unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        default: // not an escape the format knows: kept as written
            out += c;
            out += next;
        }
    }
    return out;
}

QString escapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        // Only a blank in the first position is written as \s: " a b" becomes "\sa b". value()
        // trims before it unescapes, so this reads back as " a b".
        case ' ':
            // Blanks at the start would be dropped by readers.
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A desktop entry kept as its lines, so that everything we do not touch
// (other keys, translations, comments, action groups) is written back as read.
class DesktopEntry {
public:
    static DesktopEntry load(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw EShell(QStringLiteral("Odkaz %1 sa nedá prečítať: %2")
                             .arg(QDir::toNativeSeparators(path), file.errorString()));
        DesktopEntry entry;
        // The file is read as UTF-8. A file that ends in a newline splits into a last empty piece.
        // That piece is dropped here so that save(), which adds one newline, writes the same lines
        // back.
        entry.m_lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!entry.m_lines.isEmpty() && entry.m_lines.constLast().isEmpty())
            entry.m_lines.removeLast();
        for (QString &line : entry.m_lines) {
            // CRLF lines lose their \r here and are written back with \n only.
            if (line.endsWith(u'\r'))
                line.chop(1);
        }
        // The group line must match exactly, with no blanks around it. Keys are looked for only
        // between it and the next line that starts with [.
        entry.m_group = entry.m_lines.indexOf(EntryGroup);
        if (entry.m_group < 0)
            throw EShell(QStringLiteral("Súbor %1 nie je odkaz na program (chýba skupina [Desktop Entry]).")
                             .arg(QDir::toNativeSeparators(path)));
        return entry;
    }

    static DesktopEntry fresh()
    {
        DesktopEntry entry;
        // A new entry is just the group line; set() appends keys under it.
        entry.m_lines << EntryGroup;
        entry.m_group = 0;
        return entry;
    }

    bool has(const QString &key) const { return find(key) >= 0; }

    QString value(const QString &key) const
    {
        // A missing key and an empty value both give an empty string; has() tells them apart. A
        // value is the text after the first =, trimmed, then unescaped.
        const int line = find(key);
        if (line < 0)
            return QString();
        const QString &text = m_lines.at(line);
        return unescapeValue(QStringView(text).mid(text.indexOf(u'=') + 1).trimmed());
    }

    void set(const QString &key, const QString &value)
    {
        const QString line = key + u'=' + escapeValue(value);
        // An existing key is replaced where it stands, so the file keeps its order.
        const int at = find(key);
        if (at >= 0) {
            m_lines[at] = line;
            return;
        }
        // After the group's last key, ahead of the blank lines that end it.
        int insert = groupEnd();
        // Example: the lines [Desktop Entry], Type=Application, a blank line, [Desktop Action x].
        // groupEnd is 3, the blank is stepped over, and the key goes in at 2.
        while (insert > m_group + 1 && m_lines.at(insert - 1).trimmed().isEmpty())
            --insert;
        m_lines.insert(insert, line);
    }

    void remove(const QString &key)
    {
        const int at = find(key);
        // Only the first line with the key is removed, since find stops there.
        if (at >= 0)
            m_lines.removeAt(at);
    }

    void save(const QString &path) const
    {
        // QSaveFile writes a temporary file and replaces the entry only on commit, so a failed
        // write leaves the old entry as it was.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write((m_lines.join(u'\n') + u'\n').toUtf8());
            if (file.commit())
                return;
        }
        throw EShell(
            QStringLiteral("Odkaz %1 sa nedá zapísať: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }

private:
    int groupEnd() const
    {
        // The group ends at the next line that starts with [, or at the end of the file.
        for (int i = m_group + 1; i < m_lines.size(); ++i) {
            if (m_lines.at(i).startsWith(u'['))
                return i;
        }
        return int(m_lines.size());
    }

    int find(const QString &key) const
    {
        const int end = groupEnd();
        for (int i = m_group + 1; i < end; ++i) {
            const QString &line = m_lines.at(i);
            const qsizetype eq = line.indexOf(u'=');
            // Lines starting with #, and lines with nothing before =, are skipped. A localized key
            // such as Name[sk] does not match Name, because the bracket is part of the compared
            // text.
            if (eq > 0 && !line.startsWith(u'#') && QStringView(line).left(eq).trimmed() == key)
                return i;
        }
        return -1;
    }

    QStringList m_lines;
    // This is -1 until load() or fresh() sets it; find, groupEnd and set all count from it.
    int m_group = -1;
};

// Splits an Exec line; also tells where the first argument ends in the text,
// so that the rest can be kept as written.
bool splitExec(const QString &line, QStringList *arguments, qsizetype *firstEnd)
{
    QStringList out;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    qsizetype end = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < line.size() && QStringView(u"\"`$\\").contains(line[i + 1])) {
                current += line[++i];
            } else if (c == u'%' && i + 1 < line.size() && line[i + 1] == u'%') {
                // %% is a literal %, inside quotes or out. A single % followed by anything else is
                // kept as written.
                current += line[++i];
            } else {
                current += c;
            }
            continue;
        }
        // Runs of blanks separate arguments; end records where the first argument stopped.
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument) {
                out << current;
                current.clear();
                inArgument = false;
                if (end < 0)
                    end = i;
            }
            continue;
        }
        inArgument = true;
        // A quote can open in the middle of an argument: a"b c" is the single argument ab c.
        if (c == u'"')
            quoted = true;
        else if (c == u'%' && i + 1 < line.size() && line[i + 1] == u'%')
            current += line[++i];
        else
            current += c;
    }
    // An unclosed quote fails the whole line and leaves *arguments and *firstEnd untouched.
    if (quoted)
        return false;
    if (inArgument) {
        out << current;
        if (end < 0)
            end = line.size();
    }
    if (arguments)
        *arguments = out;
    if (firstEnd)
        *firstEnd = end < 0 ? line.size() : end;
    return true;
}

QString linkBaseName(const QString &linkName)
{
    QString name = QFileInfo(linkName).fileName();
    // Only a lowercase .desktop suffix is cut: ZorvPrinter.desktop gives ZorvPrinter. A name that
    // is just .desktop gives the default.
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return name.isEmpty() ? QStringLiteral("ZorvPrinter") : name;
}

} // namespace

qint32 FolderIdByName(const QString &name)
{
    // Names are matched exactly, letter case included; the result is -1 when none matches.
    for (const TSpecialFolderInfo &row : SpecialFolders) {
        if (name == QLatin1String(row.Name))
            return row.ID;
    }
    return -1;
}

QString FolderPathById(qint32 id, bool create)
{
    QString path;
    switch (id) {
    case 0:  // Desktop
    case 16: // Desktop Directory
        path = standard(QStandardPaths::DesktopLocation);
        break;
    case 26: // Application Data: what programs keep per user
        path = standard(QStandardPaths::GenericDataLocation);
        break;
    case 10: // Recycle Bin: the desktop's home trash folder
        path = standard(QStandardPaths::GenericDataLocation, QStringLiteral("Trash"));
        break;
    case 5: // Personal
        path = standard(QStandardPaths::DocumentsLocation);
        break;
    case 20: // Fonts: the user's own fonts, which fontconfig reads
        path = standard(QStandardPaths::GenericDataLocation, QStringLiteral("fonts"));
        break;
    case 2:  // Programs
    case 11: // Start Menu: the user's menu entries
        path = standard(QStandardPaths::GenericDataLocation, QStringLiteral("applications"));
        break;
    case 22: // Common Start Menu
    case 23: // Common Programs
        // firstOfPathList always gives a non-empty path, so these cases always have a folder.
        path = firstOfPathList("XDG_DATA_DIRS", "/usr/local/share") + QStringLiteral("/applications");
        break;
    case 7: // Startup: programs the desktop starts when the user logs in
        path = standard(QStandardPaths::GenericConfigLocation, QStringLiteral("autostart"));
        break;
    case 24: // Common Startup
        path = firstOfPathList("XDG_CONFIG_DIRS", "/etc/xdg") + QStringLiteral("/autostart");
        break;
    case 21: // Templates
        path = standard(QStandardPaths::TemplatesLocation);
        break;
    default:
        // Virtual folders (drives, printers, network, control panel) and
        // those a Linux desktop does not keep as folders (favourites,
        // cookies, history, recent documents, send to, the alternate and
        // all-users start-up and desktop folders) have no path.
        return QString();
    }
    // The path is returned whether or not mkpath succeeds; writing into it then reports the
    // failure.
    if (create && !path.isEmpty())
        QDir().mkpath(path);
    return path;
}

QString FolderPathByName(const QString &name, bool create)
{
    const qint32 id = FolderIdByName(name);
    // An unknown name and a known name with no folder both give an empty path.
    return id < 0 ? QString() : FolderPathById(id, create);
}

QString CreateShortcut(const QString &target, const QString &description, qint32 folderId, const QString &linkName,
                       const QString &arguments)
{
    const QString folder = FolderPathById(folderId, true);
    // This throws before anything is written when the id maps to no path.
    if (folder.isEmpty())
        throw EShell(QStringLiteral("Priečinok č. %1 pre odkaz %2 nie je k dispozícii.").arg(folderId).arg(linkName));
    const QString path = QDir(folder).filePath(linkName);

    DesktopEntry entry = DesktopEntry::fresh();
    entry.set(QStringLiteral("Type"), QStringLiteral("Application"));
    entry.set(QStringLiteral("Name"), linkBaseName(linkName));
    // The target is quoted for Exec. arguments is taken as an already quoted command-line tail and
    // appended unchanged.
    QString exec = QuoteExecArgument(target);
    if (!arguments.trimmed().isEmpty())
        exec += u' ' + arguments.trimmed();
    entry.set(QStringLiteral("Exec"), exec);
    // The target's folder; for a file in the root folder that is "/".
    entry.set(QStringLiteral("Path"), QFileInfo(target).absolutePath());
    if (!description.isEmpty())
        entry.set(QStringLiteral("Comment"), description);
    // The file is written whole, replacing any entry of that name in the folder.
    entry.save(path);
    return path;
}

TShellLinkInfo ReadShortcutInfo(const QString &path)
{
    const DesktopEntry entry = DesktopEntry::load(path);
    const QString exec = entry.value(QStringLiteral("Exec"));
    QStringList arguments;
    qsizetype firstEnd = 0;
    if (!splitExec(exec, &arguments, &firstEnd) || arguments.isEmpty())
        throw EShell(
            QStringLiteral("Odkaz %1 nemá platný príkaz na spustenie (Exec).").arg(QDir::toNativeSeparators(path)));

    TShellLinkInfo info;
    // PathName is the first argument with its quotes removed. Arguments keeps the rest as written,
    // with its quotes and %% in place, so WriteShortcutInfo can put it back unchanged.
    info.PathName = arguments.first();
    info.Arguments = exec.mid(firstEnd).trimmed();
    info.Description = entry.value(QStringLiteral("Comment"));
    info.WorkingDirectory = entry.value(QStringLiteral("Path"));
    info.IconLocation = entry.value(QStringLiteral("Icon"));
    // A missing or non-numeric key leaves the field as a default-constructed TShellLinkInfo has
    // it. A hot key above 0xFFFF is ignored, since it does not fit quint16.
    bool ok = false;
    if (const int v = entry.value(KeyIconIndex).toInt(&ok); ok)
        info.IconIndex = v;
    if (const int v = entry.value(KeyShowCmd).toInt(&ok); ok)
        info.ShowCmd = v;
    if (const uint v = entry.value(KeyHotKey).toUInt(&ok); ok && v <= 0xFFFF)
        info.HotKey = quint16(v);
    return info;
}

void WriteShortcutInfo(const QString &path, const TShellLinkInfo &info)
{
    // Loading the file first keeps every key this function does not write. An unreadable file, or
    // one without the group, throws before anything changes.
    DesktopEntry entry = DesktopEntry::load(path);
    auto setOrRemove = [&](const QString &key, const QString &value, bool isDefault) {
        // A value at its default removes its key rather than writing it, so the entry holds only
        // what differs.
        if (isDefault)
            entry.remove(key);
        else
            entry.set(key, value);
    };
    QString exec = QuoteExecArgument(info.PathName);
    if (!info.Arguments.trimmed().isEmpty())
        exec += u' ' + info.Arguments.trimmed();
    entry.set(QStringLiteral("Exec"), exec);
    // A TryExec naming the old target would make the desktop skip the entry
    // once that copy is gone: it follows the target when the entry has one.
    if (entry.has(QStringLiteral("TryExec")))
        entry.set(QStringLiteral("TryExec"), info.PathName);
    setOrRemove(QStringLiteral("Comment"), info.Description, info.Description.isEmpty());
    setOrRemove(QStringLiteral("Path"), info.WorkingDirectory, info.WorkingDirectory.isEmpty());
    setOrRemove(QStringLiteral("Icon"), info.IconLocation, info.IconLocation.isEmpty());
    setOrRemove(KeyIconIndex, QString::number(info.IconIndex), info.IconIndex == 0);
    // The default ShowCmd is whatever a default-constructed TShellLinkInfo holds.
    setOrRemove(KeyShowCmd, QString::number(info.ShowCmd), info.ShowCmd == TShellLinkInfo().ShowCmd);
    setOrRemove(KeyHotKey, QString::number(info.HotKey), info.HotKey == 0);
    entry.save(path);
}

QString QuoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // Quotes are needed for an empty argument, which would otherwise vanish, and for any reserved
    // character.
    bool needsQuotes = argument.isEmpty();
    QString out;
    out.reserve(argument.size() + 2);
    for (const QChar c : argument) {
        if (reserved.contains(c))
            needsQuotes = true;
        if (c == u'%')
            out += u'%'; // a lone % would start a field code
        out += c;
    }
    // Examples: 50% gives 50%% unquoted, /opt/z p/zorv gives "/opt/z p/zorv", and a\b gives
    // "a\\b". splitExec turns each back into the original argument.
    if (!needsQuotes)
        return out;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : out) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

bool SplitExecLine(const QString &line, QStringList *arguments)
{
    // This is splitExec without reporting where the first argument ends; it returns false on an
    // unclosed quote.
    return splitExec(line, arguments, nullptr);
}

} // namespace zorv
