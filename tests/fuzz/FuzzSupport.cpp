/*
 * Gives fuzz targets a process-wide core application, made at most once, and drains the thread
 * pool and posted main-thread events after their work.
 */
#include "FuzzTarget.h"

#include <QCoreApplication>
#include <QThreadPool>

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

void finishBackgroundWork()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

} // namespace rw::fuzz
