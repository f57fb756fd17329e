#pragma once

#include "model/LTCSection.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;

namespace corvallet {

// The sheet that picks LTC stretches of the loaded recording to export as
// clips, the handles before and after each, and the source audio tracks to
// carry. "Choose Folder…" hands the choice to onExport (indices ascending);
// the owner hides the sheet.
class BatchSectionExportSheet : public QDialog {
    Q_OBJECT

public:
    using SectionName = std::function<std::optional<QString>(const LTCSection&)>;
    using Export = std::function<void(const QList<int>& indices, double before, double after, const QList<int>& trackSlots)>;

    // The creator's initial state: nothing chosen, 5 s handles, no trackSlots.
    struct Choice {
        QSet<int> selected;
        double before = 5;
        double after = 5;
        QList<std::optional<int>> trackSlots;  // one per source track: the track's index when carried
    };

    BatchSectionExportSheet(const QList<LTCSection>& sections, const QStringList& sourceTrackNames,
                            SectionName sectionName, Export onExport, std::function<void()> onCancel,
                            const Choice& initial, QWidget* parent = nullptr);

    Choice choice() const;
    QList<QCheckBox*> sectionBoxes() const { return m_sectionBoxes; }
    QList<QCheckBox*> trackBoxes() const { return m_trackBoxes; }
    QDoubleSpinBox* beforeField() const { return m_before; }
    QDoubleSpinBox* afterField() const { return m_after; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateExportEnabled();

    Export m_onExport;
    std::function<void()> m_onCancel;
    QList<QCheckBox*> m_sectionBoxes;
    QList<QCheckBox*> m_trackBoxes;
    QDoubleSpinBox* m_before = nullptr;
    QDoubleSpinBox* m_after = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace corvallet
