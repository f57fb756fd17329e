#pragma once

#include "foundation/Tasks.h"
#include "statistics/CompareCandidates.h"
#include "statistics/RehearsalComparison.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// The compare sheet's state without widgets: the candidates (found on a
// worker when the sheet opens or the lists change), the two picks, the build
// of a comparison on a worker and its message. The build belongs to the
// sheet: closing it cancels the build, whose result then reaches nothing.
class CompareRootModel : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // The project's and the library's recordings as they stand now (main thread).
        std::function<QList<ProjectRecording>()> projectRecordings;
        std::function<QList<LibraryRecording>()> libraryRecordings;
        // The open project's folder, which its takes' relative paths start from.
        std::function<std::optional<QUrl>()> projectFolder;
        // The project's location of one of its recordings, if it has one.
        std::function<std::optional<QUrl>(const QUuid&)> projectURL;
        RehearsalSide::RunTimesMaker runTimes;
    };

    explicit CompareRootModel(Environment env, QObject* parent = nullptr);
    ~CompareRootModel() override;

    const QList<CompareCandidates::Candidate>& candidates() const { return m_candidates; }
    const std::optional<QUuid>& selA() const { return m_selA; }
    const std::optional<QUuid>& selB() const { return m_selB; }
    void setSelA(const std::optional<QUuid>& id);
    void setSelB(const std::optional<QUuid>& id);
    bool canCompare() const { return m_selA && m_selB && *m_selA != *m_selB; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    const std::optional<RehearsalComparison>& comparison() const { return m_comparison; }

    // Finds the candidates again on a worker; done when they are applied.
    QCoro::Task<void> refreshCandidates();
    // A request from the recordings list: picks both files and compares.
    QCoro::Task<void> applyCompareRequest(std::pair<QUrl, QUrl> request);
    void applyDefaultPicks();
    // Builds on a worker; the picks are checked again against fresh candidates.
    QCoro::Task<void> startComparison();
    void pickAgain();
    // The sheet closes: running work applies nothing more.
    void close();

    static constexpr const char* kNoCueDataPick = "One of those takes has no cue data to compare. Pick two below.";
    static constexpr const char* kCouldNotRead = "Couldn't read cue data for one of those recordings.";

signals:
    void changed();

private:
    Environment m_env;
    QList<CompareCandidates::Candidate> m_candidates;
    std::optional<QUuid> m_selA;
    std::optional<QUuid> m_selB;
    bool m_loading = false;
    std::optional<QString> m_errorText;
    std::optional<RehearsalComparison> m_comparison;
    CancelToken m_token;
};

}  // namespace corvallet
