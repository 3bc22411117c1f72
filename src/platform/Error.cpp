/*
 * Gives an error's text: the non-empty NSLocalizedDescription entry of userInfo, else a generic
 * sentence naming domain and code.
 */
#include "platform/Error.h"

namespace rw {

QString Error::localizedDescription() const
{
    const QString text = userInfo.value(QStringLiteral("NSLocalizedDescription")).toString();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("The operation couldn't be completed. (%1 error %2.)").arg(domain).arg(code);
}

} // namespace rw
