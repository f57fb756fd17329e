/*
 * Writes one report on its folder's queue and tells how it ended, even when that folder stops
 * answering. `write` moves the request into a shared state, starts the first attempt and waits on
 * the state's future. An attempt ends in `landed` once its write has run, with `pastBound` coming
 * before it if the time ran out. The notice posted for a late or failed write can start further
 * attempts in other folders. The worker and the main thread meet in the atomic `settled`; the
 * promise, the flags and the notice are touched on the main thread.
 */
#include "reports/ReportWrite.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/UserFileWrites.h"
#include "log/AlertCenter.h"
#include "log/AppLog.h"
#include "reports/SessionSummaryPdf.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#include <atomic>
#include <optional>

namespace corvallet {

namespace {

const QString kCategory = QStringLiteral("pdf");

// One report's way to the disk, shared by its writes (the chosen folder's,
// and one to where the person saved it instead) and its notice.
struct ReportState : std::enable_shared_from_this<ReportState> {
    QString path;
    // Set before the first attempt and left unchanged from then on, since queued writes read it
    // off the main thread.
    QByteArray bytes;
    QString what;
    std::chrono::milliseconds bound{0};
    // A write stuck in its queue can outlive the alert center. The pointer then turns null, so it
    // is tested before each use.
    QPointer<AlertCenter> alerts;
    std::function<void(const QString&)> late;
    std::function<void(const QString&, std::function<void(std::optional<QString>)>)> chooseElsewhere;

    // Saved somewhere: a write whose turn has not come yet is dropped.
    std::atomic<bool> settled{false};
    // Main thread from here on.
    QPromise<Expected<QString>> outcome;
    bool answered = false;
    // Set when the first write passes its bound. From then on `landed` reports that write's end
    // itself, in the log and, on failure, on a notice.
    bool overdue = false;
    std::optional<QUuid> notice;

    // The first result wins. Two writes can both land, because `settled` is tested only as the
    // first one starts, and the promise may be finished just once.
    void answer(Expected<QString> result)
    {
        if (std::exchange(answered, true))
            return;
        outcome.addResult(std::move(result));
        outcome.finish();
    }

    void dismissNotice()
    {
        if (notice && alerts)
            alerts->dismiss(*notice);
        notice.reset();
    }

    // Offers to save the report elsewhere, saying `message`.
    void postNotice(const QString& message)
    {
        // Takes the earlier notice down first, so a report has at most one open.
        dismissNotice();
        if (!alerts)
            return;
        AppNotice card;
        card.title = ReportWrite::noticeTitle();
        card.message = message;
        card.style = AppNotice::Style::card;
        card.isWarning = true;
        if (chooseElsewhere) {
            AppNotice::Action saveElsewhere;
            saveElsewhere.title = ReportWrite::saveElsewhereTitle();
            saveElsewhere.role = AppNotice::Action::Role::prominent;
            // The notice keeps the report while it is open.
            saveElsewhere.run = [self = shared_from_this()] { self->elsewhere(); };
            card.actions.append(saveElsewhere);
        }
        notice = card.id;
        alerts->post(card);
    }

    // Writes the report to `to` on its folder's queue, within the bound.
    void attempt(const QString& to, bool elsewhere)
    {
        const QString folder = FolderQueues::folderOf(to);
        // Only the write's closure keeps this handle once `attempt` returns. The bound's closure
        // doesn't, so the file still counts as being written after the bound has passed.
        std::shared_ptr<void> held = UserFileWrites::begin(
            QStringLiteral("%1 in %2").arg(QFileInfo(to).fileName(), folder));
        std::shared_ptr<ReportState> self = shared_from_this();
        FolderQueues::runWithin(
            folder, bound,
            [self, to, elsewhere, held] {
                // Saved elsewhere before this write's turn: the report is
                // where the person put it.
                if (!elsewhere && self->settled.load())
                    return;
                const Expected<void> written = writeSessionSummaryPDF(to, self->bytes);
                // Stored on the worker, before `landed` is queued, so a bound or a chosen path
                // handled in between already sees the report as saved.
                if (written)
                    self->settled.store(true);
                runOnMain([self, to, elsewhere, written] { self->landed(to, elsewhere, written); });
            },
            [self, folder, to, elsewhere] { self->pastBound(folder, to, elsewhere); });
    }

    void pastBound(const QString& folder, const QString& to, bool elsewhere)
    {
        // The report was saved before this call got its turn, so there is nothing to announce.
        if (settled.load() && !elsewhere)
            return;
        const QString why = ReportWrite::notAnsweringText(folder, bound);
        const QString said = elsewhere
            ? QStringLiteral("%1 is not saved to %2 either: %3; it is saved there once that folder answers.")
                  .arg(capitalised(what), to, why)
            : QStringLiteral("%1 is not saved: %2. It is saved to %3 once the folder answers, or can be saved "
                             "elsewhere now.")
                  .arg(capitalised(what), why, to);
        applog::error(kCategory, said, true);
        postNotice(said);
        // The order matters: an attempt elsewhere must not set `overdue`, and the flag has to be
        // set even when there is no `late`, because `landed` reads it.
        if (!elsewhere && !std::exchange(overdue, true) && late)
            late(why);
    }

    void landed(const QString& to, bool elsewhere, const Expected<void>& written)
    {
        // A failed write elsewhere leaves the outcome open, since the first write may still land
        // or another place be chosen. A failed first write answers, overdue or not.
        if (!written) {
            const QString why = written.error().message;
            if (elsewhere || overdue) {
                applog::error(kCategory,
                              QStringLiteral("%1 could not be saved to %2: %3").arg(capitalised(what), to, why), true);
                postNotice(QStringLiteral("%1 could not be saved to %2: %3. It can be saved elsewhere.")
                               .arg(capitalised(what), to, why));
            }
            // Within the bound, the caller says the failure.
            if (!elsewhere)
                answer(Expected<QString>(makeError(QStringLiteral("ReportWrite"), 1, why)));
            return;
        }
        dismissNotice();
        if (elsewhere)
            applog::info(kCategory, QStringLiteral("%1 is saved to %2 instead of %3")
                                        .arg(capitalised(what), to, FolderQueues::folderOf(path)));
        else if (overdue)
            applog::info(kCategory,
                         QStringLiteral("%1 is saved to %2 now that its folder answers").arg(capitalised(what), to));
        answer(to);
    }

    void elsewhere()
    {
        // The button can be pressed after a write succeeded but before `landed` has removed the
        // notice.
        if (settled.load() || !chooseElsewhere)
            return;
        // The answer may come much later, so the callback keeps the state alive and tests
        // `settled` again: the folder may have answered while the person was choosing.
        chooseElsewhere(QFileInfo(path).fileName(), [self = shared_from_this()](std::optional<QString> chosen) {
            if (chosen && !chosen->isEmpty() && !self->settled.load())
                self->attempt(*chosen, true);
        });
    }

    // `what` is worded for the middle of a sentence: "the session summary of Gala.mov" becomes
    // "The session summary of Gala.mov".
    static QString capitalised(QString text)
    {
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        return text;
    }
};

}  // namespace

QString ReportWrite::notAnsweringText(const QString& folder, std::chrono::milliseconds bound)
{
    // Dividing by a double keeps fractions: 5000 ms reads "5 s" and 2500 ms "2.5 s".
    return QStringLiteral("the folder %1 has not answered for %2 s").arg(folder, QString::number(bound.count() / 1000.0));
}

QString ReportWrite::noticeTitle()
{
    return QStringLiteral("Session Summary Not Saved");
}

QString ReportWrite::saveElsewhereTitle()
{
    return QStringLiteral("Save Elsewhere\u2026");
}

QCoro::Task<Expected<QString>> ReportWrite::write(Request request)
{
    // Has to be owned by a shared_ptr before `attempt` runs, because `shared_from_this` throws
    // without one.
    auto state = std::make_shared<ReportState>();
    state->path = request.path;
    state->bytes = std::move(request.bytes);
    state->what = std::move(request.what);
    state->bound = request.bound;
    state->alerts = request.alerts;
    state->late = std::move(request.late);
    state->chooseElsewhere = std::move(request.chooseElsewhere);
    state->outcome.start();
    // Taken before the state is let go below; the future holds its share of the result by itself.
    QFuture<Expected<QString>> outcome = state->outcome.future();
    state->attempt(state->path, false);
    // The state lives on in its writes and its notice; this waits only for
    // its answer.
    state.reset();
    const Expected<QString> saved = co_await outcome;
    co_return saved;
}

}  // namespace corvallet
