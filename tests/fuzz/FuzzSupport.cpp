#include "FuzzTarget.h"

#include <QCoreApplication>

namespace rw::fuzz {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "reelwright-fuzz";
    static char* argv[] = { name, nullptr };
    new QCoreApplication(argc, argv);
}

} // namespace rw::fuzz
