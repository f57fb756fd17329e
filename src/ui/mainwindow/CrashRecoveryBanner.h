#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace corvallet {

class AppState;

// The notice the start-up leaves after a run ended in the middle of a
// recording, across the main window in red, with one control: dismiss,
// which also cancels the automatic restart of the recording the notice may
// have armed. It stands whenever a notice is set, whether or not a source
// is missing: without it on screen a take would start 5 seconds later with
// nothing to say why. Without a notice it is hidden and takes no room.
class CrashRecoveryBanner : public QWidget {
    Q_OBJECT

public:
    explicit CrashRecoveryBanner(AppState& state, QWidget* parent = nullptr);

    // Any notice shows, an empty text included; only none hides.
    static bool isShown(const std::optional<QString>& notice) { return notice.has_value(); }
    static QString dismissToolTip();

    QString text() const;
    // Clears the notice, then the automatic restart (in that order, so the
    // restart never finds a flag without the notice that explains it).
    void dismiss();

private:
    void refresh();

    QPointer<AppState> m_state;
    QLabel* m_text = nullptr;
};

}  // namespace corvallet
