#pragma once

#include <QDialog>

#include <memory>
#include <vector>

class QKeyEvent;
class QStackedLayout;

namespace corvallet {

class LiveNotes;
class NoteCaptureSheet;
class Spinner;

// The quick note sheet of the live screen: a progress indicator until the
// note's moment is frozen (the notes controller's draft), then the note
// capture sheet over that draft: its locked time and standing lighting cue,
// the controller's text and department, a drawing on the next programme
// frame, "Add Note". Adding hands the note (with its drawing) to the
// controller and closes the sheet; a new draft rebuilds the form. Keys typed
// while the progress shows are kept and given to the note field, in order,
// once the form is there: a person types the moment the sheet comes up.
class LiveNoteSheet : public QDialog {
    Q_OBJECT

public:
    explicit LiveNoteSheet(LiveNotes& notes, QWidget* parent = nullptr);

    bool showsProgress() const;
    // The form over the current draft; none while the progress shows.
    NoteCaptureSheet* captureSheet() const { return m_capture; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshDraft();

    LiveNotes& m_notes;
    QStackedLayout* m_pages = nullptr;
    Spinner* m_progress = nullptr;
    NoteCaptureSheet* m_capture = nullptr;
    bool m_committed = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_typedAhead;
};

}  // namespace corvallet
