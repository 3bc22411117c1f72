#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "fetchcore/SiteAddresses.h"
#include "platform/Paths.h"
#include "window/LinkRouter.h"

namespace rw {

namespace {

// An http(s) address with a host, as it is handed on; nothing for anything else. Browsers and desktop launchers hand
// addresses on as people type them, with spaces, "|", "{" and "}" unencoded: such text is still an address and is
// handed on with those encoded. Whatever else does not parse strictly is no address.
std::optional<QString> webAddress(const QString& text)
{
    QString address;
    address.reserve(text.size());
    for (const QChar c : text) {
        if (c == u' ' || c == u'|' || c == u'{' || c == u'}')
            address += QLatin1Char('%') + QString::number(c.unicode(), 16).toUpper();
        else
            address += c;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !fetchcore::SiteAddresses::isWebAddress(url))
        return std::nullopt;
    return address;
}

// The host as the address writes it: "0" stays "0" where the parsed address reads "0.0.0.0".
QString writtenHost(const QString& address)
{
    const qsizetype start = address.indexOf(QLatin1String("://"));
    QString authority = start < 0 ? address : address.mid(start + 3);
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    if (const qsizetype end = authority.indexOf(authorityEnd); end >= 0)
        authority.truncate(end);
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    if (!authority.startsWith(QLatin1Char('[')))
        authority = authority.section(QLatin1Char(':'), 0, 0);
    return authority;
}

// An address as people paste it, without its scheme ("www.example.org/watch?v=...") or with one slash
// ("https:/example.org"), made a web address as the address field makes it. Only a text that names a host with
// a dot or a port counts: a word or a path of this machine is no address. A host that ends in ".rw" is one, unless
// a folder of that name is there (it is then an opened package).
std::optional<QString> pastedWebAddress(const QString& text)
{
    static const QRegularExpression notAnAddress(QStringLiteral("^[/.~-]|\\s"));
    if (text.isEmpty() || text.contains(notAnAddress) || QFileInfo::exists(text))
        return std::nullopt;
    const std::optional<QString> address = webAddress(LinkRouter::repairedAddress(text));
    if (!address)
        return std::nullopt;
    const QString host = writtenHost(*address);
    if (!host.contains(QLatin1Char('.')) && !host.startsWith(QLatin1Char('[')) && QUrl(*address).port() < 0)
        return std::nullopt;
    return address;
}

// What an argument names as a web address, with its scheme or pasted without it.
std::optional<QString> sortedWebAddress(const QString& text)
{
    if (std::optional<QString> address = webAddress(text))
        return address;
    return pastedWebAddress(text);
}

// "reelwright://https%3A%2F%2Fexample.org%2F..." is what a page builds with encodeURIComponent: the address is
// decoded once, so escapes inside it (a "%2520" in its own path) keep their meaning.
QString addressAfterSchemePrefix(const QString& rest)
{
    static const QRegularExpression encodedScheme(
        QStringLiteral("^https?%3A%2F%2F"), QRegularExpression::CaseInsensitiveOption);
    if (encodedScheme.match(rest).hasMatch())
        return QUrl::fromPercentEncoding(rest.toUtf8());
    return rest;
}

// A "file://" address of a local folder (what a file manager passes through the desktop entry's %U), as a path;
// empty for anything else, remote hosts included.
QString localPathOfFileAddress(const QString& text)
{
    if (!text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return {};
    const QUrl url(text, QUrl::TolerantMode);
    const QString host = url.host().toLower();
    if (!url.isValid() || !url.isLocalFile() || !(host.isEmpty() || host == QLatin1String("localhost")))
        return {};
    return url.path(QUrl::FullyDecoded);
}

// An exclusive lock on a file, released when it goes or the process ends (so a crash never leaves it held).
class StartLock
{
public:
    explicit StartLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    ~StartLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // also releases the lock
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    // Waits up to timeoutMs for the lock.
    bool acquire(int timeoutMs)
    {
        if (m_fd < 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || waited.elapsed() >= timeoutMs)
                return false;
            ::usleep(10000);
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace

SingleInstance::SingleInstance(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
{
}

SingleInstance::~SingleInstance()
{
    stopListening();
}

void SingleInstance::stopListening()
{
    m_held.clear();
    if (m_server)
        m_server->close(); // removes the socket file, so the next process listens at once
}

QString SingleInstance::defaultServerPath()
{
    return Paths::runtimeFolder() + QStringLiteral("/reelwright-%1.socket").arg(::getuid());
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments)
{
    if (m_path.isEmpty()) {
        qWarning() << "Single instance: no runtime folder; running on alone";
        return Role::Failed;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Two processes started together must not both decide to listen.
    StartLock lock(m_path + QStringLiteral(".lock"));
    if (!lock.acquire(3000))
        qWarning() << "Single instance: the start-up lock is held elsewhere; going ahead";

    QStringList absolute;
    for (const QString& argument : arguments) {
        const QFileInfo file(argument);
        absolute << (!argument.contains(QLatin1String("://")) && file.exists() ? file.absoluteFilePath() : argument);
    }
    if (forwardTo(absolute))
        return Role::Forwarded;
    return listen() ? Role::Primary : Role::Failed;
}

bool SingleInstance::forwardTo(const QStringList& arguments)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(1000))
        return false;
    const QByteArray message = encodeMessage(arguments);
    if (message.size() > kMaxMessageBytes)
        qWarning() << "Single instance: the arguments exceed" << kMaxMessageBytes
                   << "bytes; the other process will drop them";
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(2000))
            break;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return true;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(8);
    // Nobody answered: whatever lies at the path is left from a process that ended without closing.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) {
        qWarning().noquote() << "Single instance: cannot listen:" << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        struct Pending
        {
            QByteArray message;
            bool finished = false;
        };
        auto pending = std::make_shared<Pending>();

        auto drop = [this, socket, pending](const QString& reason) {
            if (pending->finished)
                return;
            pending->finished = true;
            qWarning().noquote() << "Single instance: dropped a message:" << reason;
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            emit messageDropped(reason);
        };
        auto read = [socket, pending, drop] {
            if (pending->finished)
                return false;
            // Never more than the limit (plus one byte to tell) is taken in, whatever the peer sends.
            pending->message += socket->read(kMaxMessageBytes + 1 - pending->message.size());
            if (pending->message.size() > kMaxMessageBytes) {
                drop(QStringLiteral("the message is longer than 64 KiB"));
                return false;
            }
            return true;
        };
        auto complete = [this, socket, pending, read, drop] {
            if (!read())
                return;
            const std::optional<QStringList> arguments = decodeMessage(pending->message);
            if (!arguments) {
                drop(QStringLiteral("the message is not UTF-8"));
                return;
            }
            pending->finished = true;
            socket->disconnect(this);
            socket->deleteLater();
            receiveForwarded(*arguments);
        };

        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, this, complete);
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(
            timeout, &QTimer::timeout, this, [drop] { drop(QStringLiteral("the message was not finished in time")); });
        timeout->start(kMessageTimeoutMs);
        // The peer may have written everything and gone before the connections were made.
        if (socket->state() == QLocalSocket::UnconnectedState)
            complete();
        else if (socket->bytesAvailable() > 0)
            read();
    }
}

QByteArray SingleInstance::encodeMessage(const QStringList& arguments)
{
    // NUL can never be part of a command-line argument, so it separates them unambiguously.
    return arguments.join(QChar(0)).toUtf8();
}

std::optional<QStringList> SingleInstance::decodeMessage(const QByteArray& message)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(message);
    if (decoder.hasError())
        return std::nullopt;
    if (text.isEmpty())
        return QStringList();
    return text.split(QChar(0));
}

std::optional<SingleInstance::Argument> SingleInstance::classifyArgument(const QString& argument)
{
    // The scheme's prefix is taken off only where it starts the text; what follows must itself be a web address.
    const QString text = argument.trimmed();
    if (text.startsWith(kUrlSchemePrefix, Qt::CaseInsensitive)) {
        // What follows the prefix is sorted as an address given on its own is.
        if (const std::optional<QString> address
            = sortedWebAddress(addressAfterSchemePrefix(text.mid(kUrlSchemePrefix.size()).trimmed())))
            return Argument { ArgumentKind::UrlEvent, *address };
        return std::nullopt;
    }
    if (const std::optional<QString> address = webAddress(text))
        return Argument { ArgumentKind::OpenContents, *address };
    QString path = localPathOfFileAddress(argument);
    if (path.isEmpty() && argument.contains(QLatin1String("://")))
        return std::nullopt;
    if (path.isEmpty())
        path = argument;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo folder(path);
    if (path.endsWith(QLatin1String(".rw")) && folder.isDir())
        return Argument { ArgumentKind::OpenPackage, folder.absoluteFilePath() };
    if (const std::optional<QString> address = pastedWebAddress(text))
        return Argument { ArgumentKind::OpenContents, *address };
    return std::nullopt;
}

void SingleInstance::holdRequests()
{
    m_holding = true;
}

void SingleInstance::queueOwnArguments(const QStringList& arguments)
{
    if (m_holding)
        m_held.append({ arguments, false });
    else
        handOn(arguments, false);
}

void SingleInstance::releaseHeldRequests()
{
    // Still holding while the queue drains: a request that arrives during a routed one's modal alert goes to
    // the back of the queue instead of overtaking the ones before it.
    while (!m_held.isEmpty()) {
        const HeldRequest next = m_held.takeFirst();
        handOn(next.arguments, next.forwarded);
    }
    m_holding = false;
}

void SingleInstance::receiveForwarded(const QStringList& arguments)
{
    if (m_holding) {
        qInfo("Single instance: a request from another process waits until the launch has finished");
        m_held.append({ arguments, true });
        return;
    }
    handOn(arguments, true);
}

void SingleInstance::handOn(const QStringList& arguments, bool forwarded)
{
    const bool usable = std::any_of(arguments.cbegin(), arguments.cend(),
        [](const QString& argument) { return classifyArgument(argument).has_value(); });
    if (forwarded && !usable) {
        qInfo("Single instance: another launch asked for the window");
        emit activationRequested();
    }
    dispatchArguments(arguments);
}

void SingleInstance::dispatchArguments(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        const std::optional<Argument> sorted = classifyArgument(argument);
        if (!sorted) {
            if (!argument.isEmpty()) // only the kind of refusal: an argument may hold private data
                qWarning() << "Single instance: ignored an argument that is neither a web address nor a package";
            continue;
        }
        switch (sorted->kind) {
        case ArgumentKind::UrlEvent:
            emit urlEventReceived(sorted->value);
            break;
        case ArgumentKind::OpenContents:
            emit openContentsReceived(sorted->value);
            break;
        case ArgumentKind::OpenPackage:
            emit openPackageReceived(sorted->value);
            break;
        }
    }
}

} // namespace rw
