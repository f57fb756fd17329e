/*
 * Checks how NDIRuntime finds and binds the NDI library: candidatePaths() turns an Environment
 * into an ordered list of files, and load() takes such a list and returns the first library that
 * opens, or null. The load tests use fake libraries that each lack a different set of functions.
 * They show that a library with functions missing still loads, so a caller has to look at
 * missingReportedFunctions() or at the function pointers before using them.
 */
#include "platform/ndi/NDIRuntime.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace corvallet {
namespace NDIRuntimeTest_cpp {

namespace {

// The libraries are the tests' FAKE NDI runtime (tests/support/fakendi), not NDI.
QString fakeNDILibrary(const char* variant)
{
    // Each variant sits in a folder of its own under the same file name, so the folder alone tells
    // them apart.
    return QStringLiteral(CORVALLET_FAKE_NDI_DIR "/") + QLatin1String(variant) + QStringLiteral("/libndi.so.6");
}

TEST(NDIRuntimeCandidates, OverrideThenOwnFolderThenInstallerFoldersThenSystemFolders)
{
    NDIRuntime::Environment environment;
    environment.overridePath = QStringLiteral("/srv/ndi/libndi.so.6");
    environment.applicationDir = QStringLiteral("/opt/corvallet/bin");
    environment.runtimeDirV6 = QStringLiteral("/opt/ndi6/lib");
    environment.runtimeDirV5 = QStringLiteral("/usr/lib");  // also a system folder: listed once
    const QStringList paths = NDIRuntime::candidatePaths(environment);
    // The override is a complete file path and is listed as given, while a folder gives three
    // names: .so.6, .so.5, then .so. The application's own folder is reached from its bin
    // directory, /opt/corvallet/bin becoming /opt/corvallet/lib/corvallet. /usr/local/lib follows
    // directly because /usr/lib, already listed through runtimeDirV5, is not repeated.
    const QStringList expectedStart{
        "/srv/ndi/libndi.so.6",
        "/opt/corvallet/lib/corvallet/libndi.so.6", "/opt/corvallet/lib/corvallet/libndi.so.5",
        "/opt/corvallet/lib/corvallet/libndi.so",
        "/opt/ndi6/lib/libndi.so.6", "/opt/ndi6/lib/libndi.so.5", "/opt/ndi6/lib/libndi.so",
        "/usr/lib/libndi.so.6", "/usr/lib/libndi.so.5", "/usr/lib/libndi.so",
        "/usr/local/lib/libndi.so.6",
    };
    // Compares just the first 11 entries; for the later system folders the loop below checks
    // presence, not position.
    EXPECT_EQ(paths.mid(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(paths.count(QStringLiteral("/usr/lib/libndi.so.6")), 1);
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libndi.so.6", "/opt/ndi/lib/libndi.so.5"})
        EXPECT_TRUE(paths.contains(QLatin1String(path))) << path;
}

TEST(NDIRuntimeCandidates, WithoutEnvironmentOnlyTheSystemFolders)
{
    const QStringList paths = NDIRuntime::candidatePaths(NDIRuntime::Environment{});
    // Stops here on an empty list, since first() needs at least one entry.
    ASSERT_FALSE(paths.isEmpty());
    // Unset fields add nothing ahead of the system folders, such as a "/libndi.so.6" made from an
    // empty folder name.
    EXPECT_EQ(paths.first(), QStringLiteral("/usr/lib/libndi.so.6"));
}

TEST(NDIRuntimeLoad, NothingThatOpensIsRuntimeMissing)
{
    const QString folder = test::makeTempDir(QStringLiteral("ndi"));
    QFile notALibrary(folder + QStringLiteral("/libndi.so.6"));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not a shared object");
    // Closing flushes the text to disk, so load() meets a file that exists but is no library.
    notALibrary.close();
    // Three ways to fail: no such file, a file that is not a library, and a bare name. The dynamic
    // loader would look up a bare name on its own search path, so with a library installed there
    // this holds only if load() does not follow that search.
    EXPECT_EQ(NDIRuntime::load({folder + QStringLiteral("/missing/libndi.so.6"), notALibrary.fileName(),
                                QStringLiteral("libndi.so.6")}),
              nullptr);
    EXPECT_EQ(NDIRuntime::load({}), nullptr);
}

TEST(NDIRuntimeLoad, FirstCandidateThatOpensWins)
{
    // The first path does not exist and is passed over; both fakes after it can be opened, so
    // path() shows that order decides, not completeness.
    const auto runtime = NDIRuntime::load({QStringLiteral("/nonexistent/libndi.so.6"), fakeNDILibrary("no-optional"),
                                           fakeNDILibrary("complete")});
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime->path(), fakeNDILibrary("no-optional"));
}

TEST(NDIRuntimeLoad, BindsByNameAndReportsWhatIsMissing)
{
    const auto complete = NDIRuntime::load({fakeNDILibrary("complete")});
    ASSERT_NE(complete, nullptr);
    EXPECT_TRUE(complete->missingReportedFunctions().isEmpty());
    EXPECT_TRUE(complete->initialize && complete->destroy && complete->findCreateV2 && complete->findDestroy
                && complete->findGetCurrentSources && complete->findWaitForSources && complete->recvCreateV3
                && complete->recvDestroy && complete->recvCaptureV3 && complete->recvFreeVideoV2
                && complete->recvFreeAudioV3 && complete->recvSetTally);
    EXPECT_TRUE(complete->sendCreate && complete->sendDestroy && complete->sendVideoV2 && complete->sendAudioV2);
    // Any other function is found by name.
    EXPECT_NE(complete->symbol("fake_ndi_stats"), nullptr);
    // An unknown name gives null, so the result needs a check before it is called.
    EXPECT_EQ(complete->symbol("NDIlib_no_such_function"), nullptr);

    const auto noReceive = NDIRuntime::load({fakeNDILibrary("no-receive")});
    ASSERT_NE(noReceive, nullptr);
    // The list is compared in order, so the order in which missing names are reported matters too.
    EXPECT_EQ(noReceive->missingReportedFunctions(),
              QStringList({"NDIlib_recv_create_v3", "NDIlib_recv_capture_v3"}));
    // A missing function leaves its own pointer null, while the others are still bound.
    EXPECT_EQ(noReceive->recvCreateV3, nullptr);
    EXPECT_NE(noReceive->recvDestroy, nullptr);

    // Tally and the finder's wait are optional: their absence is not reported.
    const auto noOptional = NDIRuntime::load({fakeNDILibrary("no-optional")});
    ASSERT_NE(noOptional, nullptr);
    EXPECT_TRUE(noOptional->missingReportedFunctions().isEmpty());
    // Being left out of the report does not make these callable: code that uses them must test the
    // pointer first.
    EXPECT_EQ(noOptional->recvSetTally, nullptr);
    EXPECT_EQ(noOptional->findWaitForSources, nullptr);

    // The sending functions are the sender's to miss: receiving does not report them.
    const auto noSend = NDIRuntime::load({fakeNDILibrary("no-send")});
    ASSERT_NE(noSend, nullptr);
    EXPECT_TRUE(noSend->missingReportedFunctions().isEmpty());
    // Code that sends has to check these four pointers itself, as an empty report says nothing
    // about them.
    EXPECT_TRUE(!noSend->sendCreate && !noSend->sendDestroy && !noSend->sendVideoV2 && !noSend->sendAudioV2);
}

}  // namespace

}  // namespace NDIRuntimeTest_cpp
}  // namespace corvallet
