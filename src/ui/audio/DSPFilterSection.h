#pragma once

#include <QList>
#include <QWidget>

class QFrame;
class QVBoxLayout;

namespace corvallet {

class AudioSetupManager;
class DSPTrackRow;

// The "DSP FILTERS" section of the audio Input page: one processing row per
// input track, in table order, on a card. Rows are kept by position: a change
// of the tracks' settings leaves every row (and whether it is open) in place;
// only a change of the number of tracks adds or removes rows at the end.
class DSPFilterSection : public QWidget {
    Q_OBJECT

public:
    explicit DSPFilterSection(AudioSetupManager& audioSetup, QWidget* parent = nullptr);

    int rowCount() const { return int(m_rows.size()); }
    DSPTrackRow* row(int index) const { return m_rows.value(index); }
    // The dividers between rows (one fewer than the rows).
    int dividerCount() const { return int(m_dividers.size()); }
    QFrame* card() const { return m_card; }

private:
    void sync();

    AudioSetupManager& m_audio;
    QFrame* m_card;
    QVBoxLayout* m_rowsLayout;
    QList<DSPTrackRow*> m_rows;
    QList<QFrame*> m_dividers;
};

}  // namespace corvallet
