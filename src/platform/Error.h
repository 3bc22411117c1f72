#pragma once

#include <QString>
#include <QVariantMap>

namespace rw {

// An error handed to a completion callback. Never thrown.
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

    // The "NSLocalizedDescription" entry, or a generic text naming domain and code.
    QString localizedDescription() const;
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
