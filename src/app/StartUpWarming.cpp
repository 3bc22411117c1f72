#include "app/StartUpWarming.h"

#include "model/Localizer.h"
#include "platform/UserDefaults.h"

#include <QFontDatabase>
#include <QThread>

#include <fontconfig/fontconfig.h>

namespace rw {

StartUpWarming::StartUpWarming()
    : m_fonts([this] { warmFonts(); })
{
}

StartUpWarming::~StartUpWarming()
{
    wait();
}

void StartUpWarming::readPreferences()
{
    if (!m_preferences.joinable())
        m_preferences = std::thread([] { warmPreferences(); });
}

void StartUpWarming::applicationCreated()
{
    {
        std::lock_guard lock(m_mutex);
        m_applicationCreated = true;
    }
    m_changed.notify_all();
}

void StartUpWarming::wait()
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting = true;
    }
    m_changed.notify_all();
    if (m_fonts.joinable())
        m_fonts.join();
    if (m_preferences.joinable())
        m_preferences.join();
}

void StartUpWarming::waitForFontConfiguration()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_fontConfigurationRead; });
}

bool StartUpWarming::waitForApplication()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_applicationCreated || m_waiting; });
    return m_applicationCreated;
}

bool StartUpWarming::claimMainThread()
{
    // The workers use Qt objects (files, strings in the preferences store) before the application object exists;
    // asking for this thread's Qt record first makes this thread, not a worker, Qt's main thread.
    return QThread::currentThread() != nullptr;
}

void StartUpWarming::warmPreferences()
{
    UserDefaults::standard();
    // The window's texts: the first lookup reads every table of the user's language.
    Localizer::localizedStringForKey(QStringLiteral("btnTitleAgree"));
}

void StartUpWarming::warmFonts()
{
    FcInit();
    {
        std::lock_guard lock(m_mutex);
        m_fontConfigurationRead = true;
    }
    m_changed.notify_all();
    if (!waitForApplication())
        return;
    // Listing the fonts: the list is kept for every thread. (The fonts themselves are kept per thread, so loading
    // one here would only make the window's thread wait for it.)
    QFontDatabase::families();
}

} // namespace rw
