/*
 * Keeps the tray icon, its tooltip and its warning state in step with the queue path, waiting
 * count and queue problem the window reports; each setter stores its value and rebuilds the
 * tooltip.
 */
#include "ui/trayicon.h"

#include <QDir>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

namespace zorv {

TrayIcon::TrayIcon(const QIcon &programIcon, QWidget *style)
    : QObject(style), m_programIcon(programIcon), m_style(style), m_menu(new QMenu(style)),
      m_tray(new QSystemTrayIcon(programIcon, this))
{
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    m_tray->setContextMenu(m_menu);
    // The first tooltip shows an empty queue path and zero waiting reports.
    updateToolTip();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::show()
{
    m_tray->show();
}

void TrayIcon::setQueue(const QString &queuePath, int waiting)
{
    m_queuePath = queuePath;
    m_waiting = waiting;
    updateToolTip();
}

void TrayIcon::setQueueProblem(const QString &problem)
{
    // The window waits hidden: the tray icon is where the user looks, and a
    // notification says it once when the queue goes out of reach.
    if (problem == m_problem)
        return;
    m_problem = problem;
    if (!problem.isEmpty()) {
        m_tray->setIcon(m_style->style()->standardIcon(QStyle::SP_MessageBoxWarning));
        // The notification and messageShown happen only while the icon is visible.
        if (m_tray->isVisible()) {
            m_tray->showMessage(QStringLiteral("ZorvPrinter"), problem, QSystemTrayIcon::Warning);
            emit messageShown(problem);
        }
    } else {
        m_tray->setIcon(m_programIcon);
    }
    updateToolTip();
}

void TrayIcon::updateToolTip()
{
    QString tip = QStringLiteral("ZorvPrinter\n");
    // A problem replaces both the queue line and the count in the tooltip.
    if (!m_problem.isEmpty())
        tip += m_problem;
    else
        tip += QStringLiteral("Fronta: %1\nČakajúce zostavy: %2")
                   .arg(QDir::toNativeSeparators(m_queuePath))
                   .arg(m_waiting);
    m_tray->setToolTip(tip);
}

} // namespace zorv
