#pragma once

#include <QWidget>

namespace corvallet {

class NDISendBadge;
class NDISendManager;
class RTMPStreamingBadge;
class RTMPStreamingManager;

// The live picture's output badges: a column aligned to the trailing edge,
// 4 points apart, holding the RTMP badge while RTMP streams and the NDI send
// badge below it while the NDI sender sends (each badge follows its manager).
// Takes no clicks.
class OutputBadgeColumn : public QWidget {
    Q_OBJECT

public:
    OutputBadgeColumn(RTMPStreamingManager* rtmp, NDISendManager* ndiSend, QWidget* parent = nullptr);

    RTMPStreamingBadge* rtmpBadge() const { return m_rtmp; }
    NDISendBadge* ndiBadge() const { return m_ndi; }

    // Whether the column belongs on the screen at all.
    static bool isWanted(const RTMPStreamingManager* rtmp, const NDISendManager* ndiSend);

private:
    RTMPStreamingBadge* m_rtmp = nullptr;
    NDISendBadge* m_ndi = nullptr;
};

}  // namespace corvallet
