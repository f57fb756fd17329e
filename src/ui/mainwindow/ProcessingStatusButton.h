#pragma once

#include "ProcessingStatusModel.h"

#include <QPointer>
#include <QWidget>

namespace corvallet {

class AppState;
class CueSnapshotManager;
class RecordingManager;
class Ticker;

// The toolbar's processing button after a take: a spinner and "Processing"
// while the take is finalised, a green check mark and "Processed" once every
// step has finished, a chevron for the finalisation details and the take's
// cue snapshot count. A click opens or closes the details (the live screen
// shows them). The spinner turns on a ticker only while it is shown.
class ProcessingStatusButton : public QWidget {
    Q_OBJECT

public:
    // The recorder and the snapshot store may be null (counted as idle and 0).
    ProcessingStatusButton(AppState& appState, RecordingManager* recorder, CueSnapshotManager* snapshots,
                           QWidget* parent = nullptr);

    ProcessingStatusModel model() const;
    bool spinnerTurning() const;
    void click();
    // Compact: the spinner alone in a round chip (the words stay in the
    // tooltip, a click still opens the details), for a toolbar whose
    // recording group stands beside it.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    AppState& m_appState;
    QPointer<RecordingManager> m_recorder;
    QPointer<CueSnapshotManager> m_snapshots;
    Ticker* m_spinner;
    bool m_compact = false;
};

}  // namespace corvallet
