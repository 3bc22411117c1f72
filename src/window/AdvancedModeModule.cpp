#include "window/AdvancedModeModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QtDebug>

#include <cstdio>

#include <dlfcn.h>

namespace rw {

namespace {

// Qt WebEngine draws through an OpenGL context that every other context shares. Qt makes that context while the
// application object is built when Qt::AA_ShareOpenGLContexts is set by then, which loads the whole OpenGL driver
// (tens of milliseconds on X11) into every launch. Made here instead, just before the web view's module is opened,
// as Qt would have made it; WebEngine then finds it as if it had been there from the start.
void provideSharedOpenGLContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    using SetGlobalShareContext = void (*)(QOpenGLContext*);
    // Exported by Qt GUI for Qt's own modules, without a public header.
    const auto setGlobalShareContext = reinterpret_cast<SetGlobalShareContext>(
        ::dlsym(RTLD_DEFAULT, "_Z30qt_gl_set_global_share_contextP14QOpenGLContext"));
    if (!setGlobalShareContext) {
        qWarning("The web view draws without a shared OpenGL context: this Qt does not offer to set one");
        return;
    }
    // Qt warns that the attribute comes after the application object; that is the point here, so only that
    // warning is held back.
    static QtMessageHandler passOn = nullptr;
    passOn = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg && message.contains(QLatin1String("AA_ShareOpenGLContexts")))
            return;
        if (passOn)
            passOn(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(passOn);
    // Kept until the process ends, like the one Qt would have made: the web engine cannot be unloaded either.
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    setGlobalShareContext(context);
}

} // namespace

AdvancedModeModule::AdvancedModeModule(const QString& folder)
    : m_path(QDir(folder).filePath(fileName()))
{
}

AdvancedModeModule::~AdvancedModeModule() = default;

AdvancedModeModule& AdvancedModeModule::besideProgram()
{
    static AdvancedModeModule module(QCoreApplication::applicationDirPath());
    return module;
}

QString AdvancedModeModule::fileName()
{
    return QStringLiteral("libreelwright_capture.so");
}

AdvancedModeViewFactory AdvancedModeModule::factory()
{
    if (m_factory)
        return m_factory;
    // QLibrary would also try other names and suffixes; only this file is ours.
    if (!QFileInfo(m_path).isFile()) {
        m_error = QStringLiteral("%1 was not found").arg(m_path);
        return nullptr;
    }
    provideSharedOpenGLContext();
    auto library = std::make_unique<QLibrary>(m_path);
    // Every symbol is bound now, so a module built against another program fails here and not in the middle of
    // a page. Qt WebEngine cannot be unloaded once it has started.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    if (!library->load()) {
        m_error = library->errorString();
        return nullptr;
    }
    const auto found = reinterpret_cast<AdvancedModeViewFactory>(library->resolve(kAdvancedModeViewFactoryName));
    if (!found) {
        m_error = QStringLiteral("%1 has no %2").arg(m_path, QLatin1String(kAdvancedModeViewFactoryName));
        return nullptr;
    }
    m_library = std::move(library);
    m_factory = found;
    m_error.clear();
    return m_factory;
}

AdvancedModeView* AdvancedModeModule::createView(const AdvancedModeHost& host)
{
    if (const AdvancedModeViewFactory create = factory())
        return create(host);
    qWarning().noquote() << QStringLiteral("Can't open the web view module: %1").arg(m_error);
    return nullptr;
}

} // namespace rw
