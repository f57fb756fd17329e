#pragma once

#include "model/IntervalCandidate.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>

class QCheckBox;
class QPushButton;

namespace corvallet {

// The sheet that offers the intervals guessed from a long take: one ticked
// row per candidate; "Save to Project" hands the ticked ones to the host,
// "Not now" (or Escape) declines. The sheet owns only its selection; the host
// decides what saving does and closes the sheet from either callback.
class IntervalSuggestSheet : public QDialog {
    Q_OBJECT

public:
    using SaveAction = std::function<void(const QList<IntervalCandidate>& kept)>;
    using DismissAction = std::function<void()>;

    IntervalSuggestSheet(QList<IntervalCandidate> candidates, SaveAction onSave, DismissAction onDismiss,
                         QWidget* parent = nullptr);

    const QList<IntervalCandidate>& candidates() const { return m_candidates; }
    const QSet<QUuid>& chosen() const { return m_chosen; }
    // Ticks or unticks the row of the candidate with this identity.
    void setChosen(const QUuid& id, bool ticked);
    // The ticked candidates, in the order of the rows.
    QList<IntervalCandidate> chosenCandidates() const;
    bool canSave() const { return !m_chosen.isEmpty(); }

    // "Save to Project": the ticked candidates go to the host, once. Nothing
    // while no row is ticked.
    void save();
    // "Not now": the host is told; nothing is saved.
    void notNow();

    QCheckBox* rowToggle(qsizetype row) const { return m_toggles.value(row); }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* notNowButton() const { return m_notNow; }

    // Seconds into the take, rounded to the nearest second: "41:07" below an
    // hour, "1:05:00" from an hour.
    static QString clockText(double seconds);
    // "LX 45 → LX 46.5".
    static QString cueRangeText(const IntervalCandidate& candidate);
    // "1:02:05 – 1:21:53".
    static QString timeRangeText(const IntervalCandidate& candidate);

    static constexpr int sheetWidth = 520;

public slots:
    // Escape and the window's close button decline like "Not now"; a close
    // asked for by the host after an answer tells it nothing more.
    void reject() override;

private:
    void refreshSaveButton();

    QList<IntervalCandidate> m_candidates;
    SaveAction m_onSave;
    DismissAction m_onDismiss;
    QSet<QUuid> m_chosen;
    QList<QCheckBox*> m_toggles;
    QPushButton* m_save = nullptr;
    QPushButton* m_notNow = nullptr;
    bool m_answered = false;
};

}  // namespace corvallet
