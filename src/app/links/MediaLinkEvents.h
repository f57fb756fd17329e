#pragma once

#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"

#include <QObject>

#include <memory>

namespace corvallet {

class AppManagers;
class CueRecordingBridge;
struct OverlayLinks;

// The media-server links' events turned into cues and show events of the
// take: one object adopting the links' delegate protocols and handing each
// event to the application's one cue recording bridge (which outlives it).
// Main thread.
class MediaLinkEvents : public QObject,
                        public PixeraEventHandling,
                        public DisguiseEventHandling,
                        public MilluminEventHandling {
    Q_OBJECT
public:
    explicit MediaLinkEvents(CueRecordingBridge& bridge, QObject* parent = nullptr);
    ~MediaLinkEvents() override;

    void pixeraCueFired(std::optional<double> number, const QString& label) override;
    void pixeraStopped() override;
    void disguiseSectionStarted(const QString& name) override;
    void disguiseSectionDurationKnown(const QString& name, double seconds) override;
    void disguisePlayModeChanged(const QString& playMode) override;
    void milluminColumnLaunched(int column, const QString& name) override;
    void milluminColumnDurationKnown(int column, double seconds) override;
    void milluminColumnStopped(int column) override;

    // The Pixera, disguise and Millumin running cues, TheatreMix's cue and
    // Companion's values as the overlay reads them (the managers outlive
    // every overlay).
    static void addOverlayLinks(OverlayLinks& links, AppManagers& managers);

private:
    CueRecordingBridge* m_bridge;
};

}  // namespace corvallet
