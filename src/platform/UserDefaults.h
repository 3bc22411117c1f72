#pragma once

#include <QString>
#include <QVariant>

#include <functional>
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
    // The form a value is kept in, the one a reload gives back. A value built from parts already in this form
    // (the downloads list, from its records) can be set with setStoredFormValue, which skips the walk over the
    // whole value that setValue makes; it is not compared with the value it replaces.
    static QVariant storedForm(const QVariant& value);
    void setStoredFormValue(const QString& key, QVariant value);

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

    // Waits until the worker has nothing more to write; false when it still writes after timeoutMs.
    bool waitForBackgroundWrites(int timeoutMs);
    // Runs on the worker before each write it makes, outside every lock (tests hold a write in progress).
    void setBeforeBackgroundWriteForTesting(std::function<void()> hook);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace rw
