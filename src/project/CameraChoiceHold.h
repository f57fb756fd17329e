#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;

// A camera chosen while a take records waits for the take to end: the take
// keeps the camera it is recorded from, and the choice becomes the selected
// camera once the take has stopped (or when the new show is created after
// it). One lives as long as the application, so a choice held by a wizard
// that has closed still applies. Cameras are named by their unique ID, an
// empty ID standing for no camera. Main thread.
class CameraChoiceHold : public QObject {
    Q_OBJECT

public:
    struct Camera {
        // The unique ID of the selected camera, empty when none is.
        std::function<QString()> selectedUID;
        // Makes the camera with that ID the selected one (empty: none).
        std::function<void(const QString& uid)> select;
    };

    CameraChoiceHold(AppState& appState, Camera camera, QObject* parent = nullptr);

    // Selects `uid` at once, or holds it while a take records; true when
    // the camera is now the chosen one. Choosing the take's own camera
    // again drops what was held.
    bool choose(const QString& uid);
    // The choice waiting for the take's end.
    const std::optional<QString>& held() const { return m_held; }
    // Selects the held choice unless a take records; true when it did.
    bool applyHeld();
    // What a picker shows as chosen: the held choice, else the selection.
    QString shownUID() const;

    // The preview's text while a choice is held.
    static QString heldText();

signals:
    void heldChanged();

private:
    void setHeld(std::optional<QString> uid);

    AppState& m_appState;
    Camera m_camera;
    std::optional<QString> m_held;
};

}  // namespace corvallet
