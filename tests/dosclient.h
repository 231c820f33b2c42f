#pragma once
// A real DOS client for the tests: DOSBox run headless, its C: drive the
// queue folder, its D: drive a folder with our small DOS program SLOWWRIT.COM
// (tests/dos/slowwrit.asm) and the bytes of the reports it writes. DOS writes
// each report in pieces with pauses and closes it only at the end, as a DOS
// application does while it reads its data; DOSBox keeps those bytes in its
// own buffer until DOS closes the file (or 4 KiB fill up).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zorv::test {

inline QString dosWriterPath()
{
    return QString::fromLocal8Bit(ZORV_TEST_DOS_WRITER);
}

inline bool haveDosBox()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dosbox")).isEmpty() &&
           QFileInfo::exists(dosWriterPath());
}

// One report that the DOS program writes: its bytes, its DOS name in the
// queue (C:\NAME.TXT), in how many pieces and with what pause between them.
struct DosReport {
    QByteArray bytes;
    QString dosName;
    int pieces = 6;
    int pauseTicks = 9; // BIOS ticks, 18.2 a second
    int waitTicks = 0;  // before the report is created
};

class DosClient {
public:
    // Starts DOSBox writing the reports one after another into queueFolder.
    bool start(const QString &queueFolder, const QList<DosReport> &reports, QString *error)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QDir dir(m_dir->path());
        for (const char *sub : {"d", "home"})
            dir.mkpath(QString::fromLatin1(sub));
        const QDir d(dir.filePath(QStringLiteral("d")));
        if (!QFile::copy(dosWriterPath(), d.filePath(QStringLiteral("SLOWWRIT.COM")))) {
            *error = QStringLiteral("no DOS program at %1").arg(dosWriterPath());
            return false;
        }
        // The batch file writes a marker: DOSBox ends with 0 even when it
        // could not start, so the marker is what tells that DOS ran.
        QByteArray batch = "@echo off\r\n";
        for (int i = 0; i < reports.size(); ++i) {
            const DosReport &r = reports.at(i);
            const QByteArray source = "R" + QByteArray::number(i) + ".DAT";
            QFile data(d.filePath(QString::fromLatin1(source)));
            if (!data.open(QIODevice::WriteOnly) || data.write(r.bytes) != r.bytes.size()) {
                *error = QStringLiteral("cannot write %1").arg(data.fileName());
                return false;
            }
            batch += "D:\\SLOWWRIT.COM D:\\" + source + " C:\\" + r.dosName.toLatin1() + ' ' +
                     QByteArray::number(r.pieces) + ' ' + QByteArray::number(r.pauseTicks) + ' ' +
                     QByteArray::number(r.waitTicks) + "\r\n";
            batch += "if errorlevel 1 goto fail\r\n";
        }
        // The exit code of SLOWWRIT.COM: 1 command line, 2 source, 3 target.
        batch += "echo ok> D:\\DONE.TXT\r\ngoto end\r\n:fail\r\n"
                 "if errorlevel 3 goto target\r\nif errorlevel 2 goto source\r\necho args> D:\\DONE.TXT\r\n"
                 "goto end\r\n:target\r\necho target> D:\\DONE.TXT\r\ngoto end\r\n"
                 ":source\r\necho source> D:\\DONE.TXT\r\n:end\r\n";
        QFile bat(d.filePath(QStringLiteral("RUN.BAT")));
        if (!bat.open(QIODevice::WriteOnly) || bat.write(batch) != batch.size()) {
            *error = QStringLiteral("cannot write the batch file");
            return false;
        }
        bat.close();
        const QByteArray conf = "[sdl]\noutput=surface\nautolock=false\nwaitonerror=false\n"
                                "[dos]\nkeyboardlayout=none\n[cpu]\ncycles=fixed 10000\n"
                                "[mixer]\nnosound=true\n[midi]\nmpu401=none\nmididevice=none\n"
                                "[sblaster]\nsbtype=none\noplmode=none\n[gus]\ngus=false\n"
                                "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
                                "[joystick]\njoysticktype=none\n"
                                "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
                                "[autoexec]\nmount c \"" +
                                QFile::encodeName(queueFolder) + "\"\nmount d \"" + QFile::encodeName(d.path()) +
                                "\"\ncall D:\\RUN.BAT\nexit\n";
        QFile confFile(dir.filePath(QStringLiteral("dosbox.conf")));
        if (!confFile.open(QIODevice::WriteOnly) || confFile.write(conf) != conf.size()) {
            *error = QStringLiteral("cannot write the DOSBox configuration");
            return false;
        }
        confFile.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY")); // no window: DOSBox hangs on a bare Xvfb
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("SDL_VIDEODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("dosbox"), {QStringLiteral("-conf"), confFile.fileName()});
        if (!m_process.waitForStarted(10000)) {
            *error = QStringLiteral("dosbox does not start: %1").arg(m_process.errorString());
            return false;
        }
        return true;
    }

    // Waits for DOS to finish; true when every report was written.
    bool finish(int timeoutMs, QString *log)
    {
        // Already over when the event loop saw it end: waitForFinished() then says false.
        const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
        if (!ended) {
            m_process.kill();
            m_process.waitForFinished();
        }
        *log = QString::fromLocal8Bit(m_process.readAll());
        QFile marker(QDir(m_dir->path()).filePath(QStringLiteral("d/DONE.TXT")));
        const QByteArray said = marker.open(QIODevice::ReadOnly) ? marker.readAll().trimmed() : QByteArray("nothing");
        if (said != "ok")
            *log += QStringLiteral("\nThe DOS program failed: %1").arg(QString::fromLatin1(said));
        return ended && said == "ok";
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }

    ~DosClient()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
};

// A report with our control codes as a DOS application writes it: code page
// 852, a bold title, a condensed line, pages ended by form feeds; each page
// names the report and its number, the last line closes it (what the jobs'
// checks look for).
inline QByteArray dosReport(int id, int pages)
{
    QByteArray text = "\x02" "Mesa\x9f" "n\xa0 zostava \xa6" "ltej k\x93" "ne" "\x02\r\n";
    const QByteArray tag = QByteArray::number(id).rightJustified(4, '0');
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            text += '\f';
        text += "ZOSTAVA " + tag + " strana " + QByteArray::number(p) + "/" + QByteArray::number(pages) + "\r\n";
        text += "\x05" "Polo\xa7ky v zhustenom p\xa1sme\x05\r\n";
        for (int line = 0; line < 20; ++line)
            text += "  Polo\xa7ka " + QByteArray::number(line + 1) + "  Mno\xa7stvo 12  Cena 3,50  Spolu 42,00\r\n";
    }
    text += "KONIEC " + tag + "\r\n";
    return text;
}

} // namespace zorv::test
