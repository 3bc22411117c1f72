#include "window/AdvancedModeModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace rw {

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
