#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rw {

// Work the window's first paint would otherwise wait for, done on workers while the application starts:
// reading the preferences file, the texts and the font configuration at once, and listing the fonts once the
// application object exists (Qt's font list needs its platform). Whoever needs these first finds them ready, or
// waits for them as it would have anyway: the font database, the texts and the preferences store lock themselves.
class StartUpWarming
{
public:
    StartUpWarming();
    ~StartUpWarming(); // waits for the workers

    StartUpWarming(const StartUpWarming&) = delete;
    StartUpWarming& operator=(const StartUpWarming&) = delete;

    // The application object exists: the fonts may be listed. Without this call the worker stops after the
    // configuration.
    void applicationCreated();
    // Returns once the workers are done.
    void wait();

private:
    bool waitForApplication(); // false when waited for before the application existed
    static bool claimMainThread();
    static void warmPreferences();
    void warmFonts();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_applicationCreated = false;
    bool m_waiting = false;
    // First of all, before any worker starts: Qt takes the first thread that uses it for its main thread.
    bool m_mainThreadClaimed = claimMainThread();
    std::thread m_preferences;
    std::thread m_fonts;
};

} // namespace rw
