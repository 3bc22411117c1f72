#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace rw {

// The string tables of one language, read from "<folder>/<language>.json" (the default table) and
// "<folder>/<language>.<Table>.json" (a named table). Every table is read when the bundle is opened, so
// an open bundle never touches the disk again and can be shared between threads.
class LocalizationBundle
{
public:
    // Null when the folder has no default table for this language.
    static std::shared_ptr<const LocalizationBundle> open(const QString& folder, const QString& language);

    const QString& language() const { return m_language; }

    // The text for key in table (empty table name = the default table), or fallback when the table lacks
    // the key or holds something that is not text there.
    QString localizedString(const QString& key, const QString& fallback, const QString& table = {}) const;

    // The keys of one table, sorted.
    QStringList keys(const QString& table = {}) const;

    // Whether "<folder>/<language>.json" exists.
    static bool exists(const QString& folder, const QString& language);

private:
    LocalizationBundle() = default;

    QString m_language;
    QHash<QString, QHash<QString, QString>> m_tables; // table name ("" = default) -> key -> text
};

} // namespace rw
