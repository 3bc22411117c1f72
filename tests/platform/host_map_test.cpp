// The host map is read by the program and by the link library, each from its own copy: the log reports it
// once per process all the same.

#include "fetchcore/FetchSession.h"
#include "platform/HostMap.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

using namespace rw;

namespace {

const char* const kRoleVariable = "REELWRIGHT_HOST_MAP_TEST_ROLE";

qsizetype linesStartingWith(const QStringList& lines, const QString& start)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.startsWith(start); });
}

TEST(HostMapChild, ReadsTheMapInBothCopies)
{
    if (qEnvironmentVariable(kRoleVariable) != QLatin1String("child"))
        GTEST_SKIP() << "runs only as the child of the host map test";
    test::LogCapture log;
    EXPECT_FALSE(HostMap::instance().isEmpty());
    // The link library's copy is read on its first request.
    fetchcore::FetchSession session;
    session.get(QUrl(QStringLiteral("http://mapped.example/")));
    const QStringList lines = log.lines();
    EXPECT_EQ(linesStartingWith(lines, QStringLiteral("Host map active:")), 1) << log.text().toStdString();
    EXPECT_EQ(linesStartingWith(lines, QStringLiteral("Host map entry ignored:")), 1) << log.text().toStdString();
}

TEST(HostMap, IsReportedOncePerProcess)
{
    if (!qEnvironmentVariable(kRoleVariable).isEmpty())
        GTEST_SKIP() << "a child runs only its own part";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRoleVariable), QStringLiteral("child"));
    // Port 9 (discard) refuses at once: the request only has to read the map.
    environment.insert(QStringLiteral("REELWRIGHT_HOST_MAP"), QStringLiteral("mapped.example=127.0.0.1:9,broken"));
    environment.remove(QStringLiteral("REELWRIGHT_HOST_MAP_REPORTED"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=HostMapChild.ReadsTheMapInBothCopies") });
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

} // namespace
