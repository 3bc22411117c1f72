/*
 * Tests UserDefaults, a key-value store kept as a JSON object in one file. The tests cover value
 * types across a reload, file and folder modes, registered defaults, files that do not parse,
 * writes without synchronize, a writer killed mid-write, and long values read on first use. The
 * kill test starts this same binary as a child. runWriterIfAsked runs during static initialisation
 * and, when the writer variable is set, turns that process into an endless writer before the test
 * framework starts. collectWarning fills g_warnings while it is installed around the calls
 * expected to warn.
 */
#include <gtest/gtest.h>

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

using namespace rw;

namespace {

constexpr int kDeadlineMs = 10000;
// Carries the store path to the child; whether it is set decides if the process becomes the
// writer.
const char* const kWriterVariable = "REELWRIGHT_TEST_DEFAULTS_WRITER";

// Every version carries a payload derived from its number, so a file mixing two versions is detectable.
QString payloadFor(qint64 version)
{
    // Both the length and the letter depend on the version. For version 3, 3 % 97 * 1024 + 3 gives
    // 3075 characters, each 'a' + 3 % 26, which is 'd'. A file pairing one version's number with
    // another version's payload fails the comparison.
    return QString(int(version % 97) * 1024 + int(version), QChar(char16_t(u'a' + version % 26)));
}

// When started as the writer child of the kill test, write the store over and over until killed. This runs
// before main(), so the child never starts the test framework.
bool runWriterIfAsked()
{
    const QString path = qEnvironmentVariable(kWriterVariable);
    if (path.isEmpty())
        return false;
    UserDefaults defaults(path);
    // Never returns; the process ends only when the parent kills it. Each round changes both keys
    // and forces a write with synchronize.
    for (qint64 version = 1;; ++version) {
        defaults.setValue(QStringLiteral("payload"), payloadFor(version));
        defaults.setValue(QStringLiteral("version"), version);
        defaults.synchronize();
    }
}
// Initialising this global calls runWriterIfAsked before main runs; nothing reads the value.
[[maybe_unused]] const bool g_writerChild = runWriterIfAsked();

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A missing or unreadable file, or text that is no JSON object, gives an empty object, so
    // polling callers simply see no keys yet.
    return QJsonDocument::fromJson(file.readAll()).object();
}

mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

QStringList g_warnings;
// Keeps messages at warning level and drops all other levels; it is installed only around the
// statements expected to warn.
void collectWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

class UserDefaultsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // A nested path whose folders do not exist yet, so the store has to create them.
    QString path() const { return dir.filePath(QStringLiteral("config/Reelwright/defaults.json")); }
};

} // namespace

TEST_F(UserDefaultsTest, ValuesSurviveAReloadWithTheirTypes)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const QByteArray bytes("\x00\x01\xff binary", 10);
    struct Case
    {
        const char* key;
        QVariant value;
    };
    // These include types JSON has no form for, such as raw bytes, date-times and 64-bit integers,
    // which must come back as the same type.
    const std::vector<Case> cases {
        { "bool", true },
        { "bigInteger", qint64(1) << 62 },
        { "negative", qint64(-42) },
        { "double", 0.1 },
        { "string", QStringLiteral("Grüße \"quoted\" 日本") },
        { "bytes", bytes },
        { "date", date },
        { "list", QVariantList { 1, QStringLiteral("two"), QVariantList { false } } },
        { "map", QVariantMap { { "inner", QVariantMap { { "data", bytes }, { "when", date } } }, { "n", 3 } } },
    };
    {
        // Scoped so this store is destroyed before the reload; no synchronize is called, so
        // destroying the store is what gets the values into the file.
        UserDefaults defaults(path());
        for (const auto& c : cases)
            defaults.setValue(c.key, c.value);
    }
    UserDefaults reloaded(path());
    for (const auto& c : cases) {
        const QVariant loaded = reloaded.value(c.key);
        if (c.value.typeId() == QMetaType::QVariantMap || c.value.typeId() == QMetaType::QVariantList) {
            // Nested integers come back as qint64; compare through JSON-equal structures.
            EXPECT_EQ(QJsonDocument::fromVariant(loaded), QJsonDocument::fromVariant(c.value)) << c.key;
        } else {
            EXPECT_EQ(loaded, c.value) << c.key;
        }
    }
    EXPECT_EQ(reloaded.integerValue("bigInteger"), qint64(1) << 62);
    // The large integer comes back typed as LongLong, not as another numeric type.
    EXPECT_EQ(reloaded.value("bigInteger").typeId(), QMetaType::LongLong);
    EXPECT_EQ(reloaded.dataValue("bytes"), bytes);
    const QVariantMap inner = reloaded.mapValue("map").value("inner").toMap();
    EXPECT_EQ(inner.value("data").toByteArray(), bytes);
    EXPECT_EQ(inner.value("when").toDateTime(), date);
    EXPECT_EQ(reloaded.mapValue("map").value("n").toLongLong(), 3);
}

TEST_F(UserDefaultsTest, FileAndFolderArePrivate)
{
    UserDefaults defaults(path());
    defaults.setValue("secret", QStringLiteral("cookie"));
    ASSERT_TRUE(defaults.synchronize());
    // The file is mode 0600 and its folder 0700, so only the owner can read them.
    EXPECT_EQ(modeOf(path()), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(path()).absolutePath()), mode_t(0700));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerReadsButAreNeverWritten)
{
    UserDefaults defaults(path());
    defaults.registerDefaults({ { "SendStatistics", true }, { "PathToDownloadsFolder", QStringLiteral("/x") } });
    defaults.setValue("WelcomeScreenWasShown", true);
    ASSERT_TRUE(defaults.synchronize());

    EXPECT_TRUE(defaults.boolValue("SendStatistics"));
    // contains reports only stored values, so a key answered by a registered default is absent
    // here and from the written file.
    EXPECT_FALSE(defaults.contains("SendStatistics"));
    const QJsonObject written = readJson(path());
    EXPECT_EQ(written.keys(), QStringList { "WelcomeScreenWasShown" });

    // A stored value wins over the default, and removing it brings the default back.
    defaults.setValue("SendStatistics", false);
    EXPECT_FALSE(defaults.boolValue("SendStatistics"));
    defaults.setValue("SendStatistics", QVariant());
    EXPECT_TRUE(defaults.boolValue("SendStatistics"));
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideIntactAndTheStoreStartsEmpty)
{
    // A truncated object, an array, a bare string and an empty file: each one must be treated as
    // unreadable.
    const QList<QByteArray> contents { "{\"DownloadsList\": [1, 2", "[1, 2, 3]", "\"text\"", "" };
    for (const QByteArray& content : contents) {
        QTemporaryDir folder;
        const QString file = folder.filePath("defaults.json");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();

        g_warnings.clear();
        // The handler is swapped in only around the constructor, because loading is when the
        // warning is expected.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
        UserDefaults defaults(file);
        qInstallMessageHandler(previous);
        EXPECT_FALSE(defaults.value("DownloadsList").isValid()) << content.constData();
        EXPECT_FALSE(QFile::exists(file)) << content.constData();
        const QStringList aside = QDir(folder.path()).entryList({ "defaults.json.corrupt-*" }, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << content.constData();
        // The copy keeps the file name with a suffix of eight digits, a hyphen and six digits.
        EXPECT_TRUE(QRegularExpression("^defaults\\.json\\.corrupt-\\d{8}-\\d{6}$").match(aside.first()).hasMatch());
        QFile kept(folder.filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), content);
        ASSERT_EQ(g_warnings.size(), 1);
        // Exactly one warning is emitted, and it names the moved-aside copy.
        EXPECT_TRUE(g_warnings.first().contains(aside.first())) << g_warnings.first().toStdString();

        // New values go to a fresh file; the moved-aside copy is left alone.
        defaults.setValue("WelcomeScreenWasShown", true);
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_TRUE(readJson(file).value("WelcomeScreenWasShown").toBool());
        EXPECT_EQ(QDir(folder.path()).entryList({ "defaults.json.corrupt-*" }, QDir::Files), aside);
    }
}

TEST_F(UserDefaultsTest, ChangesReachTheFileWithoutAnExplicitSynchronize)
{
    UserDefaults defaults(path());
    defaults.setValue("fromMain", 1);
    std::thread([&] { defaults.setValue("fromWorker", 2); }).join();
    // Polls the file itself: neither thread calls synchronize, so both changes must be written
    // without being asked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject json = readJson(path());
            return json.value("fromMain").toInt() == 1 && json.value("fromWorker").toInt() == 2;
        },
        kDeadlineMs));
}

TEST_F(UserDefaultsTest, FileKilledMidWriteHoldsOneCompleteVersion)
{
    for (int round = 0; round < 6; ++round) {
        QTemporaryDir folder;
        const QString file = folder.filePath("defaults.json");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kWriterVariable, file);
        child.setProcessEnvironment(environment);
        // Starts this same binary; with the variable set, the child becomes the writer before its
        // main runs.
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForStarted());

        // Kill at a different point of the child's life in each round.
        const qint64 target = 3 + round * 17;
        // Over rounds 0 to 5 the targets are 3, 20, 37, 54, 71 and 88, so the kill lands at a
        // different version each time; the poll waits until the file shows at least that version.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return readJson(file).value("version").toInteger() >= target; }, kDeadlineMs));
        child.kill();
        ASSERT_TRUE(child.waitForFinished());

        QFile result(file);
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(result.readAll(), &error);
        // Whatever moment the kill hit, the file left behind must parse without error.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "round " << round;
        const qint64 version = document.object().value("version").toInteger();
        EXPECT_GE(version, target);
        // The payload must match the version stored in the same file, so no write mixed two
        // versions.
        EXPECT_EQ(document.object().value("payload").toString(), payloadFor(version)) << "round " << round;

        // A new store opened on the same file reads the same version.
        UserDefaults reopened(file);
        EXPECT_EQ(reopened.integerValue("version"), version);
    }
}

namespace {

// A list of records long enough to be read on first use rather than with the rest of the file.
QVariantList longList(int records)
{
    QVariantList list;
    // Each title carries a quote, a backslash and a non-ASCII letter, so escaping is part of every
    // record.
    for (int n = 0; n < records; ++n)
        list.append(
            QVariantMap { { "title", QString("Recording \"%1\" \\ é").arg(n) }, { "bytes", qint64(n) * 7919 } });
    return list;
}

// Creates missing folders first; a failing ASSERT returns only from this helper, not from the
// test.
void writeText(const QString& file, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
}

} // namespace

TEST_F(UserDefaultsTest, LongValuesReadLaterAreTheSameAndSurviveOtherWrites)
{
    // 3000 records, enough to make this a value read on first use.
    const QVariantList list = longList(3000);
    {
        UserDefaults defaults(path());
        defaults.setValue("DownloadsList", list);
        defaults.setValue("Bookmarks", QVariantList { "a", "b" });
        defaults.setValue("WelcomeScreenWasShown", true);
        ASSERT_TRUE(defaults.synchronize());
    }
    {
        // Untouched, the long value is written back with the other keys' changes.
        UserDefaults defaults(path());
        EXPECT_TRUE(defaults.contains("DownloadsList"));
        EXPECT_TRUE(defaults.boolValue("WelcomeScreenWasShown"));
        defaults.setValue("Zebra", 5);
        defaults.remove("Bookmarks");
        // This store changes only other keys, yet the rewritten file must still carry
        // DownloadsList, which the next block reads back whole.
        ASSERT_TRUE(defaults.synchronize());
    }
    const QJsonObject json = readJson(path());
    EXPECT_EQ(json.value("Zebra").toInt(), 5);
    EXPECT_FALSE(json.contains("Bookmarks"));
    {
        // Several threads asking at once all get the whole list.
        UserDefaults defaults(path());
        // Four threads read the long value at the same moment, and each one must get the whole
        // list.
        QVariantList seen[4];
        std::vector<std::thread> readers;
        for (QVariantList& out : seen)
            readers.emplace_back([&defaults, &out] { out = defaults.listValue("DownloadsList"); });
        for (std::thread& reader : readers)
            reader.join();
        for (const QVariantList& out : seen)
            EXPECT_EQ(out, list);
        EXPECT_EQ(defaults.integerValue("Zebra"), 5);
    }
    {
        // A value set or removed before it was ever read replaces the one in the file.
        UserDefaults defaults(path());
        // Set and then removed before anything read it, the new state must win over the copy in
        // the file when synchronize writes.
        defaults.setValue("DownloadsList", QVariantList { "only" });
        EXPECT_EQ(defaults.listValue("DownloadsList"), QVariantList { "only" });
        defaults.remove("DownloadsList");
        EXPECT_FALSE(defaults.contains("DownloadsList"));
        ASSERT_TRUE(defaults.synchronize());
    }
    EXPECT_FALSE(readJson(path()).contains("DownloadsList"));
    EXPECT_EQ(readJson(path()).value("Zebra").toInt(), 5);
}

TEST_F(UserDefaultsTest, LongFilesFormattedByHandReadTheSame)
{
    // Other indentations, nested members where this store puts top-level ones, everything on one line.
    QByteArray records;
    // 4000 records, each spread over several lines and indented by four spaces.
    for (int n = 0; n < 4000; ++n)
        records.append(QByteArray(n ? "," : "") + "{\n    \"n\": " + QByteArray::number(n) + "\n}");
    const QList<QByteArray> texts {
        "{\n  \"DownloadsList\": [" + records + "],\n  \"WelcomeScreenWasShown\": true\n}\n",
        "{\n    \"DownloadsList\": [" + records + "],\n    \"WelcomeScreenWasShown\": true\n}\n",
        "{\n    \"WelcomeScreenWasShown\": true,\n    \"DownloadsList\": [" + records + "]}",
        "{\"DownloadsList\":[" + records + "],\"WelcomeScreenWasShown\":true}",
    };
    for (const QByteArray& text : texts) {
        writeText(path(), text);
        UserDefaults defaults(path());
        EXPECT_TRUE(defaults.boolValue("WelcomeScreenWasShown"));
        // n exists only inside the nested records and must not turn up as a top-level key.
        EXPECT_FALSE(defaults.contains("n"));
        const QVariantList list = defaults.listValue("DownloadsList");
        ASSERT_EQ(list.size(), 4000);
        EXPECT_EQ(list.last().toMap().value("n").toLongLong(), 3999);
    }
}

TEST_F(UserDefaultsTest, ABrokenLongValueIsLeftOutAndTheRestIsKept)
{
    // Brackets that balance around a value that is no JSON: the file reads, the list does not.
    QByteArray text = "{\n    \"DownloadsList\": [";
    // Records are appended until the text passes 200 KiB; the stray comma added next leaves an
    // empty element, so the list is not valid JSON although its brackets still balance.
    while (text.size() < 200 * 1024)
        text.append("{\"title\": \"x\"},");
    text.append(",{}],\n    \"WelcomeScreenWasShown\": true\n}\n");
    writeText(path(), text);

    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
    UserDefaults defaults(path());
    EXPECT_TRUE(defaults.boolValue("WelcomeScreenWasShown"));
    // The broken list reads as empty while the other key keeps its value.
    EXPECT_TRUE(defaults.listValue("DownloadsList").isEmpty());
    qInstallMessageHandler(previous);
    const QStringList copies
        = QDir(QFileInfo(path()).absolutePath()).entryList({ "defaults.json.corrupt-*" }, QDir::Files);
    // The whole original file is kept aside unchanged, and the single warning names the key that
    // was dropped.
    ASSERT_EQ(copies.size(), 1);
    QFile copy(QFileInfo(path()).absolutePath() + "/" + copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), text);
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings.first().contains("DownloadsList")) << g_warnings.first().toStdString();

    // synchronize writes the keys that were kept and leaves out the broken one.
    ASSERT_TRUE(defaults.synchronize());
    const QJsonObject json = readJson(path());
    EXPECT_TRUE(json.value("WelcomeScreenWasShown").toBool());
    EXPECT_FALSE(json.contains("DownloadsList"));
}

TEST_F(UserDefaultsTest, ALongFileThatIsNoObjectIsStillMovedAside)
{
    QByteArray text = "{\"DownloadsList\": [";
    while (text.size() < 100 * 1024)
        text.append("1,");
    text.append("1]"); // the object never closes
    writeText(path(), text);
    // The object is never closed, so even this long file is unreadable as a whole and is moved
    // aside, as short files are.
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.contains("DownloadsList"));
    EXPECT_FALSE(QFile::exists(path()));
}
