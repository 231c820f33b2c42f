#include "ui/platform/windowservice.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

Q_LOGGING_CATEGORY(lcWindowService, "zorv.platform.window", QtWarningMsg)

namespace zorv {

namespace {

// xcb hands out replies and errors from malloc; they go back with free().
template <typename T> using XcbPtr = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> XcbPtr<T> adopt(T *p)
{
    return XcbPtr<T>(p, &std::free);
}

// ICCCM window states (WM_STATE, WM_CHANGE_STATE).
constexpr quint32 IconicState = 3;
// _NET_ACTIVE_WINDOW source indication of a pager: window managers grant it
// without their focus-stealing prevention, as the user asked for it there.
constexpr quint32 SourcePager = 2;

// Works with an EWMH window manager over Qt's own connection to the X server.
// Every request that names another program's window is a checked one: that
// window may have closed since we remembered it, and the BadWindow error must
// come back to us instead of reaching Qt's event loop as a warning.
class X11WindowService final : public WindowService {
public:
    explicit X11WindowService(xcb_connection_t *connection) : m_connection(connection)
    {
        if (const xcb_setup_t *setup = xcb_get_setup(m_connection)) {
            // Qt opens its connection on the default screen of DISPLAY.
            m_root = xcb_setup_roots_iterator(setup).data->root;
        }
        m_netActiveWindow = atom("_NET_ACTIVE_WINDOW");
        m_wmChangeState = atom("WM_CHANGE_STATE");
        m_netWmPid = atom("_NET_WM_PID");
    }

    ForeignWindow activeWindow() override
    {
        const ForeignWindow window = readWindowProperty(m_root, m_netActiveWindow);
        if (window == 0 || isOwnWindow(window) || !exists(window))
            return 0;
        return window;
    }

    void minimize(ForeignWindow window) override
    {
        if (!isForeign(window))
            return;
        qCDebug(lcWindowService) << "iconify" << Qt::hex << window;
        sendToRoot(window, m_wmChangeState, {IconicState, 0, 0, 0, 0});
    }

    void restoreAndActivate(ForeignWindow window) override
    {
        if (!isForeign(window))
            return;
        qCDebug(lcWindowService) << "activate" << Qt::hex << window;
        // Openbox (like other EWMH managers) de-iconifies a window that it
        // is asked to activate: one message does both.
        const ForeignWindow current = readWindowProperty(m_root, m_netActiveWindow);
        sendToRoot(window, m_netActiveWindow, {SourcePager, XCB_CURRENT_TIME, static_cast<quint32>(current), 0, 0});
    }

private:
    xcb_atom_t atom(const char *name)
    {
        auto reply =
            adopt(xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // One 32-bit value of a property, or 0 when the window or the property
    // is gone (a stale handle reads as "no window").
    quint32 readCardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        if (window == 0 || property == XCB_ATOM_NONE)
            return 0;
        xcb_generic_error_t *error = nullptr;
        auto reply = adopt(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1), &error));
        std::free(error);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return 0;
        return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    }

    ForeignWindow readWindowProperty(xcb_window_t window, xcb_atom_t property)
    {
        return readCardinal(window, property, XCB_ATOM_WINDOW);
    }

    bool exists(ForeignWindow window)
    {
        xcb_generic_error_t *error = nullptr;
        auto reply = adopt(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, static_cast<xcb_window_t>(window)), &error));
        std::free(error);
        return reply != nullptr;
    }

    // The program must never minimise or re-activate itself: a window is ours
    // when Qt made it in this process, or when it says it belongs to our
    // process (Qt sets _NET_WM_PID on its windows, also on those that have
    // no QWindow any more, such as a tray icon's).
    bool isOwnWindow(ForeignWindow window)
    {
        for (QWindow *own : QGuiApplication::allWindows()) {
            // winId() would create a native window for one that has none.
            if (own->handle() && own->winId() == window)
                return true;
        }
        const quint32 pid = readCardinal(static_cast<xcb_window_t>(window), m_netWmPid, XCB_ATOM_CARDINAL);
        return pid != 0 && pid == static_cast<quint32>(::getpid());
    }

    bool isForeign(ForeignWindow window)
    {
        return window != 0 && window <= 0xffffffffu && !isOwnWindow(window) && exists(window);
    }

    void sendToRoot(ForeignWindow window, xcb_atom_t type, const std::array<quint32, 5> &data)
    {
        if (m_root == 0 || type == XCB_ATOM_NONE)
            return;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(window);
        event.type = type;
        for (size_t i = 0; i < data.size(); ++i)
            event.data.data32[i] = data[i];
        const auto cookie = xcb_send_event_checked(
            m_connection, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
        if (auto error = adopt(xcb_request_check(m_connection, cookie)))
            qCDebug(lcWindowService) << "message to the window manager refused, X error" << error->error_code;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netActiveWindow = XCB_ATOM_NONE;
    xcb_atom_t m_wmChangeState = XCB_ATOM_NONE;
    xcb_atom_t m_netWmPid = XCB_ATOM_NONE;
};

} // namespace

std::unique_ptr<WindowService> WindowService::create()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t *connection = x11->connection())
                return std::make_unique<X11WindowService>(connection);
        }
    }
    return std::make_unique<NullWindowService>();
}

} // namespace zorv
