#pragma once

#include <QString>
#include <QVariant>

#include <memory>

namespace rw {

// The preferences store: typed values (bool, integer, double, string, list, map, bytes, date) kept in one
// JSON file, mode 0600, written atomically within a second of a change and at destruction. A file that
// does not parse is moved aside to "<file>.corrupt-<time>", logged, and the store starts empty.
// Registered defaults answer reads of keys that were never set and are never written to the file.
// Thread-safe.
class UserDefaults
{
public:
    static UserDefaults& standard(); // Paths::defaultsFile()

    explicit UserDefaults(const QString& path);
    ~UserDefaults();

    QString path() const;

    void registerDefaults(const QVariantMap& defaults);

    QVariant value(const QString& key) const; // stored value, else registered default, else invalid
    bool contains(const QString& key) const; // stored (not registered) value present
    void setValue(const QString& key, const QVariant& value); // an invalid value removes the key
    void remove(const QString& key);

    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    QString stringValue(const QString& key) const;
    QVariantList listValue(const QString& key) const;
    QVariantMap mapValue(const QString& key) const;
    QByteArray dataValue(const QString& key) const;

    // Writes pending changes now; false when the file could not be written.
    bool synchronize();
    // Starts writing pending changes now on a worker, without waiting for the scheduled write.
    void synchronizeInBackground();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace rw
