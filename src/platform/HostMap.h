#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

namespace rw {

// Test redirection: REELWRIGHT_HOST_MAP="www.example.com=127.0.0.1:18080,other.example=127.0.0.1:18081"
// sends requests for those hosts to a local address over plain HTTP, while the Host header and every
// address the rest of the system sees stay the original. Off unless the variable is set.
class HostMap
{
public:
    // Read once from the environment; logged once when set. A copy (its table is shared, not copied), so a map
    // set for a test meanwhile never changes under a request that is reading it.
    static HostMap instance();
    static void setForTesting(const QString& spec);

    static HostMap parse(const QString& spec, bool reportIgnored = true);
    bool isEmpty() const { return m_targets.isEmpty(); }

    // The address to connect to for url, or nothing when its host is not mapped.
    std::optional<QUrl> redirect(const QUrl& url) const;
    // "host" or "host:port" as the original address names it, for the Host header.
    static QByteArray hostHeader(const QUrl& url);

private:
    QHash<QString, std::pair<QString, int>> m_targets; // lower-case host -> (address, port)
};

} // namespace rw
