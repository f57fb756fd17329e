#pragma once

#include "account/AutoReportSender.h"
#include "appstate/PendingReportEmail.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/SessionType.h"
#include "project/ReportSettings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class ProjectManager;
class Scheduler;

// What an automatic report e-mail carries (the automatic sender's payload).
using AutoReportPayload = AutoReportSender::Payload;

// The last step after a take: decides what happens to the session summary
// PDF just written: a report draft for the cloud show, an automatic e-mail
// (at once or held for the daily send), the report e-mail offered to the
// operator (AppState's pendingSessionReport), a request to sign in first, or
// nothing. Keeps no state; everything runs on the main thread, and the draft
// submission and the immediate sending run as main-thread tasks it does not
// wait for.
class ReportHandOff {
public:
    // The neighbours the hand-off reaches: the account, the cloud live-notes
    // client, the cloud report requests, the automatic sender, the live
    // screen's cloud-sync toast and the recorder. A missing one counts as
    // signed out / no token / no recording start / nothing sent.
    struct Neighbours {
        std::function<bool()> isSignedIn;
        std::function<std::optional<QString>()> storedAccessToken;
        std::function<std::optional<double>()> lastRecordingStartedAtEpoch;
        // The report draft request; its answer text (success or failure) is shown.
        std::function<QCoro::Task<QString>(QString showCode, bool notify, QString accessToken, double startedAt)>
            postReportDraft;
        // E-mails now; run inside a main-thread task the hand-off starts.
        std::function<QCoro::Task<void>(AutoReportPayload)> sendReport;
        std::function<void(const AutoReportPayload&)> holdDaily;   // replaces the payload held for the daily send
        std::function<void(const QString&)> showCloudSyncToast;
        std::function<double()> recorderDuration;                  // seconds of the take just recorded
    };

    // The facts a decision rests on, read when the hand-off runs.
    struct Facts {
        QStringList recipients;                  // as the project stores them
        bool cloudEnabled = false;
        std::optional<QString> cloudCode;
        ReportMode mode = ReportMode::autoSend;
        AutoSendTrigger trigger = AutoSendTrigger::everyRecording;
        bool signedIn = false;
        std::optional<QString> accessToken;      // non-empty when present
        bool stopWasManual = false;
        SessionType sessionType = SessionType::techRehearsal;
        bool autoEmailSessionReport = false;
        std::optional<double> showEndCue;
        QList<CueEvent> cues;
    };

    enum class Action {
        nothing,
        submitDraft,     // signed in: the draft task starts (notify as decided)
        signInForDraft,  // "Sign in to store the report draft for this show."
        sendNow,
        holdDaily,
        offerEmail,      // signed in: pendingSessionReport is set
        signInForEmail,  // "Sign in to email the session report to the show team."
    };
    struct Decision {
        Action action = Action::nothing;
        bool notify = false;                 // submitDraft
        QStringList recipients;              // cleaned
        std::optional<QString> showCode;     // the cloud code when cloud live notes are on
        bool operator==(const Decision&) const = default;
    };

    static Decision decide(const Facts& facts);
    // Trimmed (white space and line breaks), kept when they contain "@", order kept.
    static QStringList cleanRecipients(const QStringList& recipients);
    // A cue whose number lies within 0.001 of `number`.
    static bool cuesContainCueNumber(const QList<CueEvent>& cues, double number);
    // "%d:%02d:%02d" of the seconds rounded to whole seconds (halves away from zero).
    static QString durationText(double seconds);
    // Display name of the department with the most notes that are not markers
    // (strictly more replaces; ties keep the first met); none without such notes.
    static std::optional<QString> topDepartment(const QList<NoteEvent>& notes);
    static int lightingCueCount(const QList<CueEvent>& cues);

    static QString signInForDraftText() { return QStringLiteral("Sign in to store the report draft for this show."); }
    static QString signInForEmailText() { return QStringLiteral("Sign in to email the session report to the show team."); }
    static QString draftNotReadyText() { return QStringLiteral("Couldn't store the report draft, cloud not ready."); }
    static constexpr int kDraftDelayMs = 2500;

    // `scheduler`: the main thread's, which times the draft's wait.
    ReportHandOff(AppState& appState, ProjectManager& project, Scheduler& scheduler, Neighbours neighbours);

    // The hand-off for one take. Returns what it decided (for the log and tests).
    Decision handOff(const QUrl& pdfURL, const QUrl& videoURL, const QList<CueEvent>& cues,
                     const QList<NoteEvent>& notes, const QString& showName, const QString& sessionLabel);

    // 2.5 s later, sends the report draft when there is a token and a cloud
    // recording start, showing the answer (or the not-ready text) in the
    // cloud-sync toast. Returns at once.
    void submitReportDraft(const QString& showCode, bool notify);

private:
    Facts gatherFacts(const QList<CueEvent>& cues) const;
    void toast(const QString& text) const;

    AppState& m_appState;
    ProjectManager& m_project;
    Scheduler& m_scheduler;
    Neighbours m_neighbours;
};

}  // namespace corvallet
