#pragma once

#include "model/QLabRunningCue.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace corvallet {

// What the running-cues widget lists, apart from how it draws: the running
// cues in the order they are handed in, then the cues that stopped in the
// last 3 seconds (drawn dimmed from the last record seen, the earliest stop
// first), capped at `maxCues` rows (finishing rows go first, then the last
// running ones), with a count of what the cap hides. A cue is remembered
// from one change of the list to the next, so a cue that stops at the very
// first change after the widget appeared vanishes at once. In preview (the
// layout editor) the list is two sample cues and nothing is remembered.
// Plain value; the caller gives every date.
class QLabRunningCuesModel {
public:
    static constexpr double kLingerSeconds = 3.0;
    // The rows a layout may ask for: 1 … 8, whatever a hand-edited file says.
    static constexpr int kMaxRows = 8;

    struct FinishingEntry {
        QLabRunningCue cue;
        QDateTime at;  // when the stop was noticed
    };
    struct RenderItem {
        QLabRunningCue cue;
        bool finishing = false;
        bool operator==(const RenderItem&) const = default;
    };

    explicit QLabRunningCuesModel(bool isPreview = false) : m_isPreview(isPreview) {}

    bool isPreview() const { return m_isPreview; }
    // The running cues as handed in; a change of their ids (or of their
    // order) reconciles at `now`, a change of their times alone does not.
    // Returns whether the ids changed.
    bool setCues(const QList<QLabRunningCue>& cues, const QDateTime& now);
    const QList<QLabRunningCue>& cues() const { return m_cues; }
    void setMaxCues(int maxCues) { m_maxCues = maxCues; }
    // The cap in force: `maxCues` brought into 1 … 8.
    int rowLimit() const { return rowLimitFor(m_maxCues); }
    static int rowLimitFor(int maxCues);

    // The list drawn: the sample cues in preview, else the cues handed in.
    QList<QLabRunningCue> runningList() const;
    // Stopped cues not running again that stopped less than 3 s before `now`,
    // the earliest stop first.
    QList<FinishingEntry> visibleFinishing(const QDateTime& now) const;
    QList<RenderItem> renderItems(const QDateTime& now) const;
    // How many rows the cap hides (0 when none).
    int overflowCount(const QDateTime& now) const;
    // "+n more", or empty.
    QString overflowText(const QDateTime& now) const;

    // After a change of the ids: every cue of the last list that is gone
    // lingers from `now` (a kept entry keeps its first time), entries 3 s old
    // are pruned, and the new list is remembered (the first of equal ids).
    void reconcileFinishing(const QDateTime& now);

    const QHash<QString, QLabRunningCue>& lastById() const { return m_lastById; }
    const QHash<QString, FinishingEntry>& finishing() const { return m_finishing; }

    // The two sample cues of the editor, made once per process.
    static const QList<QLabRunningCue>& sampleCues();

private:
    bool m_isPreview = false;
    bool m_seenChange = false;
    int m_maxCues = 5;
    QList<QLabRunningCue> m_cues;
    QHash<QString, QLabRunningCue> m_lastById;
    QHash<QString, FinishingEntry> m_finishing;
};

}  // namespace corvallet
