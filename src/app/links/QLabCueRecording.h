#pragma once

#include "links/QLabEventHandling.h"

#include <QPointer>

namespace corvallet {

class AppState;
class CueManager;
class CueRecordingBridge;

// The QLab links' delegate: hands their cue starts, stops and late names to
// the application's cue recording bridge, on the main thread.
class QLabCueRecording final : public QLabEventHandling {
public:
    explicit QLabCueRecording(CueRecordingBridge& bridge);

    void qlabCueStarted(const QLabRunningCue& cue) override;
    void qlabCueStopped(const QString& id) override;
    void qlabCueNameResolved(const QString& id, const QString& name, const QString& number) override;

private:
    CueRecordingBridge& m_bridge;
};

}  // namespace corvallet
