#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace zorv {

// The notification-area icon with its menu "TrayMenu": where the program
// waits. Its tooltip names the queue and how many reports wait there, or what
// keeps the program from the queue; then the icon turns to a warning and
// says so once in a notification. The menu's entries are the window's
// actions, put in by the window.
class TrayIcon final : public QObject {
    Q_OBJECT

public:
    // style: the widget whose style gives the warning icon.
    TrayIcon(const QIcon &programIcon, QWidget *style);
    ~TrayIcon() override;

    QSystemTrayIcon *icon() const { return m_tray; }
    QMenu *menu() const { return m_menu; }
    void show();

    // The queue and the number of reports waiting in it.
    void setQueue(const QString &queuePath, int waiting);
    // What is wrong with the queue folder (empty: nothing).
    void setQueueProblem(const QString &problem);

signals:
    // A notification has been shown.
    void messageShown(const QString &text);

private:
    void updateToolTip();

    QIcon m_programIcon;
    QWidget *m_style;
    QMenu *m_menu;
    QSystemTrayIcon *m_tray;
    QString m_queuePath;
    int m_waiting = 0;
    QString m_problem;
};

} // namespace zorv
