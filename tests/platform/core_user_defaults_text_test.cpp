/*
 * Writes a set of awkward values through UserDefaults and checks that each reads back at once in
 * its normalized form. It then checks that the saved file parses as JSON and equals, byte for
 * byte, Qt's own indented rendering of that JSON. Last, a fresh store opened on the same file must
 * return the same normalized values. The `expected` column shows the normalizations: integer types
 * widen to qlonglong, the largest quint64 becomes a double, and float becomes double. String lists
 * become variant lists and URLs become strings, null map members are dropped while null list
 * entries stay, and a map holding only a `$data` string reads back as bytes.
 */
#include <gtest/gtest.h>

#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <limits>

using rw::UserDefaults;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file surfaces as a JSON
// parse error below.
QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The store writes its file and normalizes values without going through QJsonDocument, for speed. Whatever it
// keeps in memory must be exactly what a reload of its own file gives, and the file must be the JSON text Qt
// itself would write.
TEST(UserDefaultsText, MemoryFileAndReloadAgreeForAwkwardValues)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("defaults.json");
    // The explicit length of 3 keeps the leading zero byte, which the char* constructor alone
    // would take as the end of the string.
    const QByteArray bytes("\x00\x01\xff", 3);
    struct Case
    {
        const char* key;
        QVariant value;
        QVariant expected; // in memory and after a reload
    };
    const std::vector<Case> cases {
        { "controls", QStringLiteral("tab\tquote\" back\\ nl\n bell\x07 del\x7f"),
            QStringLiteral("tab\tquote\" back\\ nl\n bell\x07 del\x7f") },
        { "unicode", QStringLiteral("Grüße 日本 🎬"), QStringLiteral("Grüße 日本 🎬") },
        { "ints", QVariantList { int(-3), uint(4), short(5), qulonglong(6) },
            QVariantList { qlonglong(-3), qlonglong(4), qlonglong(5), qlonglong(6) } },
        { "hugeUnsigned", std::numeric_limits<quint64>::max(), double(std::numeric_limits<quint64>::max()) },
        { "float", 0.5f, 0.5 },
        { "strings", QStringList { "a", "" }, QVariantList { "a", "" } },
        { "url", QUrl("https://example.org/a?b=c"), QStringLiteral("https://example.org/a?b=c") },
        { "taggedLookalike", QVariantMap { { "$data", "AAH/" } }, bytes },
        { "bytesInMap", QVariantMap { { "$data", bytes }, { "empty", QVariantMap() }, { "none", QVariantList() } },
            QVariantMap { { "$data", bytes }, { "empty", QVariantMap() }, { "none", QVariantList() } } },
        { "holes", QVariantList { QVariant(), 1 }, QVariantList { QVariant(), qlonglong(1) } },
        { "skipped", QVariantMap { { "gone", QVariant() }, { "kept", true } }, QVariantMap { { "kept", true } } },
        { "date", QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC),
            QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC) },
    };
    {
        // The store lives in its own scope so it is gone before the file is read; synchronize must
        // report success for the file to be complete.
        UserDefaults defaults(path);
        for (const Case& c : cases) {
            defaults.setValue(c.key, c.value);
            EXPECT_EQ(defaults.value(c.key), c.expected) << c.key;
        }
        ASSERT_TRUE(defaults.synchronize());
    }

    const QByteArray text = fileContents(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // Equality with Indented output means spacing, escaping and key order must all match what
    // QJsonDocument itself writes.
    EXPECT_EQ(document.toJson(QJsonDocument::Indented), text);

    // A second instance built only from the file, so the expected values must survive the write
    // and read round trip.
    UserDefaults reloaded(path);
    for (const Case& c : cases)
        EXPECT_EQ(reloaded.value(c.key), c.expected) << c.key;
}
