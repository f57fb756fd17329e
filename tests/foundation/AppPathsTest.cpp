/*
 * Checks where the application finds its folders, which names count as hidden, and how free space
 * and the trash behave. The folder tests change environment variables through a scope guard and
 * ask again, which works only because the paths are worked out on each call and not remembered.
 * Temporary folders stand in for the person's own home and settings where a test needs to control
 * them.
 */
#include "foundation/AppPaths.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace AppPathsTest_cpp {

using namespace corvallet;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is saved before the body changes anything. A null value removes the variable;
    // any other value sets it for the whole process, not just for this scope.
    ScopedEnv(const char* name, const QString& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        // Whether the variable existed is kept apart from its old value, because qgetenv alone
        // does not clearly tell an unset variable from an empty one.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // guard, as a string literal does.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

}  // namespace

TEST(AppPaths, FollowTheXdgVariablesOnEveryCall)
{
    const QString root = test::makeTempDir();
    const QString home = qEnvironmentVariable("HOME");
    {
        ScopedEnv data("XDG_DATA_HOME", root + QStringLiteral("/data"));
        ScopedEnv cache("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
        ScopedEnv state("XDG_STATE_HOME", root + QStringLiteral("/state"));
        EXPECT_EQ(AppPaths::applicationSupport(), root + QStringLiteral("/data"));
        EXPECT_EQ(AppPaths::logs(), root + QStringLiteral("/data/Corvallet/Logs"));
        EXPECT_EQ(AppPaths::caches(), root + QStringLiteral("/cache/Corvallet"));
        EXPECT_EQ(AppPaths::savedState(), root + QStringLiteral("/state/Corvallet/savedState"));
    }
    {
        ScopedEnv unset("XDG_DATA_HOME", QString());
        ScopedEnv relative("XDG_CACHE_HOME", QStringLiteral("relative/cache"));  // not absolute: ignored
        ScopedEnv empty("XDG_STATE_HOME", QStringLiteral(""));
        EXPECT_EQ(AppPaths::applicationSupport(), home + QStringLiteral("/.local/share"));
        EXPECT_EQ(AppPaths::caches(), home + QStringLiteral("/.cache/Corvallet"));
        EXPECT_EQ(AppPaths::savedState(), home + QStringLiteral("/.local/state/Corvallet/savedState"));
    }
    EXPECT_EQ(AppPaths::home(), home);
    {
        ScopedEnv tmp("TMPDIR", root);
        // Canonical paths are compared so that symbolic links or a trailing slash do not matter.
        EXPECT_EQ(QDir(AppPaths::temporary()).canonicalPath(), QDir(root).canonicalPath());
    }
}

TEST(AppPaths, DesktopOnlyWhenItExists)
{
    const QString root = test::makeTempDir();
    ScopedEnv desktop("XDG_DESKTOP_DIR", root + QStringLiteral("/Desktop"));
    EXPECT_FALSE(AppPaths::desktop());
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Desktop")));
    EXPECT_EQ(AppPaths::desktop(), root + QStringLiteral("/Desktop"));

    // Without the variable, the desktop session's user-dirs.dirs decides.
    ScopedEnv noDesktop("XDG_DESKTOP_DIR", QString());
    // These guards nest over the earlier one for XDG_DESKTOP_DIR. Destruction runs in reverse
    // order, so the value from before the test is the last one restored.
    ScopedEnv noDocuments("XDG_DOCUMENTS_DIR", QString());
    ScopedEnv config("XDG_CONFIG_HOME", root);
    ScopedEnv home("HOME", root);
    QFile dirs(root + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // $HOME must expand to the test's root, since HOME is overridden above.
    dirs.write("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
               "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    dirs.close();
    EXPECT_FALSE(AppPaths::desktop());
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Schreibtisch")));
    EXPECT_EQ(AppPaths::desktop(), root + QStringLiteral("/Schreibtisch"));
    // Unlike the desktop, the documents folder is returned without the test creating it, both here
    // and for the fallback under HOME once the file is gone.
    EXPECT_EQ(AppPaths::documents(), QStringLiteral("/srv/docs"));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/user-dirs.dirs")));
    EXPECT_EQ(AppPaths::documents(), root + QStringLiteral("/Documents"));
}

TEST(AppPaths, HiddenNames)
{
    // Only the last part of the path counts: /a/.b/visible is not hidden, while /a/.cache/ is,
    // despite its trailing slash. The special names . and .. are not hidden.
    const std::pair<const char*, bool> cases[] = {
        {".hidden", true}, {"/a/b/.tmp_x.json", true}, {"/a/.b/visible", false}, {"visible", false},
        {"/a/.cache/", true}, {"", false}, {".", false}, {"..", false},
    };
    for (const auto& [name, hidden] : cases)
        EXPECT_EQ(AppPaths::isHidden(QString::fromLatin1(name)), hidden) << name;
}

TEST(AppPaths, FreeSpaceAndBin)
{
    const QString folder = test::makeTempDir();
    // The folder does not exist yet, and a figure is still expected.
    const auto free = AppPaths::freeSpaceForImportantUsage(folder + QStringLiteral("/not/made/yet"));
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0);

    const QString path = folder + QStringLiteral("/old take.mov");
    {
        // The inner scope closes the file, and so writes out its bytes, before it is moved.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
    }
    const auto trashed = AppPaths::moveToTrash(path);
    ASSERT_TRUE(trashed) << trashed.error().message.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(*trashed));
    // The first move took the file away, so a second one must report failure.
    EXPECT_FALSE(AppPaths::moveToTrash(path));
}

}  // namespace AppPathsTest_cpp
