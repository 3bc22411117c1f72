/*
 * Stores the installed services in one pointer; instance() gives null until install() sets it.
 */
#include "model/ApplicationServices.h"

namespace rw {

namespace {
ApplicationServices* g_services = nullptr;
}

ApplicationServices* ApplicationServices::instance()
{
    return g_services;
}

void ApplicationServices::install(ApplicationServices* services)
{
    g_services = services;
}

} // namespace rw
