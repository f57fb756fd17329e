#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvallet {

class CrashRecoveryManager;

// The crash guard as takes start, stop and end and as the application
// quits. The guard's "recording" says whether a take records now, and its
// start and show are that take's: a stop clears it at once, while the
// take's movie is still being finished (a folder that hangs holds that for
// its bound), so a death from then on restarts no take; the next take to
// start arms it afresh. A take whose movie is still unfinished (its folder
// took no writes) keeps the guard once it has ended, so the next launch
// recovers it and says so, but as a guard with no take recording (the next
// launch starts none); otherwise it goes as a clean stop.
class TakeCrashGuard {
public:
    // The movies still waiting on their folders, by file name.
    static QStringList unfinishedMovies();
    // A take starts recording: arms the guard unless it is armed for a take
    // already (then it names `movie`, the new file a take goes on in), also
    // when it is kept only for unfinished movies. Answers whether it armed.
    // `movie` is the path of the movie it records into.
    static bool takeStarted(CrashRecoveryManager& guard, const std::optional<QUrl>& projectURL, bool isRecoveryTake,
                            const std::optional<QString>& movie = std::nullopt);
    // The take recording has been stopped (`movie`, by file name), its
    // movie still to be finished: the guard stays armed, with no take
    // recording.
    static void takeStopped(CrashRecoveryManager& guard, const QString& movie);
    // The take has ended (none records): disarms unless a movie is
    // unfinished, and then keeps the guard with no take recording.
    static void takeEnded(CrashRecoveryManager& guard);
    // The process is about to end: disarms, or leaves the guard for the next
    // launch while a movie is unfinished.
    static void quitting(CrashRecoveryManager& guard);
};

}  // namespace corvallet
