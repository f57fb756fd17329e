#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <sys/types.h>

namespace testing {
class Message;
}

namespace corvallet::test {

// The private root folder of this test process. Every XDG folder and the
// temporary folder point inside it, so tests never touch the user's files.
QString isolatedRoot();

// A fresh folder inside the isolated root; removed with the process' root.
QString makeTempDir(const QString& prefix = QStringLiteral("t"));

// Runs the Qt event loop until `done` holds or `limit` runs out, asking again
// after each event and at least every 2 ms. Returns
// whether it holds. The limit only bounds a hung test; never assert on time.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Stops process `pid` (SIGSTOP) and returns once every thread of it stands
// stopped. kill() returns with the signal only queued: the stop begins when
// the thread it went to next runs, and on a loaded machine the process's
// other threads may meanwhile go on (a server answering one more request).
// Runs no events meanwhile. False when the signal could not be sent or some
// thread has not stopped within `limit` (a hang guard only).
bool stopProcess(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(60));

// The ids of this process' threads.
std::set<pid_t> threadIds();
// The ids of those named `name` (the kernel's name of each, its comm).
std::set<pid_t> threadIdsNamed(const QString& name);

// What an asynchronous question answers, waited for on the event loop; `ask`
// hands the question its answer callback. None when no answer came.
template <typename T, typename Ask>
std::optional<T> waitForAnswer(Ask ask)
{
    const auto got = std::make_shared<std::optional<T>>();
    ask([got](T answer) { *got = std::move(answer); });
    waitUntil([&got] { return got->has_value(); });
    return *got;
}

// Spins the Qt event loop for a few turns, delivering queued calls.
void processEvents(int turns = 3);

// Runs the Qt event loop for `length`, asleep between events: a loop of
// processEvents() would hold a processor, at real-time priority on the main
// thread of a take, above a sound server's own main loop.
void runEventsFor(std::chrono::milliseconds length);

// What a test does when it cannot get what its proof needs (a tool, a JACK
// server, a namespace): it fails with the reason, unless this run was told the
// machine lacks it, when it skips with the reason. CORVALLET_TEST_LACKS holds
// the words a reason names what is lacking by (commas or spaces between them,
// any case, e.g. "jack,ffmpeg,tesseract"); a reason holding one of them is a
// skip. Use it where a test would skip: `CORVALLET_MISSING() << "ffmpeg is
// not installed";` ends the test function.
bool runToldTheMachineLacks(const std::string& reason);

class MissingNeed {
public:
    MissingNeed(const char* file, int line) : m_file(file), m_line(line) {}
    void operator=(const ::testing::Message& reason) const;

private:
    const char* m_file;
    int m_line;
};

#define CORVALLET_MISSING() return ::corvallet::test::MissingNeed(__FILE__, __LINE__) = ::testing::Message()

// Sets up the environment of this process (its own home, XDG folders and
// runtime folder, no session bus); called by the test main.
void isolateEnvironment();
void removeIsolatedRoot();
// Whether this process is the first test program, not one a test started.
bool isFirstTestProgram();

}  // namespace corvallet::test
