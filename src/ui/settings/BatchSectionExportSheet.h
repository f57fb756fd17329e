#pragma once

#include "model/LTCSection.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace corvallet {

class AudioTrackRoutingEditor;

// The sheet that turns LTC stretches of the loaded recording into clips in
// one go: which stretches, the handles before and after each (whole seconds,
// 0 to 60), and which recorded audio tracks the clips carry in which order
// (the routing editor: Left, Right, Track 3…). "Choose Folder…" hands the
// choice to onExport (stretches ascending, the routed tracks in output order,
// never empty); the owner closes the sheet and writes the clips.
class BatchSectionExportSheet : public QDialog {
    Q_OBJECT

public:
    using SectionName = std::function<std::optional<QString>(const LTCSection&)>;
    using Export = std::function<void(const QList<int>& indices, double before, double after, const QList<int>& trackSlots)>;

    // The sheet's own state; a new sheet starts from these, and on showing
    // ticks every stretch when none is ticked and fills an empty routing
    // with the routing editor's default.
    struct Choice {
        QSet<int> selected;
        double before = 5;
        double after = 5;
        QList<std::optional<int>> trackSlots;  // one per output track: a source track, or none
    };

    BatchSectionExportSheet(const QList<LTCSection>& sections, const QStringList& sourceTrackNames,
                            SectionName sectionName, Export onExport, std::function<void()> onCancel,
                            const Choice& initial, QWidget* parent = nullptr);

    Choice choice() const;
    // The routing without its none entries, in output order.
    QList<int> routedTracks() const;
    // "3 clips · 2 audio tracks", or "No sections selected".
    QString summary() const;

    QList<QCheckBox*> sectionBoxes() const { return m_sectionBoxes; }
    AudioTrackRoutingEditor* routingEditor() const { return m_routing; }
    QPushButton* allNoneButton() const { return m_allNone; }
    QSpinBox* beforeField() const { return m_before; }
    QSpinBox* afterField() const { return m_after; }
    QLabel* summaryLabel() const { return m_summary; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    Export m_onExport;
    std::function<void()> m_onCancel;
    QList<std::optional<int>> m_slots;
    QList<QCheckBox*> m_sectionBoxes;
    AudioTrackRoutingEditor* m_routing = nullptr;
    QPushButton* m_allNone = nullptr;
    QSpinBox* m_before = nullptr;
    QSpinBox* m_after = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace corvallet
