/*
 * Runs the steps from a pair of picks to a finished comparison as coroutines that wait for work on
 * folder queues. `applyCompareRequest` refreshes the candidates, turns two files into picks and
 * goes on to `startComparison`, which refreshes again before it loads both sides. Members are
 * written on the model's side of each wait, never inside the queued work. After each wait the code
 * first checks that the model still exists and was not cancelled, and only then touches members.
 * Views learn of new state through `changed`.
 */
#include "statistics/CompareRootModel.h"
#include "foundation/FolderQueues.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

namespace corvallet {

CompareRootModel::CompareRootModel(Environment env, QObject* parent) : QObject(parent), m_env(std::move(env)) {}

CompareRootModel::~CompareRootModel()
{
    m_token.cancel();
}

void CompareRootModel::setSelA(const std::optional<QUuid>& id)
{
    m_selA = id;
    emit changed();
}

void CompareRootModel::setSelB(const std::optional<QUuid>& id)
{
    m_selB = id;
    emit changed();
}

void CompareRootModel::close()
{
    // The token is never replaced, so closing is final: a refresh or build started afterwards
    // stops at its first check as well.
    m_token.cancel();
}

QCoro::Task<void> CompareRootModel::refreshCandidates()
{
    // The environment is asked here, before the first wait, so its functions run on the caller's
    // thread. The worker gets only its own copy of the merged list.
    const QList<LibraryRecording> merged = CompareCandidates::merged(
        m_env.projectRecordings ? m_env.projectRecordings() : QList<ProjectRecording>(),
        m_env.libraryRecordings ? m_env.libraryRecordings() : QList<LibraryRecording>(),
        QDateTime::currentDateTimeUtc(), m_env.projectFolder ? m_env.projectFolder() : std::nullopt);
    // Taken before the wait, because the model may be destroyed during it and `this` could not be
    // tested afterwards.
    QPointer<CompareRootModel> self(this);
    const CancelToken token = m_token;
    // The takes are found on the project folder's queue.
    const std::optional<QUrl> projectFolder = m_env.projectFolder ? m_env.projectFolder() : std::nullopt;
    QFuture<QList<CompareCandidates::Candidate>> resolving = FolderQueues::future(
        projectFolder ? projectFolder->toLocalFile() : QString(), [merged] { return CompareCandidates::resolve(merged); });
    const QList<CompareCandidates::Candidate> found = co_await resolving;
    if (!self || token.isCancelled())
        co_return;
    m_candidates = found;
    emit changed();
}

// Fills only the picks that are empty. Candidates come newest first, so with [Tuesday, Monday] B
// becomes Tuesday and A becomes Monday, and the comparison runs from the earlier take to the later
// one. With a single candidate only B can be filled.
void CompareRootModel::applyDefaultPicks()
{
    if (!m_selB && !m_candidates.isEmpty())
        m_selB = m_candidates.at(0).recording.id;
    if (!m_selA && m_candidates.size() >= 2)
        m_selA = m_candidates.at(1).recording.id;
    emit changed();
}

QCoro::Task<void> CompareRootModel::applyCompareRequest(std::pair<QUrl, QUrl> request)
{
    QPointer<CompareRootModel> self(this);
    QCoro::Task<void> refreshing = refreshCandidates();
    co_await std::move(refreshing);
    // The order of the two tests matters: `m_token` is a member and may be read only once `self`
    // is known to be alive.
    if (!self || m_token.isCancelled())
        co_return;
    m_selA = CompareCandidates::matchCandidate(request.first.toLocalFile(), m_candidates);
    m_selB = CompareCandidates::matchCandidate(request.second.toLocalFile(), m_candidates);
    // Fails when a file has no candidate, and also when both files lead to the same one.
    if (canCompare()) {
        QCoro::Task<void> building = startComparison();
        co_await std::move(building);
    } else {
        m_errorText = QString::fromUtf8(kNoCueDataPick);
        emit changed();
    }
}

QCoro::Task<void> CompareRootModel::startComparison()
{
    m_errorText.reset();
    QPointer<CompareRootModel> self(this);
    const CancelToken token = m_token;
    // The lists may have changed since the picks were made: check them again.
    QCoro::Task<void> refreshing = refreshCandidates();
    co_await std::move(refreshing);
    if (!self || token.isCancelled())
        co_return;
    std::optional<LibraryRecording> a, b;
    // The recordings are copied out of the list, since another refresh may replace `m_candidates`
    // while the build is running.
    for (const auto& c : std::as_const(m_candidates)) {
        if (!a && m_selA && c.recording.id == *m_selA)
            a = c.recording;
        if (!b && m_selB && c.recording.id == *m_selB)
            b = c.recording;
    }
    if (!a || !b) {
        emit changed();
        co_return;
    }
    const std::optional<QUrl> urlA = m_env.projectURL ? m_env.projectURL(a->id) : std::nullopt;
    const std::optional<QUrl> urlB = m_env.projectURL ? m_env.projectURL(b->id) : std::nullopt;
    m_loading = true;
    emit changed();
    const auto maker = m_env.runTimes;
    using Sides = std::pair<std::optional<RehearsalSide>, std::optional<RehearsalSide>>;
    // Both sides load one after the other in a single job on the queue of A's folder. The token is
    // checked in between, so closing the sheet during the first load spares the second. The empty
    // pair returned then is not taken for a read error, because the cancel check after the wait
    // comes first.
    QFuture<Sides> building = FolderQueues::future(urlA ? FolderQueues::folderOf(urlA->toLocalFile()) : QString(),
                                                   [a = *a, b = *b, urlA, urlB, maker, token]() -> Sides {
        std::optional<RehearsalSide> sideA = RehearsalSide::load(a, urlA, maker);
        if (token.isCancelled())
            return {};
        return {sideA, RehearsalSide::load(b, urlB, maker)};
    });
    const Sides sides = co_await building;
    if (!self || token.isCancelled())
        co_return;
    m_loading = false;
    if (sides.first && sides.second)
        m_comparison = RehearsalComparison::make(*sides.first, *sides.second);
    else
        m_errorText = QString::fromUtf8(kCouldNotRead);
    emit changed();
}

// Picks that are still set are kept. `applyDefaultPicks` also emits `changed`, which announces the
// two resets.
void CompareRootModel::pickAgain()
{
    m_comparison.reset();
    m_errorText.reset();
    applyDefaultPicks();
}

}  // namespace corvallet
