/*
 * Loads every string table of one language into memory at once: the default table from the plain
 * language file, and each named table from a file that puts a table name between the language and
 * ".json". Each table maps keys to texts, and JSON values that are not strings are dropped while
 * reading. Lookups then use only these hash maps and return the caller's fallback when the table,
 * the key or a non-empty translation is missing.
 */
#include "model/LocalizationBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace rw {

namespace {

QString tableFilePath(const QString& folder, const QString& language)
{
    return QDir(folder).filePath(language + QStringLiteral(".json"));
}

// A table that cannot be read or parsed is logged and counts as empty: every lookup then falls back.
QHash<QString, QString> readTable(const QString& path)
{
    QHash<QString, QString> table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("Can't read localization table %1: %2").arg(path, file.errorString());
        return table;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        qWarning().noquote() << QStringLiteral("Can't parse localization table %1: %2").arg(path, error.errorString());
        return table;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            table.insert(it.key(), it.value().toString());
    }
    return table;
}

} // namespace

bool LocalizationBundle::exists(const QString& folder, const QString& language)
{
    return !language.isEmpty() && QFileInfo(tableFilePath(folder, language)).isFile();
}

std::shared_ptr<const LocalizationBundle> LocalizationBundle::open(const QString& folder, const QString& language)
{
    if (!exists(folder, language))
        return nullptr;
    std::shared_ptr<LocalizationBundle> bundle(new LocalizationBundle);
    bundle->m_language = language;
    bundle->m_tables.insert(QString(), readTable(tableFilePath(folder, language)));

    // Named tables are "<language>.<Table>.json"; the language itself never holds a dot.
    const QString prefix = language + QLatin1Char('.');
    const QStringList named = QDir(folder).entryList({ prefix + QStringLiteral("*.json") }, QDir::Files);
    for (const QString& fileName : named) {
        // Cuts off the prefix and the five characters of ".json": for "de.Menu.json" with prefix
        // "de." the length is 12 - 3 - 5 = 4, giving "Menu".
        const QString tableName = fileName.mid(prefix.size(), fileName.size() - prefix.size() - 5);
        // A file named "<language>..json" yields an empty table name, which would overwrite the
        // default table, so it is skipped.
        if (!tableName.isEmpty())
            bundle->m_tables.insert(tableName, readTable(QDir(folder).filePath(fileName)));
    }
    return bundle;
}

QString LocalizationBundle::localizedString(const QString& key, const QString& fallback, const QString& table) const
{
    const auto tableIt = m_tables.constFind(table);
    if (tableIt == m_tables.constEnd())
        return fallback;
    const auto it = tableIt->constFind(key);
    // An empty translation would show nothing at all; treat it like a missing one.
    if (it == tableIt->constEnd() || it->isEmpty())
        return fallback;
    return *it;
}

QStringList LocalizationBundle::keys(const QString& table) const
{
    QStringList result = m_tables.value(table).keys();
    // Sorted because hash keys come back in no fixed order; an unknown table gives an empty list.
    result.sort();
    return result;
}

} // namespace rw
