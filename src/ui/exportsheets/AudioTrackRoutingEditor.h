#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

// Which recorded audio tracks the exported clips carry, in output order:
// one row per output track (Left, Right, Track 3…), each a source track or
// none. The routing belongs to the presenting sheet: the editor shows the
// list it is given and reports every change through slotsEdited.
class AudioTrackRoutingEditor : public QWidget {
    Q_OBJECT

public:
    using Slots = QList<std::optional<int>>;

    AudioTrackRoutingEditor(const QStringList& sourceTrackNames, const Slots& outputs, QWidget* parent = nullptr);

    // Left = the first track that is not the LTC track, Right = the LTC track
    // (the last whose name holds "ltc", else the last track); one track: mono;
    // none: one output set to none.
    static Slots defaultSlots(const QStringList& sourceTrackNames);
    static QString outputLabel(int position);
    // Picker tags: -1 for none; any negative tag stores none.
    static int tagOf(const std::optional<int>& slot) { return slot ? *slot : -1; }
    static std::optional<int> slotOfTag(int tag) { return tag < 0 ? std::nullopt : std::optional<int>(tag); }

    const Slots& outputSlots() const { return m_slots; }
    void setOutputSlots(const Slots& outputs);
    int outputLimit() const;

    QList<QComboBox*> pickers() const { return m_pickers; }
    QList<QPushButton*> removeButtons() const { return m_removes; }
    QPushButton* addButton() const { return m_add; }

signals:
    void slotsEdited(const corvallet::AudioTrackRoutingEditor::Slots& outputs);

private:
    void rebuildRows();
    void edited();

    QStringList m_names;
    Slots m_slots;
    QVBoxLayout* m_rows = nullptr;
    QList<QWidget*> m_rowWidgets;
    QList<QComboBox*> m_pickers;
    QList<QPushButton*> m_removes;
    QPushButton* m_add = nullptr;
};

}  // namespace corvallet
