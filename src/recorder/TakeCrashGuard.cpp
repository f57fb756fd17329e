/*
 * Steers the crash guard through a take's start, stop and end and the application's quit, keeping
 * no state of its own: the guard's flags decide each step, and the last two also ask TakeFinishing
 * which movies are unfinished.
 */
#include "recorder/TakeCrashGuard.h"

#include "appstate/CrashRecoveryManager.h"
#include "recorder/TakeFinishing.h"

#include <QFileInfo>

namespace corvallet {

QStringList TakeCrashGuard::unfinishedMovies()
{
    QStringList names;
    // Lists only movies whose finish outlasted its bound and whose writer still exists.
    for (const TakeFinishing::Unfinished& movie : TakeFinishing::unfinished())
        names.append(QFileInfo(movie.path).fileName());
    // /a/x.mov and /b/x.mov both give x.mov, which is named once.
    names.removeDuplicates();
    return names;
}

bool TakeCrashGuard::takeStarted(CrashRecoveryManager& guard, const std::optional<QUrl>& projectURL,
                                 bool isRecoveryTake, const std::optional<QString>& movie)
{
    // Not isArmed(): a guard kept only for unfinished movies must fall through and be armed
    // afresh.
    if (guard.isTakeRecording()) {
        // The take goes on in a new file (an encoder restart): the guard
        // names the file recording now.
        if (movie && guard.sentinel() && guard.sentinel()->take != movie)
            guard.nameTake(*movie);
        return false;
    }
    guard.arm(projectURL, isRecoveryTake, movie);
    return true;
}

void TakeCrashGuard::takeStopped(CrashRecoveryManager& guard, const QString& movie)
{
    if (!guard.isTakeRecording())
        return;
    guard.keepForUnfinishedMovies(
        QStringLiteral("%1 stopped; no take records while its movie is finished").arg(movie));
}

void TakeCrashGuard::takeEnded(CrashRecoveryManager& guard)
{
    if (!guard.isArmed())
        return;
    // A movie still within its finish bound is not listed, so calling this before that wait ends
    // would disarm the guard too early.
    if (const QStringList movies = unfinishedMovies(); !movies.isEmpty()) {
        guard.keepForUnfinishedMovies(QStringLiteral("%1 not finished yet").arg(movies.join(QStringLiteral(", "))));
        return;
    }
    guard.disarm();
}

void TakeCrashGuard::quitting(CrashRecoveryManager& guard)
{
    if (!guard.isArmed())
        return;
    if (const QStringList movies = unfinishedMovies(); !movies.isEmpty()) {
        guard.leaveForNextLaunch(QStringLiteral("%1 not finished at the quit; the next launch recovers it")
                                     .arg(movies.join(QStringLiteral(", "))));
        return;
    }
    guard.disarm();
}

}  // namespace corvallet
