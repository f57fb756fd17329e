#pragma once

#include "model/AppStateTypes.h"

#ifndef Q_MOC_RUN
#include "platform/media/CaptureDevice.h"
#endif

#include <QPushButton>
#include <QString>

#include <optional>

class QLabel;
class QMenu;

namespace corvallet {

class AppState;
class CameraManager;
class NDIManager;
class RefreshCoalescer;

// The "Source" menu of the video tab: the capture devices and, when the NDI
// runtime is loaded, the NDI sources found, the one in use checked. Choosing
// a device switches the application to camera mode (stored at once) and
// hands the device to the camera manager; choosing an NDI source switches to
// NDI mode and connects the receiver to it. The menu keeps nothing of its
// own and is rebuilt from the managers each time it opens.
class VideoSourceMenu : public QPushButton {
    Q_OBJECT

public:
    // Either manager may be missing: its section then lists nothing.
    VideoSourceMenu(AppState& state, CameraManager* camera, NDIManager* ndi, QWidget* parent = nullptr);

    // The label's text for the current mode and selections.
    static QString labelText(VideoSourceMode mode, const std::optional<QString>& ndiSourceName,
                             const CaptureDeviceRef& camera);
    QString labelText() const;
    // The shown label (shortened in the middle when it does not fit).
    QLabel* label() const { return m_label; }

    // Fills the menu from the managers' current lists; run when it opens.
    void rebuildMenu();
    QMenu* menu() const { return m_menu; }

    // The dynamic property naming each entry's symbol.
    static constexpr const char* kSymbolProperty = "corvalletSymbol";

    void chooseCamera(const CaptureDeviceRef& device);
    void chooseNDISource(const QString& name);

private:
    void refreshLabel();
    void popUp();

    AppState& m_state;
    CameraManager* m_camera;
    NDIManager* m_ndi;
    QLabel* m_label = nullptr;
    QMenu* m_menu = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
