#pragma once

#include "export/RecordingJoin.h"
#include "foundation/Expected.h"
#include "foundation/MainThread.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

// Joins two or more takes end to end into one new recording: inspects each
// take, refuses with a plain reason, shows what the join creates and leaves
// behind, runs the join with its progress and its cancel, then hands the
// joined file to the project. The takes' inspection, their cue data, the
// "Creates:" name and the join itself run off the main thread.
class JoinRecordingsSheet : public QDialog {
    Q_OBJECT

public:
    struct Services {
        std::function<Expected<RecordingJoinPart>(const QString& path)> inspect;
        // Any thread: a take's cue data.
        std::function<std::optional<SidecarData>(const QString& path)> readSidecar;
        // Why the takes' cue data cannot be merged; none when it can.
        std::function<std::optional<QString>(const QList<std::optional<SidecarData>>&, const QStringList& names)>
            sidecarRefusal;
        // Made on the main thread before the join starts.
        std::function<RecordingJoin::JoinServices()> joinServices;
        // Answers where the joined movie went (another name when one appeared meanwhile).
        std::function<Expected<QString>(const QList<RecordingJoinPart>&, const QList<std::optional<SidecarData>>&,
                                        const QString& output, const RecordingJoin::JoinServices&)>
            join;
        // The joined file into the open project (once, when not listed yet).
        std::function<void(const QString& output)> addToProject;
    };

    enum class Phase { loading, ready, refused, running, failed };

    JoinRecordingsSheet(QStringList takes, Services services, std::function<void()> onFinished,
                        QWidget* parent = nullptr);
    ~JoinRecordingsSheet() override;

    Phase phase() const { return m_phase; }
    QString statusText() const;
    QString createsText() const;
    QStringList notices() const { return m_notices; }
    QPushButton* joinButton() const { return m_join; }
    void startJoin();
    void cancelJoin();

signals:
    void phaseChanged();

private:
    void inspect();
    void setPhase(Phase phase, const QString& text = {}, double fraction = 0);
    void refreshButtons();

    QStringList m_takes;
    Services m_services;
    std::function<void()> m_onFinished;
    Phase m_phase = Phase::loading;
    QString m_text;
    double m_fraction = 0;
    QList<RecordingJoinPart> m_parts;
    QList<std::optional<SidecarData>> m_metadata;
    QStringList m_notices;
    QString m_output;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<double>> m_progress = std::make_shared<std::atomic<double>>(-1);

    QList<QLabel*> m_durations;
    QVBoxLayout* m_noticeBox;
    QLabel* m_creates;
    QLabel* m_status;
    QProgressBar* m_bar;
    QPushButton* m_cancelButton;
    QPushButton* m_join;
    // The folder work's way back to this sheet, ended with it: none reaches
    // the main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
