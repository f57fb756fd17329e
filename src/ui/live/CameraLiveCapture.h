#pragma once

#include "ui/live/LiveCapture.h"

#include <QPointer>

namespace corvallet {

class CameraManager;

// The live screen's capture side in the running application: the programme
// camera's manager, held weakly (a manager that is gone makes every call do
// nothing).
class CameraLiveCapture final : public LiveCapture {
public:
    explicit CameraLiveCapture(CameraManager& camera);

    void setProgrammeAudio(CaptureDeviceRef device, std::optional<QString> uid) override;
    void requestRebuild(const QString& reason) override;
    void configureAuxAudio(const QStringList& deviceUIDs) override;
    void startIfNeeded() override;
    void setLTCChannelIndex(int index) override;

private:
    QPointer<CameraManager> m_camera;
};

}  // namespace corvallet
