#include "app/StartUpWarming.h"

#include "controls/ControlImages.h"
#include "model/Localizer.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QThread>

#include <fontconfig/fontconfig.h>

namespace rw {

StartUpWarming::StartUpWarming()
    : m_preferences([this] { warmPreferences(m_mainThread); })
    , m_fonts([this] { warmFonts(); })
{
}

StartUpWarming::~StartUpWarming()
{
    wait();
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

void StartUpWarming::useMatchedApplicationFontFamily()
{
    QFont font = QApplication::font();
    const QString requested = font.family();
    if (requested.isEmpty())
        return;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return;
    const QByteArray name = requested.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    QString matched;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
            matched = QString::fromUtf8(reinterpret_cast<const char*>(family));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    // A family that exists is left to the desktop's settings.
    if (matched.isEmpty() || matched.compare(requested, Qt::CaseInsensitive) == 0)
        return;
    font.setFamilies({ matched });
    QApplication::setFont(font);
}

bool StartUpWarming::waitForApplication()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_applicationCreated || m_waiting; });
    return m_applicationCreated;
}

QThread* StartUpWarming::claimMainThread()
{
    // The workers use Qt objects (files, strings in the preferences store) before the application object exists;
    // asking for this thread's Qt record first makes this thread, not a worker, Qt's main thread.
    return QThread::currentThread();
}

void StartUpWarming::warmPreferences(QThread* windowThread)
{
    UserDefaults::standard();
    // The window's texts: the first lookup reads every table of the user's language.
    Localizer::localizedStringForKey(QStringLiteral("btnTitleAgree"));
    // The toolbar's and the start view's icons, among the rest.
    ControlImages::parseAll(windowThread);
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
    // Listing the fonts: the list is kept for every thread. (Loaded fonts are kept per thread, so loading one
    // here would only make the window's thread wait for it.)
    QFontDatabase::families();
}

} // namespace rw
