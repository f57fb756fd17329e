#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet::test {

// The private root folder of this test process. Every XDG folder and the
// temporary folder point inside it, so tests never touch the user's files.
QString isolatedRoot();

// A fresh folder inside the isolated root; removed with the process' root.
QString makeTempDir(const QString& prefix = QStringLiteral("t"));

// Spins the Qt event loop until `done` holds or `limit` runs out. Returns
// whether it holds. The limit only bounds a hung test; never assert on time.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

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

// Sets up the environment of this process (its own home, XDG folders and
// runtime folder, no session bus); called by the test main.
void isolateEnvironment();
void removeIsolatedRoot();

}  // namespace corvallet::test
