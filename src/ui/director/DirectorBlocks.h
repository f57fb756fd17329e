#pragma once

#include "director/DirectorBeats.h"
#include "director/DirectorControls.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QLabel;

namespace corvallet {

// Item data of a beat row, set once per rebuild.
namespace DirectorBeatRole {
constexpr int label = Qt::UserRole + 1;
constexpr int sublabel = Qt::UserRole + 2;
constexpr int time = Qt::UserRole + 3;
constexpr int isCuepoint = Qt::UserRole + 4;
constexpr int readout = Qt::UserRole + 5;
// True when the readout is show timecode (else a position in the file).
constexpr int readoutIsShowTimecode = Qt::UserRole + 6;
}  // namespace DirectorBeatRole

// Draws the director's beat rows: the current row's bar and tint, the label
// (an em dash when empty) and sublabel, a "CUEPOINT" badge, and the time
// readout; rows already played fade. Sizes follow the text scale.
class DirectorBeatRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    struct State {
        QList<DirBeat> beats;
        std::optional<int> current;
        double playhead = 0;
        double scale = 1;
    };
    void setState(State state) { m_state = std::move(state); }
    const State& state() const { return m_state; }

    // Whether the row of `beat` is drawn as current or as past.
    bool isCurrent(const DirBeat& beat) const;
    bool isPast(const DirBeat& beat) const { return beat.time <= m_state.playhead + 0.05; }
    // Label size and vertical padding at the scale.
    double labelPointSize() const { return 30 * m_state.scale; }
    double verticalPadding() const { return 10 * m_state.scale; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    State m_state;
};

// A heading of the NOW / NEXT card: the title in its colour and, when given,
// a detail at the trailing edge ("NEXT ... in 0:42").
class DirectorHeadingRow : public QWidget {
    Q_OBJECT

public:
    DirectorHeadingRow(const QString& title, const QColor& colour, QWidget* parent = nullptr);
    void setDetail(const std::optional<QString>& detail);
    void setScale(double scale);
    QString detail() const;

private:
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
};

// A cue in the NOW / NEXT card: its source badge, display title and label.
class DirectorCueBlock : public QWidget {
    Q_OBJECT

public:
    explicit DirectorCueBlock(QWidget* parent = nullptr);
    void setCue(const CueEvent& cue);
    void setScale(double scale);
    QString titleText() const;
    QString labelText() const;
    CueSource source() const { return m_source; }
    double titlePointSize() const;

private:
    QWidget* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_label = nullptr;
    CueSource m_source = CueSource::unknown;
    double m_scale = 1;
};

// A note in the NOW / NEXT card: a dot and the department in capitals in
// its colour, then the note's text wrapped over as many lines as it needs.
class DirectorNoteBlock : public QWidget {
    Q_OBJECT

public:
    explicit DirectorNoteBlock(QWidget* parent = nullptr);
    void setNote(const NoteEvent& note, const QString& department, const QColor& colour);
    void setScale(double scale);
    QString departmentText() const;
    QString noteText() const;
    double notePointSize() const;

private:
    QLabel* m_dot = nullptr;
    QLabel* m_department = nullptr;
    QLabel* m_text = nullptr;
    QColor m_colour;
    double m_scale = 1;
};

}  // namespace corvallet
