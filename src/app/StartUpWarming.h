#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class QThread;

namespace rw {

// Work the window's first paint would otherwise wait for, done on workers while the application starts:
// reading the preferences file, the texts, the window's images and the font configuration at once, and listing
// the fonts once the application object exists (Qt's font list needs its platform). Whoever needs these first
// finds them ready, or waits for them as it would have anyway: the font database, the texts, the images and the
// preferences store lock themselves.
// Only the font configuration must be read by the worker before anyone else asks for fonts: see
// waitForFontConfiguration.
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
    // Returns once the font configuration is read; the fonts may still be being listed. Call it before anything on
    // this thread uses a font: two threads that start reading the configuration at once would each read all of it.
    void waitForFontConfiguration();

    // When the application font names a family no font carries (the generic desktop's "Sans Serif"), names the
    // family fontconfig picks for it instead. Qt would otherwise sort every installed font against the name at the
    // first text it lays out before it settles on that same family. Call after waitForFontConfiguration.
    static void useMatchedApplicationFontFamily();

private:
    bool waitForApplication(); // false when waited for before the application existed
    static QThread* claimMainThread();
    static void warmPreferences(QThread* windowThread);
    void warmFonts();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_applicationCreated = false;
    bool m_waiting = false;
    bool m_fontConfigurationRead = false;
    // First of all, before any worker starts: Qt takes the first thread that uses it for its main thread.
    QThread* const m_mainThread = claimMainThread();
    std::thread m_preferences;
    std::thread m_fonts;
};

} // namespace rw
