#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;

namespace rw {

// One program per user. The first process listens on a local socket that only its user may open; a later
// process hands its command-line arguments to it and exits. The listening process sorts each argument it
// receives (or finds on its own command line):
//   "reelwright://<address>"           the URL event, with the address after the prefix, sorted as below;
//   an http(s) address                the open-contents event; so is one pasted without its scheme
//                                      ("www.example.org/watch?v=..."), made an http address;
//   an existing folder ending in ".rw" an opened download package (as an absolute path).
//   a "file://" address of such a folder  the same opened package.
// An address is only text that parses strictly as an http(s) address with a host (spaces, "|", "{" and "}" that
// people leave unencoded are encoded first). Anything else is logged and ignored. A later process whose arguments hold
// nothing usable (none at all, say) asks for the window to be brought to the front. A message is the arguments as
// UTF-8, separated by NUL bytes; one longer than 64 KiB, not UTF-8, or not finished within a few seconds is dropped and
// logged. Main thread.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;
    static constexpr int kMessageTimeoutMs = 5000;
    static inline const QString kUrlSchemePrefix = QStringLiteral("reelwright://");

    // path: the socket's file; the default lies in the user's runtime folder and is named after the user.
    explicit SingleInstance(QString path = defaultServerPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultServerPath();
    QString serverPath() const { return m_path; }

    enum class Role {
        Primary, // this process listens now
        Forwarded, // another process listens; the arguments went to it and this one should exit
        Failed, // neither worked (logged); the process may run on alone
    };
    // Arguments without the program's name. Relative paths are made absolute before they are forwarded.
    Role start(const QStringList& arguments);
    bool isListening() const;
    // At quit: no more requests; the socket file goes, so a new launch becomes the listening process at once,
    // and requests still held are dropped.
    void stopListening();

    enum class ArgumentKind { UrlEvent, OpenContents, OpenPackage };
    struct Argument
    {
        ArgumentKind kind;
        QString value;
    };
    static std::optional<Argument> classifyArgument(const QString& argument);
    // Sorts the arguments and emits one signal per usable one, in order.
    void dispatchArguments(const QStringList& arguments);

    // While the program is still launching (a first-run notice or a question may be open, and their modal loops
    // serve the socket) requests are kept; releasing them hands them on in the order they came. The process's
    // own arguments can be queued the same way, ahead of anything that arrives later.
    void holdRequests();
    void queueOwnArguments(const QStringList& arguments);
    void releaseHeldRequests();
    qsizetype numberOfHeldRequests() const { return m_held.size(); }

    static QByteArray encodeMessage(const QStringList& arguments);
    // Nothing when the bytes are not UTF-8.
    static std::optional<QStringList> decodeMessage(const QByteArray& message);

signals:
    void urlEventReceived(const QString& address);
    void openContentsReceived(const QString& address);
    void openPackageReceived(const QString& path);
    void activationRequested();
    void messageDropped(const QString& reason);

private:
    bool forwardTo(const QStringList& arguments);
    bool listen();
    void acceptConnections();
    void receiveForwarded(const QStringList& arguments);
    // Dispatches, and asks for the window when nothing usable came from another process.
    void handOn(const QStringList& arguments, bool forwarded);

    struct HeldRequest
    {
        QStringList arguments;
        bool forwarded = false;
    };
    bool m_holding = false;
    QList<HeldRequest> m_held;

    QString m_path;
    QLocalServer* m_server = nullptr;
};

} // namespace rw
