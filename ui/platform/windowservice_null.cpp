/*
 * Makes the window service the no-op one on every platform, so that remembering, minimising and
 * restoring windows does nothing.
 */
#include "ui/platform/windowservice.h"

namespace zorv {

std::unique_ptr<WindowService> WindowService::create()
{
    return std::make_unique<NullWindowService>();
}

} // namespace zorv
