/*
 * Shows a push button that works as a pop-up menu and turns the picked entry into a source change.
 * A click runs popUp, which refills the menu through rebuildMenu and opens it; an entry then runs
 * chooseCamera or chooseNDISource, which set the mode in the application state and call the
 * manager. Neither of them touches the button's text: the change signals of the state and the
 * managers reach the coalescer, which calls refreshLabel. Changes made elsewhere reach the label
 * by the same path.
 */
#include "ui/preferences/VideoSourceMenu.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace corvallet {

VideoSourceMenu::VideoSourceMenu(AppState& state, CameraManager* camera, NDIManager* ndi, QWidget* parent)
    : QPushButton(parent), m_state(state), m_camera(camera), m_ndi(ndi)
{
    setObjectName(QStringLiteral("videoSourceMenu"));
    setAccessibleName(QStringLiteral("Source"));
    setMinimumHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    m_label = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Body), Palette::primary(), this);
    m_label->setMinimumWidth(40);
    // With Ignored the layout disregards the text's own width, so a long device name cannot widen
    // the button and is shortened in refreshLabel instead.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_label, 1);
    auto* chevron = new PlainLabel(this);
    chevron->setPixmap(SymbolIcon::pixmap(QStringLiteral("chevron.up.chevron.down"), 9, Palette::secondary(),
                                          devicePixelRatioF()));
    row->addWidget(chevron);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("videoSourceMenuItems"));
    connect(this, &QPushButton::clicked, this, &VideoSourceMenu::popUp);

    m_refresh = new RefreshCoalescer([this] { refreshLabel(); }, this);
    m_refresh->watch(&m_state, &AppState::videoSourceModeChanged);
    if (m_camera)
        m_refresh->watch(m_camera, &CameraManager::selectedCameraChanged);
    if (m_ndi)
        m_refresh->watch(m_ndi, &NDIManager::selectedSourceNameChanged);
    // The watched signals report later changes, so the first text has to be set here.
    refreshLabel();
}

// An empty NDI name counts as no selection. The argument of the other mode is ignored, so a camera
// that is still selected does not show in NDI mode.
QString VideoSourceMenu::labelText(VideoSourceMode mode, const std::optional<QString>& ndiSourceName,
                                   const CaptureDeviceRef& camera)
{
    if (mode == VideoSourceMode::ndi)
        return ndiSourceName && !ndiSourceName->isEmpty() ? *ndiSourceName : QStringLiteral("Select NDI source…");
    return camera ? camera->localizedName() : QStringLiteral("Select camera…");
}

QString VideoSourceMenu::labelText() const
{
    return labelText(m_state.videoSourceMode(), m_ndi ? m_ndi->selectedSourceName() : std::nullopt,
                     m_camera ? m_camera->selectedCamera() : nullptr);
}

void VideoSourceMenu::refreshLabel()
{
    const QString text = labelText();
    MiddleElidedText::set(m_label, text);
    // Screen readers get the full text even when the shown one is shortened.
    m_label->setAccessibleName(text);
}

void VideoSourceMenu::rebuildMenu()
{
    // Clearing deletes the actions the menu owns and their connections with them, so handlers do
    // not pile up from one opening to the next.
    m_menu->clear();
    const VideoSourceMode mode = m_state.videoSourceMode();
    const auto entry = [this](const QString& text, const QString& symbol) {
        QAction* action = m_menu->addAction(SymbolIcon::icon(symbol, Palette::primary()), plainButtonText(text));
        action->setProperty(kSymbolProperty, symbol);
        return action;
    };

    m_menu->addSection(QStringLiteral("Cameras"));
    const std::vector<CaptureDeviceRef> cameras = m_camera ? m_camera->availableCameras() : std::vector<CaptureDeviceRef>{};
    if (cameras.empty())
        m_menu->addAction(QStringLiteral("No cameras found"))->setEnabled(false);
    const CaptureDeviceRef selected = m_camera ? m_camera->selectedCamera() : nullptr;
    for (const CaptureDeviceRef& device : cameras) {
        if (!device)
            continue;
        // Devices are matched by uniqueID, so the listed and the selected reference need not be
        // the same object. The mode test keeps a camera that is still selected unchecked while NDI
        // is in use.
        const bool inUse = mode == VideoSourceMode::camera && selected && selected->uniqueID() == device->uniqueID();
        QAction* action = entry(device->localizedName(), inUse ? QStringLiteral("checkmark") : QStringLiteral("video"));
        action->setData(device->uniqueID());
        // The reference is captured by value, because the local list is gone when the entry is
        // triggered.
        connect(action, &QAction::triggered, this, [this, device] { chooseCamera(device); });
    }

    // Without the runtime the section is left out; the tab shows its notice.
    if (!m_ndi || !m_ndi->isAvailable())
        return;
    m_menu->addSection(QStringLiteral("NDI Sources"));
    const QList<NDISource>& sources = m_ndi->sources();
    if (sources.isEmpty())
        m_menu->addAction(QStringLiteral("No NDI sources found"))->setEnabled(false);
    for (const NDISource& source : sources) {
        // An empty optional equals no name, so no entry is checked before a source is selected.
        const bool inUse = mode == VideoSourceMode::ndi && m_ndi->selectedSourceName() == source.name;
        QAction* action =
            entry(source.name, inUse ? QStringLiteral("checkmark") : QStringLiteral("dot.radiowaves.left.and.right"));
        action->setData(source.name);
        connect(action, &QAction::triggered, this, [this, name = source.name] { chooseNDISource(name); });
    }
}

void VideoSourceMenu::chooseCamera(const CaptureDeviceRef& device)
{
    // The mode is set first, and also when there is no camera manager to take the device.
    m_state.setVideoSourceMode(VideoSourceMode::camera);
    if (m_camera)
        m_camera->selectCamera(device);
}

void VideoSourceMenu::chooseNDISource(const QString& name)
{
    m_state.setVideoSourceMode(VideoSourceMode::ndi);
    if (m_ndi)
        m_ndi->connect(name, false);
}

void VideoSourceMenu::popUp()
{
    rebuildMenu();
    m_menu->setMinimumWidth(width());
    // Unlike exec, popup returns at once; the choice arrives later through the entry's triggered
    // signal.
    m_menu->popup(mapToGlobal(rect().bottomLeft()));
}

}  // namespace corvallet
