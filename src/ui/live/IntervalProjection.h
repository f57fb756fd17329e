#pragma once

#include "model/IntervalCandidate.h"
#include "model/ShowIntervalTiming.h"

#include <QList>
#include <QObject>

namespace corvallet {

class AppLogManager;
class ProjectManager;

// The interval suggestion sheet's state and its save: the intervals the
// after-take chain detected are offered, and the ones the operator keeps
// become the project's interval timings. Main thread.
class IntervalProjection : public QObject {
    Q_OBJECT

public:
    IntervalProjection(ProjectManager& project, AppLogManager& log, QObject* parent = nullptr);

    bool showIntervalSuggest() const { return m_showIntervalSuggest; }
    void setShowIntervalSuggest(bool shown);
    const QList<IntervalCandidate>& intervalSuggestions() const { return m_intervalSuggestions; }

    // Opens the sheet with the candidates; an empty list changes nothing.
    void offer(const QList<IntervalCandidate>& candidates);
    // The timings the candidates stand for, in their order, each detected
    // and under a new identity.
    static QList<ShowIntervalTiming> project(const QList<IntervalCandidate>& candidates);
    // Replaces the project's intervals with the kept candidates, logs it and
    // closes the sheet.
    void saveDetectedIntervals(const QList<IntervalCandidate>& chosen);
    // Closing without saving.
    void dismiss() { setShowIntervalSuggest(false); }

signals:
    void showIntervalSuggestChanged();

private:
    ProjectManager& m_project;
    AppLogManager& m_log;
    bool m_showIntervalSuggest = false;
    QList<IntervalCandidate> m_intervalSuggestions;
};

}  // namespace corvallet
