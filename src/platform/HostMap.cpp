#include "platform/HostMap.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QtDebug>

#include <mutex>

namespace rw {

namespace {

HostMap& storage()
{
    static HostMap map;
    return map;
}

std::once_flag& loadedFlag()
{
    static std::once_flag flag;
    return flag;
}

// Requests on worker threads read the map while a test may set another one.
QMutex& storageMutex()
{
    static QMutex mutex;
    return mutex;
}

// The program and the link library each carry a copy of the map; only the first copy of a process to read
// it reports it. The mark holds the process id, so a child started with this environment reports its own.
bool firstReportInProcess()
{
    static const char* const kReportedMark = "REELWRIGHT_HOST_MAP_REPORTED";
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    if (qgetenv(kReportedMark) == self)
        return false;
    qputenv(kReportedMark, self);
    return true;
}

void loadFromEnvironment()
{
    const QString spec = qEnvironmentVariable("REELWRIGHT_HOST_MAP").trimmed();
    if (spec.isEmpty())
        return;
    const bool report = firstReportInProcess();
    HostMap map = HostMap::parse(spec, report);
    const QMutexLocker lock(&storageMutex());
    storage() = std::move(map);
    if (report)
        qInfo().noquote() << "Host map active:" << spec;
}

} // namespace

HostMap HostMap::instance()
{
    std::call_once(loadedFlag(), loadFromEnvironment);
    const QMutexLocker lock(&storageMutex());
    return storage();
}

void HostMap::setForTesting(const QString& spec)
{
    std::call_once(loadedFlag(), [] {});
    HostMap map = parse(spec);
    const QMutexLocker lock(&storageMutex());
    storage() = std::move(map);
}

HostMap HostMap::parse(const QString& spec, bool reportIgnored)
{
    HostMap map;
    const QStringList entries = spec.split(u',', Qt::SkipEmptyParts);
    for (const QString& rawEntry : entries) {
        const QString entry = rawEntry.trimmed();
        const qsizetype equals = entry.indexOf(u'=');
        const QString host = entry.left(equals).trimmed().toLower();
        const QString target = equals < 0 ? QString() : entry.mid(equals + 1).trimmed();
        // The port follows the last colon, so a bracketed IPv6 address keeps its own colons.
        const qsizetype colon = target.lastIndexOf(u':');
        QString address = colon < 0 ? QString() : target.left(colon);
        bool portOk = false;
        const int port = colon < 0 ? 0 : target.mid(colon + 1).toInt(&portOk);
        if (address.startsWith(u'[') && address.endsWith(u']'))
            address = address.mid(1, address.size() - 2);
        if (host.isEmpty() || address.isEmpty() || !portOk || port <= 0 || port > 65535) {
            if (reportIgnored)
                qWarning().noquote() << "Host map entry ignored:" << entry;
            continue;
        }
        map.m_targets.insert(host, { address, port });
    }
    return map;
}

std::optional<QUrl> HostMap::redirect(const QUrl& url) const
{
    if (m_targets.isEmpty() || !url.isValid())
        return std::nullopt;
    const auto found = m_targets.constFind(url.host().toLower());
    if (found == m_targets.constEnd())
        return std::nullopt;
    QUrl target = url;
    target.setScheme(QStringLiteral("http"));
    target.setUserInfo(QString());
    target.setHost(found->first);
    target.setPort(found->second);
    target.setFragment(QString());
    return target;
}

QByteArray HostMap::hostHeader(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    const int port = url.port(defaultPort);
    if (port != defaultPort)
        host += u':' + QString::number(port);
    return host.toLatin1();
}

} // namespace rw
