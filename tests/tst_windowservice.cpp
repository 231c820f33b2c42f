// The window-system service against a real X desktop: openbox and an xterm
// titled "DOS aplikacia" (tests/desktop/start-desktop.sh). The same binary
// also runs headless, where only the platform check applies.
#include "ui/platform/windowservice.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

using zorv::ForeignWindow;
using zorv::WindowService;

namespace {

constexpr quint32 NormalState = 1;
constexpr quint32 IconicState = 3;

template <typename T> using XcbPtr = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> XcbPtr<T> adopt(T *p)
{
    return XcbPtr<T>(p, &std::free);
}

bool onDesktop()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Reads the window manager's view of windows through a connection of the
// test's own, independent of the service under test.
class XProbe {
public:
    XProbe() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~XProbe() { xcb_disconnect(m_connection); }
    XProbe(const XProbe &) = delete;
    XProbe &operator=(const XProbe &) = delete;

    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char *name)
    {
        auto reply =
            adopt(xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QList<quint32> property(ForeignWindow window, const char *name)
    {
        QList<quint32> values;
        auto reply = adopt(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, xcb_window_t(window), atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr));
        if (!reply || reply->format != 32)
            return values;
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            values << data[i];
        return values;
    }

    ForeignWindow active() { return property(m_root, "_NET_ACTIVE_WINDOW").value(0); }
    // WM_STATE's first field: 1 normal, 3 iconic, 0 when the window has none.
    quint32 wmState(ForeignWindow window) { return property(window, "WM_STATE").value(0); }
    bool hidden(ForeignWindow window)
    {
        return property(window, "_NET_WM_STATE").contains(atom("_NET_WM_STATE_HIDDEN"));
    }
    bool iconified(ForeignWindow window) { return wmState(window) == IconicState && hidden(window); }
    bool shownNormally(ForeignWindow window) { return wmState(window) == NormalState && !hidden(window); }

    bool exists(ForeignWindow window)
    {
        auto reply = adopt(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, xcb_window_t(window)), nullptr));
        return reply != nullptr;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

// Makes a window the active one as a pager would, through xdotool, so that
// the set-up does not rest on the code under test.
bool activate(ForeignWindow window)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                         QString::number(window)}) == 0;
}

ForeignWindow findWindow(const QString &title)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
    if (!xdotool.waitForFinished(10000)) {
        xdotool.kill();
        xdotool.waitForFinished();
        return 0;
    }
    return xdotool.readAllStandardOutput().split('\n').value(0).trimmed().toULongLong();
}

} // namespace

class TestWindowService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void createMatchesPlatform();
    void activeWindowNamesTheDosWindow();
    void ownWindowIsNeverActiveWindow_data();
    void ownWindowIsNeverActiveWindow();
    void minimizeThenRestoreFromBehindAnotherWindow();
    void ownWindowIsNeverMinimized();
    void closedWindowIsHarmless();

private:
    ForeignWindow m_dos = 0;
    std::unique_ptr<XProbe> m_x;
    std::unique_ptr<WindowService> m_service;
};

void TestWindowService::init()
{
    // A request about a vanished window must not surface as an X error in
    // Qt's event loop.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("XCB error")));
    m_service = WindowService::create();
    if (onDesktop()) {
        m_x = std::make_unique<XProbe>();
        m_dos = qEnvironmentVariable("ZORV_DOS_WINDOW").toULongLong();
    }
}

void TestWindowService::cleanup()
{
    // Leave the xterm as the next test expects to find it: shown.
    if (m_x && m_dos && !m_x->shownNormally(m_dos))
        activate(m_dos);
    m_service.reset();
    m_x.reset();
}

// QSKIP and QVERIFY leave the function they stand in: this one is a macro so
// that they leave the test.
#define REQUIRE_DESKTOP()                                                                                              \
    do {                                                                                                               \
        if (!onDesktop())                                                                                              \
            QSKIP("needs the X desktop of the tests");                                                                 \
        QVERIFY2(m_dos != 0, "ZORV_DOS_WINDOW names no window");                                                       \
        QVERIFY2(m_x->exists(m_dos), "the xterm of the desktop is gone");                                              \
    } while (false)

void TestWindowService::createMatchesPlatform()
{
    const bool isNull = dynamic_cast<zorv::NullWindowService *>(m_service.get()) != nullptr;
    if (onDesktop()) {
        QVERIFY(!isNull);
    } else {
        QVERIFY(isNull);
        QCOMPARE(m_service->activeWindow(), ForeignWindow(0));
    }
}

void TestWindowService::activeWindowNamesTheDosWindow()
{
    REQUIRE_DESKTOP();
    QVERIFY(activate(m_dos));
    QCOMPARE(m_service->activeWindow(), m_dos);
}

void TestWindowService::ownWindowIsNeverActiveWindow_data()
{
    QTest::addColumn<bool>("madeByQt");
    QTest::newRow("window of this program") << true;
    // A window that Qt does not know, e.g. one left by a tray icon.
    QTest::newRow("other window of this process") << false;
}

void TestWindowService::ownWindowIsNeverActiveWindow()
{
    QFETCH(bool, madeByQt);
    REQUIRE_DESKTOP();

    QRasterWindow qtWindow;
    ForeignWindow own = 0;
    if (madeByQt) {
        qtWindow.setTitle(QStringLiteral("ZorvPrinter test"));
        qtWindow.resize(200, 100);
        qtWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&qtWindow));
        own = qtWindow.winId();
    } else {
        xcb_connection_t *c = m_x->connection();
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_x->root(), 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const quint32 pid = quint32(::getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, window);
        xcb_flush(c);
        own = window;
        QTRY_COMPARE(m_x->wmState(own), NormalState);
    }

    QVERIFY(activate(own));
    QCOMPARE(m_x->active(), own);
    QCOMPARE(m_service->activeWindow(), ForeignWindow(0));
}

void TestWindowService::minimizeThenRestoreFromBehindAnotherWindow()
{
    REQUIRE_DESKTOP();
    QVERIFY(activate(m_dos));

    m_service->minimize(m_dos);
    QTRY_VERIFY(m_x->iconified(m_dos));

    // Meanwhile another window is in front, as the program's own was when
    // the report was shown; the service must still bring the xterm back.
    QRasterWindow other;
    other.setTitle(QStringLiteral("Other window"));
    other.resize(300, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(activate(other.winId()));

    m_service->restoreAndActivate(m_dos);
    QTRY_VERIFY(m_x->shownNormally(m_dos));
    QTRY_COMPARE(m_x->active(), m_dos);
    QCOMPARE(m_service->activeWindow(), m_dos);
}

void TestWindowService::ownWindowIsNeverMinimized()
{
    REQUIRE_DESKTOP();
    QRasterWindow own;
    own.setTitle(QStringLiteral("ZorvPrinter test"));
    own.resize(200, 100);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    QVERIFY(activate(own.winId()));

    m_service->minimize(own.winId());
    // The window manager handles requests in order: once the xterm's
    // iconify, sent afterwards, has taken effect, an iconify of our own
    // window would have too.
    m_service->minimize(m_dos);
    QTRY_VERIFY(m_x->iconified(m_dos));
    QVERIFY(m_x->shownNormally(own.winId()));
    QVERIFY(own.isVisible());
    QCOMPARE(own.windowState(), Qt::WindowNoState);
}

void TestWindowService::closedWindowIsHarmless()
{
    REQUIRE_DESKTOP();
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-T"), QStringLiteral("Closed window"), QStringLiteral("-e"),
                                          QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(xterm.waitForStarted());
    const ForeignWindow closed = findWindow(QStringLiteral("Closed window"));
    QVERIFY(closed != 0);
    QVERIFY(activate(closed));
    QCOMPARE(m_service->activeWindow(), closed);
    xterm.kill();
    QVERIFY(xterm.waitForFinished());
    QTRY_VERIFY(!m_x->exists(closed));

    QVERIFY(activate(m_dos));
    m_service->minimize(closed);
    m_service->restoreAndActivate(closed);
    QCOMPARE(m_x->active(), m_dos);

    // The service still works after the failed requests.
    m_service->minimize(m_dos);
    QTRY_VERIFY(m_x->iconified(m_dos));
    m_service->restoreAndActivate(m_dos);
    QTRY_COMPARE(m_x->active(), m_dos);
}

QTEST_MAIN(TestWindowService)
#include "tst_windowservice.moc"
