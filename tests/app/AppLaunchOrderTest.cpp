// The order the launch opens its doors in: a desk's script that waits for the
// notes page to answer before it sends finds the show-control inputs already
// listening, so its first Record reaches the take (run in a network
// namespace of its own, on the default ports); a Record that comes while the
// launch still reads its show waits for the show, and says so.
#include "appstate/AppState.h"
#include "log/AppLogManager.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "project/ProjectManager.h"
#include "support/FatDrive.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace AppLaunchOrderTest_cpp {

using namespace corvallet;

constexpr quint16 kNotesPort = 8888;
constexpr quint16 kControlPort = OSCManager::defaultRemoteControlPort;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A desk's script on a thread of its own: it asks for the notes page until
// an HTTP answer comes, then at once sends its datagram to the control port.
class DeskWaitingForNotesPage {
public:
    explicit DeskWaitingForNotesPage(QByteArray datagram) : m_datagram(std::move(datagram)), m_thread([this] { run(); }) {}
    ~DeskWaitingForNotesPage()
    {
        m_stop = true;
        m_thread.join();
    }
    DeskWaitingForNotesPage(const DeskWaitingForNotesPage&) = delete;
    DeskWaitingForNotesPage& operator=(const DeskWaitingForNotesPage&) = delete;

    bool sent() const { return m_sent; }

private:
    bool notesPageAnswers()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval wait{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const sockaddr_in notes = loopback(kNotesPort);
        bool answered = false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&notes), sizeof notes) == 0) {
            const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8888\r\nConnection: close\r\n\r\n";
            if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1)) {
                QByteArray reply;
                char buffer[4096];
                while (!m_stop && !reply.contains("HTTP/1.")) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                        break;
                    if (n > 0)
                        reply.append(buffer, qsizetype(n));
                }
                answered = reply.contains("HTTP/1.");
            }
        }
        ::close(fd);
        return answered;
    }

    void run()
    {
        while (!m_stop) {
            if (!notesPageAnswers()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const sockaddr_in control = loopback(kControlPort);
            ::sendto(fd, m_datagram.constData(), size_t(m_datagram.size()), 0,
                     reinterpret_cast<const sockaddr*>(&control), sizeof control);
            ::close(fd);
            m_sent = true;
            return;
        }
    }

    const QByteArray m_datagram;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_sent{false};
    std::thread m_thread;
};

// The application launches as a person's does (the main window's first
// appearance runs the wiring) while the desk already waits for the page.
TEST(AppLaunchOrder, ARecordSentOnceTheNotesPageAnswersReachesTheTake)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    DeskWaitingForNotesPage desk(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/record")));
    test::WiredApp app(
        [](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.notes.enabled"), true);
            d.set(QStringLiteral("corvallet.notes.port"), int(kNotesPort));
            d.set(QStringLiteral("corvallet.osc.control.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.control.port"), int(kControlPort));
        },
        test::WiredApp::Windows::shownMainWindow);
    ASSERT_TRUE(test::waitUntil([&] { return desk.sent(); }, std::chrono::seconds(60)))
        << "the notes page never answered";
    // The Record was read and the live screen took it up: the take starts.
    AppState& state = app.managers->appState();
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording(); }, std::chrono::seconds(60)))
        << app.log.recentEntriesText(200, 200000).toStdString();
    // The take ends as the operator ends it, before the application goes.
    state.setRequestStop(true);
    EXPECT_TRUE(test::waitUntil([&] { return !state.isRecording() && !state.isFinalizingRecording(); },
                                std::chrono::seconds(90)))
        << app.log.recentEntriesText(200, 200000).toStdString();
}

// The show the launch reopens lies on a drive that hangs (its daemon
// stopped) while a Record comes, from a desk or raised as the crew page, a
// trigger or the menu raise it: the take waits for the show rather than
// start outside it, the log says so, and it starts once the show is open. A
// Stop from the desk meanwhile calls it off: no take starts when the show
// opens.
enum class Record { desk, raised, deskThenStop };
class AppLaunchOrderRecord : public ::testing::TestWithParam<Record> {};

TEST_P(AppLaunchOrderRecord, ARecordWhileTheLaunchStillReadsItsShowWaitsForTheShow)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    // The take's lines go to the process' log, as every recording line does.
    const auto said = [](const QString& text) {
        AppLogManager::shared().flush();
        return AppLogManager::shared().recentEntriesText(2000, 2000000).count(text);
    };
    const QString waits = QStringLiteral("Record came before the show this launch reopens was open: the take starts "
                                         "once it is");
    const QString starts = QStringLiteral("the Record that waited for it starts the take");
    const Record kind = GetParam();
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QUrl show = QUrl::fromLocalFile(test::fatDriveFolder() + QStringLiteral("/Lear.qvshow"));
    {
        test::WiredApp writer;
        ProjectManager& project = writer.managers->projectManager();
        ASSERT_TRUE(project.writeProject(project.buildProject(writer.managers->appState()), show));
    }
    test::UdpTestSocket probe;
    const quint16 port = probe.port();
    probe.close();
    daemon.stop();
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), true);
            d.set(QStringLiteral("corvallet.lastProjectURL"), show.toString());
            d.set(QStringLiteral("corvallet.osc.control.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.control.port"), int(port));
        },
        test::WiredApp::Windows::shownMainWindow);
    // The drive answers again before the application goes, whatever way
    // the test ends: its document queue may be reading the show.
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    AppState& state = app.managers->appState();
    ProjectManager& project = app.managers->projectManager();
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->oscManager().isRemoteControlListening(); }));
    ASSERT_TRUE(project.isReopeningLastProject());

    const qsizetype waitedBefore = said(waits);
    const qsizetype startedBefore = said(starts);
    test::UdpTestSocket desk;
    if (kind == Record::raised)
        state.raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
    else
        desk.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/record")), port);
    ASSERT_TRUE(test::waitUntil([&] { return said(waits) > waitedBefore; }))
        << AppLogManager::shared().recentEntriesText(200, 200000).toStdString();
    if (kind == Record::deskThenStop) {
        desk.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/stop")), port);
        ASSERT_TRUE(app.logHas(QStringLiteral("Stop cancelled a Record that was still waiting to start")));
    }
    test::processEvents();
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.recordPreparing);
    EXPECT_FALSE(project.projectURL().has_value());

    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return project.projectURL().has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(project.projectURL(), std::optional<QUrl>(show));
    if (kind == Record::deskThenStop) {
        // The show is open and the Record's wait is over: none started.
        ASSERT_TRUE(test::waitUntil([&] { return !project.isReopeningLastProject(); }));
        test::processEvents();
        EXPECT_FALSE(state.isRecording());
        EXPECT_FALSE(state.recordPreparing);
        EXPECT_EQ(said(starts), startedBefore);
        return;
    }
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording(); }, std::chrono::seconds(60)))
        << app.log.recentEntriesText(200, 200000).toStdString();
    EXPECT_EQ(said(starts), startedBefore + 1);
    state.setRequestStop(true);
    EXPECT_TRUE(test::waitUntil([&] { return !state.isRecording() && !state.isFinalizingRecording(); },
                                std::chrono::seconds(90)))
        << app.log.recentEntriesText(200, 200000).toStdString();
}

// The show the launch reopens is torn (it reads as no show) and lies on a
// drive that hangs while a Record comes: once the reading ends without a
// show, the Record that waited for it is dropped and said, never a take
// started outside any show.
TEST(AppLaunchOrder, ARecordThatWaitedForAShowThatNeverOpensStartsNoTake)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString path = test::fatDriveFolder() + QStringLiteral("/Torn.qvshow");
    {
        QFile torn(path);
        ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
        ASSERT_GT(torn.write("{\"version\": 3, \"cues\": ["), 0);
    }
    daemon.stop();
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), true);
            d.set(QStringLiteral("corvallet.lastProjectURL"), QUrl::fromLocalFile(path).toString());
        },
        test::WiredApp::Windows::shownMainWindow);
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    AppState& state = app.managers->appState();
    ProjectManager& project = app.managers->projectManager();
    ASSERT_TRUE(project.isReopeningLastProject());
    state.raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
    ASSERT_TRUE(state.recordAwaitsShow());

    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return !project.isReopeningLastProject(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(project.projectURL().has_value());
    // The take's lines go to the process' log, as every recording line does.
    EXPECT_TRUE(test::waitUntil([] {
        AppLogManager::shared().flush();
        return AppLogManager::shared().recentEntriesText(2000, 2000000).contains(
            QStringLiteral("Record dropped: the show this launch reopens did not open"));
    })) << AppLogManager::shared().recentEntriesText(200, 200000).toStdString();
    test::processEvents();
    EXPECT_FALSE(state.recordAwaitsShow());
    EXPECT_FALSE(state.requestRecord());
    EXPECT_FALSE(state.recordPreparing);
    EXPECT_FALSE(state.isRecording());
}

INSTANTIATE_TEST_SUITE_P(Paths, AppLaunchOrderRecord,
                         ::testing::Values(Record::desk, Record::raised, Record::deskThenStop),
                         [](const ::testing::TestParamInfo<Record>& info) {
                             return info.param == Record::desk     ? std::string("FromADesk")
                                    : info.param == Record::raised ? std::string("RaisedAsTheCrewPageAndMenusRaiseIt")
                                                                   : std::string("FromADeskThenStopped");
                         });

}  // namespace AppLaunchOrderTest_cpp
