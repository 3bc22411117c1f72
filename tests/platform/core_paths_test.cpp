/*
 * Checks where Paths puts the application's folders under the XDG variables and HOME, and how
 * runtimeFolder falls back when XDG_RUNTIME_DIR is unset. Also checks how Executables finds helper
 * tools, first from override variables and then from PATH. The EnvironmentTest fixture changes
 * variables only through set and unset. These record each variable's value before its first
 * change, so TearDown can restore the environment once the test ends.
 */
#include <gtest/gtest.h>

#include "platform/Executables.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

using namespace rw;

namespace {

// Sets environment variables for one test and puts the previous values back afterwards.
class EnvironmentTest : public ::testing::Test
{
protected:
    // Temporary folder, removed with the fixture, that serves as home and as the other roots.
    QTemporaryDir dir;

    void set(const char* name, const QString& value)
    {
        remember(name);
        qputenv(name, QFile::encodeName(value));
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    // Only the first call for a name records anything, so repeated set calls still restore the
    // value from before the test; nullopt means the variable was unset and is removed again.
    void remember(const char* name)
    {
        if (!saved.contains(name))
            saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    std::map<std::string, std::optional<QByteArray>> saved;
};

using PathsTest = EnvironmentTest;
using ExecutablesTest = EnvironmentTest;

// Returns the permission bits, for example 0700, or 0 when stat fails.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

} // namespace

TEST_F(PathsTest, FollowsAbsoluteXdgFoldersAndIgnoresRelativeOnes)
{
    const QString home = dir.filePath("home");
    const QString xdg = dir.filePath("xdg");
    set("HOME", home);
    set("XDG_CONFIG_HOME", home + "/nonexistent-user-dirs"); // keeps user-dirs.dirs out of the download lookup
    struct Case
    {
        const char* variable;
        std::function<QString()> path;
        QString underXdg;
        QString underHome;
    };
    // Each case names the variable that moves one path, the suffix under that variable when it
    // holds an absolute folder, and the suffix under HOME for when it is relative or unset.
    const std::vector<Case> cases {
        { "XDG_STATE_HOME", Paths::logFolder, "/Reelwright", "/.local/state/Reelwright" },
        { "XDG_STATE_HOME", Paths::logFile, "/Reelwright/Reelwright.log", "/.local/state/Reelwright/Reelwright.log" },
        { "XDG_DATA_HOME", Paths::applicationSupportFolder, "/Norlace Software/Reelwright",
            "/.local/share/Norlace Software/Reelwright" },
        { "XDG_CONFIG_HOME", Paths::configFolder, "/Reelwright", "/.config/Reelwright" },
        { "XDG_CONFIG_HOME", Paths::defaultsFile, "/Reelwright/defaults.json", "/.config/Reelwright/defaults.json" },
    };
    // For each case, an absolute value is followed, while a relative value is ignored just as if
    // the variable were unset.
    for (const auto& c : cases) {
        set(c.variable, xdg);
        EXPECT_EQ(c.path(), xdg + c.underXdg) << c.variable;
        set(c.variable, "relative/folder");
        EXPECT_EQ(c.path(), home + c.underHome) << c.variable << " relative";
        unset(c.variable);
        EXPECT_EQ(c.path(), home + c.underHome) << c.variable << " unset";
    }
    set("XDG_CONFIG_HOME", home + "/nonexistent-user-dirs");
    EXPECT_EQ(Paths::defaultDownloadsFolder(), home + "/Downloads/Reelwright");
}

TEST_F(PathsTest, RuntimeFolderFallsBackToAPrivateFolderThatIsOurs)
{
    set("XDG_RUNTIME_DIR", dir.filePath("run"));
    EXPECT_EQ(Paths::runtimeFolder(), dir.filePath("run"));

    unset("XDG_RUNTIME_DIR");
    set("TMPDIR", dir.path());
    // The name the fallback would take under TMPDIR, built from the current user id.
    const QString expected = dir.filePath("reelwright-" + QString::number(::getuid()));
    // Someone else planted a link under the expected name: it must not be used.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), expected));

    // Because of the planted link, runtimeFolder must choose another name under TMPDIR: a real
    // folder, not a link, with mode 0700.
    const QString runtime = Paths::runtimeFolder();
    EXPECT_NE(runtime, expected);
    EXPECT_TRUE(runtime.startsWith(dir.path() + "/"));
    EXPECT_TRUE(QFileInfo(runtime).isDir());
    EXPECT_FALSE(QFileInfo(runtime).isSymLink());
    EXPECT_EQ(modeOf(runtime), mode_t(0700));
    // Later processes must meet in the same folder.
    EXPECT_EQ(Paths::runtimeFolder(), runtime);
}

TEST_F(ExecutablesTest, EnvironmentOverrideWinsThenPathIsSearched)
{
    const QString bin = dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    // Writes a small shell script into bin with the given permissions; a failing ASSERT inside the
    // lambda returns only from the lambda.
    const auto makeFile = [&](const QString& name, QFile::Permissions permissions) {
        QFile file(bin + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    };
    makeFile("ffmpeg", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    makeFile("ffprobe", QFile::ReadOwner | QFile::WriteOwner); // not executable: must not be chosen

    set("PATH", bin);
    unset("REELWRIGHT_FFMPEG");
    unset("REELWRIGHT_FFPROBE");
    EXPECT_EQ(Executables::ffmpeg(), bin + "/ffmpeg");
    // ffprobe is in PATH but cannot be executed, so the lookup gives an empty string.
    EXPECT_EQ(Executables::ffprobe(), QString());

    set("REELWRIGHT_FFMPEG", "/opt/fake/ffmpeg");
    set("REELWRIGHT_FFPROBE", "/opt/fake/ffprobe");
    // Override values come back exactly as given, even though no file exists at those paths.
    EXPECT_EQ(Executables::ffmpeg(), "/opt/fake/ffmpeg");
    EXPECT_EQ(Executables::ffprobe(), "/opt/fake/ffprobe");

    // An empty override counts as unset.
    set("REELWRIGHT_FFMPEG", "");
    EXPECT_EQ(Executables::ffmpeg(), bin + "/ffmpeg");
}
