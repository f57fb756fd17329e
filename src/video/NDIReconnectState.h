#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace corvallet {

// What the programme receiver remembers about missing video: the capture
// results of the current 5-second window, the automatic reconnects since
// video was last seen with their back-off, and whether the no-video line was
// written for the current back-off step. Not thread-safe: NDIManager keeps it
// under its own lock, since the receive thread and the control queue both
// touch it.
class NDIReconnectState {
public:
    using Nanoseconds = std::chrono::nanoseconds;

    static constexpr Nanoseconds kWindow = std::chrono::seconds(5);

    // 0 s below three reconnects, then 15, 30 and 55 s.
    static int backoffSeconds(int reconnects);
    // "none", "video", "audio", "metadata", "error", "status-change", else
    // "type<n>".
    static QString frameTypeName(std::int32_t type);

    // One capture result at `now`; gives the no-video line when this result
    // closes a window without video and the line is due. `sourceName` is the
    // connected source (empty: "source").
    std::optional<QString> recordCapture(std::int32_t type, Nanoseconds now, const QString& sourceName);
    // A video frame arrived: the reconnect count, back-off and logged flag
    // start afresh.
    void videoArrived();
    // A connect request by the operator: the same reset.
    void manualRequest() { videoArrived(); }
    // An automatic request is refused while the back-off runs.
    bool automaticAllowed(Nanoseconds now) const;
    // An automatic request created a receiver at `createdAt`.
    void automaticReceiverCreated(Nanoseconds createdAt);

    int noVideoReconnects() const { return m_noVideoReconnects; }
    std::optional<Nanoseconds> nextAutoReconnectAt() const { return m_nextAutoReconnectAt; }
    bool noVideoLogged() const { return m_noVideoLogged; }

private:
    std::map<std::int32_t, int> m_captureResultCounts;
    std::optional<Nanoseconds> m_lastCaptureSummaryAt;
    int m_noVideoReconnects = 0;
    std::optional<Nanoseconds> m_nextAutoReconnectAt;
    bool m_noVideoLogged = false;
};

}  // namespace corvallet
