/*
 * Records usage events as JSON lines appended to a journal file. The shared object holds the
 * enabled flag, the application id, the key and the journal path; every member but the flag is
 * read and written under the mutex. sendEvent hands an event to record, which checks the flag and
 * the preference and builds the line with journalLine from the UTC time and the id. It then
 * appends the line under the mutex with appendLine, which first moves an oversized journal aside.
 * jsonValue and jsonScalar turn each property into JSON text, and the StatisticsEvents helpers
 * build the property lists in a fixed order.
 */
#include "stats/Tallyvane.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QtDebug>

#include <fcntl.h>
#include <unistd.h>

#include "model/RWUserDefaults.h"
#include "platform/Paths.h"

namespace rw {

namespace {

// Escapes a string or formats a double as Qt does: the string ab becomes the array text ["ab"],
// whose middle is "ab".
QByteArray jsonScalar(const QJsonValue& value)
{
    // A one-element array is the simplest way to have Qt write a lone value; drop the brackets.
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray jsonValue(const QVariant& value)
{
    // Integers of either sign are printed exactly, and floating values go through jsonScalar.
    // Every other valid type is written as the JSON string of its toString(), and an invalid
    // variant is written as null.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Written by hand: a JSON number through a double would round sizes beyond 2^53.
        return QByteArray::number(value.toLongLong());
    // Kept apart so that a quint64 above the qint64 range, such as 2^63, does not print as
    // negative.
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QByteArray::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return jsonScalar(value.toDouble());
    default:
        return value.isValid() ? jsonScalar(value.toString()) : QByteArrayLiteral("null");
    }
}

// Appends the line and a newline, creating the folder and file as needed. Returns false when the
// file cannot be opened or not every byte was written.
bool appendLine(const QString& path, const QByteArray& line)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QFileInfo info(path);
    // The size is checked before the write, so the journal can pass the limit by up to one line. A
    // journal of 1,048,577 bytes becomes the .old file, and the new line starts a fresh journal.
    if (info.exists() && info.size() > Tallyvane::kJournalSizeLimit) {
        const QString old = path + QStringLiteral(".old");
        // QFile::rename fails when the target exists, so the previous .old file is removed first.
        QFile::remove(old);
        QFile::rename(path, old);
    }
    // Created private: the journal says which sites the user visits.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray bytes = line + '\n';
    qsizetype written = 0;
    // write may take fewer bytes than asked; the loop resumes where it stopped and gives up on an
    // error or a zero return.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    return written == bytes.size();
}

} // namespace

Tallyvane& Tallyvane::sharedTallyvane()
{
    static Tallyvane shared;
    return shared;
}

void Tallyvane::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

void Tallyvane::setApplicationId(const QString& applicationId)
{
    std::lock_guard lock(m_mutex);
    m_applicationId = applicationId;
}

void Tallyvane::setApplicationKey(const QString& applicationKey)
{
    std::lock_guard lock(m_mutex);
    m_applicationKey = applicationKey;
}

QString Tallyvane::applicationId() const
{
    std::lock_guard lock(m_mutex);
    return m_applicationId;
}

bool Tallyvane::hasApplicationKey() const
{
    std::lock_guard lock(m_mutex);
    return !m_applicationKey.isEmpty();
}

QString Tallyvane::journalPath() const
{
    std::lock_guard lock(m_mutex);
    return m_journalPath.isEmpty() ? Paths::applicationSupportFolder() + QStringLiteral("/UsageStatistics.jsonl")
                                   : m_journalPath;
}

void Tallyvane::setJournalPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_journalPath = path;
}

void Tallyvane::sendEvent(const QString& name, const StatisticsDictionary& dictionary)
{
    sharedTallyvane().record(name, dictionary);
}

QByteArray Tallyvane::journalLine(
    const QString& time, const QString& applicationId, const QString& name, const StatisticsDictionary& dictionary)
{
    // Every string, keys included, is escaped by jsonScalar. A dictionary that repeats a key
    // writes it twice, since it is a list of pairs.
    QByteArray line = "{\"time\":" + jsonScalar(time) + ",\"event\":" + jsonScalar(name)
        + ",\"applicationId\":" + jsonScalar(applicationId) + ",\"properties\":{";
    for (qsizetype i = 0; i < dictionary.size(); ++i) {
        if (i > 0)
            line += ',';
        line += jsonScalar(dictionary.at(i).first) + ':' + jsonValue(dictionary.at(i).second);
    }
    line += "}}";
    return line;
}

void Tallyvane::record(const QString& name, const StatisticsDictionary& dictionary)
{
    // Both switches must be on: the flag set at launch and by the preferences window, and the preference
    // itself, so a stale flag can never record against the user's choice.
    if (!m_enabled || !RWUserDefaults::allowsSendStatistics())
        return;
    // The path and the id are read before the mutex is taken, because each getter locks it too and
    // std::mutex is not recursive.
    const QString path = journalPath();
    const QByteArray line
        = journalLine(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), applicationId(), name, dictionary);
    // Held across the rotation and the append, so two events never rotate or write the same file
    // at once.
    std::lock_guard lock(m_mutex);
    if (!appendLine(path, line))
        qWarning().noquote() << "Usage statistics: cannot write the journal" << path;
}

void configureStatisticsAtLaunch()
{
    Tallyvane& statistics = Tallyvane::sharedTallyvane();
    statistics.setEnabled(RWUserDefaults::allowsSendStatistics());
    statistics.setApplicationId(QStringLiteral("55"));
    // An unset variable gives an empty key, so hasApplicationKey answers false.
    statistics.setApplicationKey(qEnvironmentVariable("REELWRIGHT_STATISTICS_KEY"));
}

namespace StatisticsEvents {

StatisticsDictionary browseURLDictionary(
    const QString& domain, bool youtubePlaylist, bool viaBrowserBookmark, bool viaAppBookmark, bool viaUserBookmark)
{
    return {
        { QStringLiteral("domain"), domain },
        { QStringLiteral("youtubePlaylist"), youtubePlaylist },
        { QStringLiteral("viaBrowserBookmark"), viaBrowserBookmark },
        { QStringLiteral("viaAppBookmark"), viaAppBookmark },
        { QStringLiteral("viaUserBokmark"), viaUserBookmark },
    };
}

StatisticsDictionary downloadURLDictionary(
    const QString& domain, qint64 size, const QString& type, bool youtubePlaylist)
{
    return {
        { QStringLiteral("domain"), domain },
        { QStringLiteral("size"), QVariant::fromValue<qint64>(size) },
        { QStringLiteral("type"), type.isNull() ? QStringLiteral("") : type },
        { QStringLiteral("youtubePlaylist"), youtubePlaylist },
    };
}

StatisticsDictionary downloadAllDictionary(
    const QString& domain, bool youtubePlaylist, quint64 count, const QString& filter)
{
    return {
        { QStringLiteral("domain"), domain },
        { QStringLiteral("youtubePlaylist"), youtubePlaylist },
        { QStringLiteral("count"), QVariant::fromValue<quint64>(count) },
        { QStringLiteral("filter"), filter },
    };
}

} // namespace StatisticsEvents

} // namespace rw
