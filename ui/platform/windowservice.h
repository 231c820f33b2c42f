#pragma once

#include <QtGlobal>
#include <memory>

namespace zorv {

// Another program's top-level window, as the window system names it; 0 is none.
using ForeignWindow = quint64;

// What the queue watcher needs of the window system to deal with the DOS
// application's window: remember the window in front when a report arrives,
// minimise it, and later restore and activate it. Where the window system
// offers none of this (Wayland without XWayland, offscreen, tests) every
// operation is a no-op and nothing fails.
class WindowService {
public:
    virtual ~WindowService() = default;

    // The window that has the input focus now, or 0.
    virtual ForeignWindow activeWindow() = 0;
    virtual void minimize(ForeignWindow window) = 0;
    // Restores the window from the minimised state and gives it the focus.
    virtual void restoreAndActivate(ForeignWindow window) = 0;

    // The service for the platform the application runs on; a no-op one
    // where the window system offers nothing.
    static std::unique_ptr<WindowService> create();
};

// The service that does nothing.
class NullWindowService final : public WindowService {
public:
    ForeignWindow activeWindow() override { return 0; }
    void minimize(ForeignWindow) override {}
    void restoreAndActivate(ForeignWindow) override {}
};

} // namespace zorv
