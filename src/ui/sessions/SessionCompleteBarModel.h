#pragma once

#include "appstate/PendingReportEmail.h"
#include "reports/ReportDelivery.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AccountManager;
class AppState;
class CueManager;
class PlayerManager;
class Scheduler;

// What the session-complete bar shows and does, without pixels: the report
// offered in AppState's pendingSessionReport, the take name typed and saved
// into the take's metadata, opening the take in the player, and sending the
// report by e-mail or as a cloud draft. Main thread.
//
// The bar's state (typed name, saved name, status) belongs to one report: a
// new report starts with an empty field, no saved name and no status, and a
// delivery still running for the old one neither shows its answer on the new
// one nor closes it.
class SessionCompleteBarModel : public QObject {
    Q_OBJECT

public:
    struct Neighbours {
        AppState* appState = nullptr;            // required
        AccountManager* account = nullptr;       // none: no token, the report actions do nothing
        PlayerManager* player = nullptr;
        CueManager* cueManager = nullptr;
        Scheduler* scheduler = nullptr;          // the main thread's: times the close after a delivery
        // When the cloud session's last recording started (seconds since
        // 1970); empty until the cloud live-notes client exists.
        std::function<std::optional<double>()> lastRecordingStartedAtEpoch;
        // Where the report requests go; empty: the application's route.
        std::function<ReportDelivery::Route()> route;
        // Whether a file stands at a path: run off the main thread.
        std::function<bool(const QString&)> fileExists;
    };

    static constexpr int kCloseAfterDeliveryMs = 3500;
    static QString emailingText() { return QStringLiteral("Emailing session report\u2026"); }
    static QString submittingDraftText() { return QStringLiteral("Submitting report draft\u2026"); }
    static QString draftNeedsCloudText() { return QStringLiteral("Enable cloud for this show to use report drafts."); }
    static QString draftNotSyncedText()
    {
        return QStringLiteral("Give the cloud a moment to sync this recording, then try again.");
    }

    explicit SessionCompleteBarModel(Neighbours neighbours, QObject* parent = nullptr);
    ~SessionCompleteBarModel() override;

    // The pending report (none: the bar shows nothing).
    std::shared_ptr<const PendingReportEmail> report() const;

    // ---- What the row shows ----
    // "Show complete" / "Recording complete", then ": <saved name>" once one is saved.
    QString title() const;
    // Counts of cues, LX cues and notes with the busiest department, and the
    // duration, joined by "  ·  "; empty when none applies.
    static QString summaryLine(const PendingReportEmail& report);
    // The name field, its saved mark and "View recording": only for a report with a take.
    bool offersTakeControls() const;
    // "Submit as draft": only for a report with a cloud show code.
    bool offersDraft() const;
    QString emailHelpText() const;

    // ---- The bar's state ----
    QString takeLabel() const { return m_takeLabel; }
    bool labelSaved() const { return m_labelSaved; }
    QString savedLabel() const { return m_savedLabel; }
    // While present it stands in place of the action controls.
    std::optional<QString> status() const { return m_status; }

    // ---- What the controls do ----
    void setTakeLabel(const QString& text);
    // Return in the name field: saves the trimmed name into the take's metadata.
    void saveTakeLabel();
    // Closes the bar, then opens the take in the player when its file still
    // exists and playback may be entered.
    void viewRecording();
    void emailReport();
    void submitDraft();
    // The close button and Escape.
    void close();

signals:
    // Anything the row shows changed.
    void changed();

private:
    void reportChanged();
    void setStatus(const std::optional<QString>& status);
    // A name that did not reach the take's record: said in the status.
    void labelNotSaved(const QString& message);
    void finishDelivery(const QUuid& reportID, const QString& message);
    ReportDelivery::Route route() const;
    std::optional<QString> accessToken() const;

    Neighbours m_neighbours;
    QUuid m_reportID;
    QString m_takeLabel;
    bool m_labelSaved = false;
    bool m_labelFailed = false;
    QString m_savedLabel;
    std::optional<QString> m_status;
};

}  // namespace corvallet
