// How a sound server listening on a local socket stands, read from a folder
// laid out as /proc: the process named as a server that holds the listening
// socket bound at one of the paths, stopped or running; gone when no such
// socket listens; one this program may not look into stands by its state
// only when it runs as the user that made the socket. PulseAudio's and
// PipeWire's servers as JACK's.

#include "platform/media/JackProbeClient.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <unistd.h>

#include <gtest/gtest.h>

namespace SoundServerStandingTest_cpp {

using namespace corvallet;

namespace {

struct StandingCase {
    const char* name;
    const char* process;     // the process's name (comm)
    char state;              // its state in its stat line
    bool listens;            // its socket is listed as listening
    const char* boundAt;     // the path its socket is bound at
    JackProbeClient::Standing standing;
    bool fdsReadable = true;  // false: another user's, its fds not to be read
    // Where set, the socket's file is there (made by this user) and the
    // process runs as this user ("ours") or another ("another").
    const char* runsAs = nullptr;
};

const char* const kPath = "/run/user/1000/pulse/native";

void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class SoundServerStanding : public ::testing::TestWithParam<StandingCase> {};

}  // namespace

TEST_P(SoundServerStanding, IsReadFromTheProcessHoldingItsListeningSocket)
{
    const StandingCase& c = GetParam();
    const QString proc = test::makeTempDir(QStringLiteral("proc"));
    QByteArray path = kPath;
    QByteArray boundAt = c.boundAt;
    if (c.runsAs) {
        // A socket's file of this user's, and the server's uid.
        path = QFile::encodeName(proc + QStringLiteral("/socket/native"));
        boundAt = path;
        ASSERT_NO_FATAL_FAILURE(write(QString::fromUtf8(path), ""));
        const uint uid = std::strcmp(c.runsAs, "ours") == 0 ? ::geteuid() : ::geteuid() + 1;
        ASSERT_NO_FATAL_FAILURE(write(proc + QStringLiteral("/123/status"),
                                      QStringLiteral("Name:\t%1\nUid:\t%2\t%2\t%2\t%2\n").arg(QString::fromUtf8(c.process)).arg(uid).toUtf8()));
    }
    // "Num RefCount Protocol Flags Type St Inode Path"
    const QByteArray flags = c.listens ? "00010000" : "00000000";
    ASSERT_NO_FATAL_FAILURE(write(proc + QStringLiteral("/net/unix"),
                                  "Num       RefCount Protocol Flags    Type St Inode Path\n"
                                  "0000000000000000: 00000002 00000000 " + flags + " 0001 01 4242 " + boundAt + "\n"));
    // A process of another name holding nothing of it, and the server.
    ASSERT_NO_FATAL_FAILURE(write(proc + QStringLiteral("/77/comm"), "bash\n"));
    ASSERT_NO_FATAL_FAILURE(write(proc + QStringLiteral("/77/stat"), "77 (bash) T 1\n"));
    QDir().mkpath(proc + QStringLiteral("/77/fd"));
    ASSERT_NO_FATAL_FAILURE(write(proc + QStringLiteral("/123/comm"), QByteArray(c.process) + "\n"));
    ASSERT_NO_FATAL_FAILURE(
        write(proc + QStringLiteral("/123/stat"), "123 (" + QByteArray(c.process) + ") " + QByteArray(1, c.state) + " 1 123\n"));
    if (c.fdsReadable) {
        QDir().mkpath(proc + QStringLiteral("/123/fd"));
        ASSERT_TRUE(QFile::link(QStringLiteral("socket:[4242]"), proc + QStringLiteral("/123/fd/3")));
    }

    const JackProbeClient::Standing standing = JackProbeClient::listenerStanding(
        {path}, {QByteArrayLiteral("pulseaudio"), QByteArrayLiteral("pipewire-pulse")}, proc);
    EXPECT_EQ(int(standing), int(c.standing)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SoundServerStanding,
    ::testing::Values(
        StandingCase{"stopped", "pulseaudio", 'T', true, kPath, JackProbeClient::Standing::stopped},
        StandingCase{"stoppedByADebugger", "pipewire-pulse", 't', true, kPath, JackProbeClient::Standing::stopped},
        StandingCase{"running", "pulseaudio", 'S', true, kPath, JackProbeClient::Standing::running},
        StandingCase{"busy", "pulseaudio", 'R', true, kPath, JackProbeClient::Standing::running},
        StandingCase{"aZombie", "pulseaudio", 'Z', true, kPath, JackProbeClient::Standing::gone},
        StandingCase{"notListening", "pulseaudio", 'T', false, kPath, JackProbeClient::Standing::gone},
        StandingCase{"boundElsewhere", "pulseaudio", 'T', true, "/tmp/other/native", JackProbeClient::Standing::gone},
        // A process of another name holding the socket is no server.
        StandingCase{"heldByAnother", "jackd", 'T', true, kPath, JackProbeClient::Standing::gone},
        StandingCase{"heldByAnotherRunning", "jackd", 'S', true, kPath, JackProbeClient::Standing::gone},
        // Another user's server, whose fds this program may not read (here
        // its fd folder is not there), stands by its name and state.
        StandingCase{"anotherUsersStopped", "pulseaudio", 'T', true, kPath, JackProbeClient::Standing::stopped, false},
        StandingCase{"anotherUsersRunning", "pipewire-pulse", 'S', true, kPath, JackProbeClient::Standing::running, false},
        StandingCase{"anotherUsersZombie", "pulseaudio", 'Z', true, kPath, JackProbeClient::Standing::gone, false},
        StandingCase{"anotherNamesUnread", "bash", 'T', true, kPath, JackProbeClient::Standing::gone, false},
        // Where the socket's file tells who made it, an unread server of
        // that user stands by its state; another user's, stopped or
        // running, is not the one listening there.
        StandingCase{"oursUnreadStopped", "pulseaudio", 'T', true, "", JackProbeClient::Standing::stopped, false, "ours"},
        StandingCase{"anotherUsersStoppedBesideOurSocket", "pulseaudio", 'T', true, "", JackProbeClient::Standing::gone, false,
                     "another"},
        StandingCase{"anotherUsersRunningBesideOurSocket", "pulseaudio", 'S', true, "", JackProbeClient::Standing::gone,
                     false, "another"}),
    [](const ::testing::TestParamInfo<StandingCase>& info) { return std::string(info.param.name); });

}  // namespace SoundServerStandingTest_cpp
