#pragma once

#include <QString>
#include <QVariantMap>

namespace rw {

// An error handed to a completion callback. Never thrown. Header-only, so the link library can use it too.
struct Error
{
    QString domain;
    int code = 0;
    QVariantMap userInfo;

    Error() = default;
    Error(QString domain, int code, QVariantMap userInfo = {})
        : domain(std::move(domain))
        , code(code)
        , userInfo(std::move(userInfo))
    {
    }
    Error(QString domain, int code, const QString& description)
        : domain(std::move(domain))
        , code(code)
        , userInfo({ { QStringLiteral("NSLocalizedDescription"), description } })
    {
    }

    // The "NSLocalizedDescription" entry, else "description", else a generic text naming domain and code.
    QString localizedDescription() const
    {
        for (const char* key : { "NSLocalizedDescription", "description" }) {
            const QString text = userInfo.value(QLatin1String(key)).toString();
            if (!text.isEmpty())
                return text;
        }
        return QStringLiteral("The operation couldn't be completed. (%1 error %2.)").arg(domain).arg(code);
    }
};

// The network error domain and the codes the rest of the system tests for.
inline const QString kUrlErrorDomain = QStringLiteral("NSURLErrorDomain");
enum UrlErrorCode : int {
    UrlErrorUnknown = -1,
    UrlErrorCancelled = -999,
    UrlErrorBadUrl = -1000,
    UrlErrorTimedOut = -1001,
    UrlErrorUnsupportedUrl = -1002,
    UrlErrorCannotFindHost = -1003,
    UrlErrorCannotConnectToHost = -1004,
    UrlErrorNetworkConnectionLost = -1005,
    UrlErrorTooManyRedirects = -1007,
    UrlErrorNotConnectedToInternet = -1009,
    UrlErrorBadServerResponse = -1011,
    UrlErrorSecureConnectionFailed = -1200,
};

} // namespace rw
