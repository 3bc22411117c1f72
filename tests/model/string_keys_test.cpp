/*
 * Scans every .cpp and .h file under the source tree's src folder with two regular expressions,
 * collects each captured key into one set, and fails if any of those keys is missing from the list
 * Localizer::allKeys reports.
 */
#include <gtest/gtest.h>

#include "model/Localizer.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// Every text key the program's sources name: the first literal argument of a Localizer lookup, and any
// literal shaped like an alert, button, menu or resolution key (those are often kept in tables first).
QSet<QString> keysNamedInSources()
{
    // Captures the first quoted literal passed to either lookup call, bare or wrapped in
    // QStringLiteral( or QLatin1String(; a key passed through a variable is not seen by this
    // pattern.
    static const QRegularExpression lookup(
        QStringLiteral(R"re(Localizer::(?:localizedStringForKey|formattedStringForKey)\(\s*(?:QStringLiteral\(|QLatin1String\()?"([^"]+)")re"));
    // Matches such literals anywhere in the text, for example "alertPathNotExistsMessage" or
    // "button_ok"; capture group 1 holds the key without its quotes.
    static const QRegularExpression keyShaped(QStringLiteral(
        R"re("((?:alert[A-Za-z0-9]+(?:Message|Info))|(?:btnTitle[A-Za-z0-9]+)|(?:button_[a-z_]+)|(?:menuItem[A-Za-z0-9]+)|(?:contextMenu[A-Za-z0-9]+)|(?:resolution(?:8K|5K|4K|2K|HD|FullHD)))")re"));

    QSet<QString> keys;
    QDirIterator files(QStringLiteral(REELWRIGHT_SOURCE_DIR "/src"), { QStringLiteral("*.cpp"), QStringLiteral("*.h") },
        QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // An unreadable file is skipped without a message, so the emptiness assertion in the test
        // is what catches a scan that found nothing.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        // Both patterns run over the same text; a key matched by both, or found in several files,
        // collapses to one set entry.
        for (const QRegularExpression* expression : { &lookup, &keyShaped }) {
            auto matches = expression->globalMatch(text);
            while (matches.hasNext())
                keys.insert(matches.next().captured(1));
        }
    }
    return keys;
}

} // namespace

TEST(StringTable, EveryKeyTheCodeAsksForHasAnEnglishText)
{
    const QSet<QString> named = keysNamedInSources();
    // Without this, an empty set from a wrong source folder would let the test pass with nothing
    // checked.
    ASSERT_FALSE(named.isEmpty()) << "no keys found under " REELWRIGHT_SOURCE_DIR "/src";
    const QStringList known = rw::Localizer::allKeys();
    const QSet<QString> available(known.cbegin(), known.cend());
    QStringList missing;
    for (const QString& key : named) {
        if (!available.contains(key))
            missing.append(key);
    }
    // QSet iteration order is unspecified, so sorting keeps the failure message the same from run
    // to run.
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "keys without a text in resources/strings/en.json: "
                                   << missing.join(QStringLiteral(", ")).toStdString();
}
