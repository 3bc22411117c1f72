/*
 * Keeps one process-wide resolver factory and one optional log path, both guarded by a single
 * mutex, and builds resolvers from them. makeLinkResolver copies the factory under the lock and
 * calls it outside the lock. It falls back to FetchcoreLinkResolver when the factory is empty or
 * returns null.
 */
#include "extraction/LinkResolver.h"

#include "platform/Paths.h"

#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace rw {

namespace {

QMutex& factoryMutex()
{
    static QMutex mutex;
    return mutex;
}

LinkResolverFactory& factorySlot()
{
    static LinkResolverFactory factory;
    return factory;
}

std::optional<QString>& logFileSlot()
{
    static std::optional<QString> path;
    return path;
}

} // namespace

std::unique_ptr<LinkResolver> makeLinkResolver()
{
    LinkResolverFactory factory;
    {
        QMutexLocker locker(&factoryMutex());
        factory = factorySlot();
    }
    // The copy is called unlocked, so a factory that itself calls setLinkResolverFactory or
    // linkResolverLogFile does not block on the non-recursive mutex.
    std::unique_ptr<LinkResolver> resolver = factory ? factory() : nullptr;
    if (!resolver)
        resolver = std::make_unique<FetchcoreLinkResolver>();
    // Signature and player failures are only ever explained in this log.
    resolver->setPathToLogFile(linkResolverLogFile());
    return resolver;
}

QString linkResolverLogFile()
{
    QMutexLocker locker(&factoryMutex());
    return logFileSlot().value_or(Paths::logFile());
}

void setLinkResolverLogFile(const QString& path)
{
    QMutexLocker locker(&factoryMutex());
    logFileSlot() = path;
}

void setLinkResolverFactory(LinkResolverFactory factory)
{
    QMutexLocker locker(&factoryMutex());
    factorySlot() = std::move(factory);
}

} // namespace rw
