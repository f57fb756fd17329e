#pragma once

#include <QDialog>

namespace corvallet {

class NoteCaptureSheet;
class PlaybackView;
class UserDefaults;

// The sheet in which the playback screen's markers and cuepoints are
// written and edited: the note capture sheet set up from the screen's marker
// state, committing through the screen.
class PlaybackMarkerSheet : public QDialog {
    Q_OBJECT

public:
    PlaybackMarkerSheet(PlaybackView& view, UserDefaults& defaults, QWidget* parent = nullptr);

    NoteCaptureSheet* capture() const { return m_capture; }

    // The time text of a marker: non-drop timecode at the nominal rate of
    // `fps`; "--:--:--:--" for a negative or unreadable time.
    static QString markerTimeText(double seconds, double fps);

    void reject() override;

private:
    NoteCaptureSheet* m_capture = nullptr;
    bool m_committed = false;
};

}  // namespace corvallet
