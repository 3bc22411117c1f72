#include "model/PageIdentity.h"

#include <QUrl>

namespace rw {

QString pageIdentity(const QString& address)
{
    if (address.isEmpty())
        return QString();
    QString key = address;
    const qsizetype hash = key.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        key.truncate(hash);

    // The scheme and the host are case-insensitive; the rest of the address is not.
    const qsizetype schemeEnd = key.indexOf(QLatin1String("://"));
    qsizetype pathStart = 0;
    if (schemeEnd > 0) {
        const qsizetype authorityStart = schemeEnd + 3;
        qsizetype authorityEnd = key.size();
        for (qsizetype i = authorityStart; i < key.size(); ++i) {
            const QChar c = key.at(i);
            if (c == QLatin1Char('/') || c == QLatin1Char('?')) {
                authorityEnd = i;
                break;
            }
        }
        // User information before "@" keeps its case; only the host (and port) follow it.
        const qsizetype at = key.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
        const qsizetype hostStart = at >= authorityStart ? at + 1 : authorityStart;
        key = key.left(schemeEnd).toLower() + key.mid(schemeEnd, hostStart - schemeEnd)
            + key.mid(hostStart, authorityEnd - hostStart).toLower() + key.mid(authorityEnd);
        pathStart = authorityEnd;
    }

    // One trailing "/" of the path, before any query, makes no other page.
    const qsizetype query = key.indexOf(QLatin1Char('?'), pathStart);
    const qsizetype pathEnd = query < 0 ? key.size() : query;
    if (pathEnd > pathStart && key.at(pathEnd - 1) == QLatin1Char('/'))
        key.remove(pathEnd - 1, 1);
    return QUrl::fromPercentEncoding(key.toUtf8());
}

bool isSamePage(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
    return first == second || pageIdentity(first) == pageIdentity(second);
}

} // namespace rw
