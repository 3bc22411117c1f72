#include "extraction/LinkResolver.h"

#include <QMutex>
#include <QMutexLocker>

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

} // namespace

std::unique_ptr<LinkResolver> makeLinkResolver()
{
    LinkResolverFactory factory;
    {
        QMutexLocker locker(&factoryMutex());
        factory = factorySlot();
    }
    if (factory) {
        if (std::unique_ptr<LinkResolver> resolver = factory())
            return resolver;
    }
    return std::make_unique<FetchcoreLinkResolver>();
}

void setLinkResolverFactory(LinkResolverFactory factory)
{
    QMutexLocker locker(&factoryMutex());
    factorySlot() = std::move(factory);
}

} // namespace rw
