// The entry point the program looks up when it opens this module (window/AdvancedModeModule).
#include "capture/AdvancedModeViewController.h"
#include "window/AdvancedModeModule.h"

#include <QtGlobal>

#include <type_traits>

extern "C" Q_DECL_EXPORT rw::AdvancedModeView* reelwright_create_advanced_mode_view(const rw::AdvancedModeHost& host)
{
    return new rw::AdvancedModeViewController(host);
}

static_assert(std::is_same_v<decltype(&reelwright_create_advanced_mode_view), rw::AdvancedModeViewFactory>);
