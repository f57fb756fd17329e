#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <optional>

namespace corvallet {

class Clock;

// The one application-wide indicator of tracking input, written by the
// PosiStageNet and RTTrP receivers and read by the connectivity strip: which
// receiver listens, whether position data arrived since listening began and
// when the last arrived. Main thread.
class TrackingLinkStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool psnListening READ psnListening NOTIFY psnListeningChanged)
    Q_PROPERTY(bool rttrpListening READ rttrpListening NOTIFY rttrpListeningChanged)
    Q_PROPERTY(bool hasReceived READ hasReceived NOTIFY hasReceivedChanged)

public:
    // `clock` (monotonic) spaces the activity updates; it must outlive this.
    explicit TrackingLinkStatus(const Clock& clock, QObject* parent = nullptr);

    // The process-wide instance on the system clock, created on first use.
    static TrackingLinkStatus& shared();

    bool psnListening() const { return m_psnListening; }
    bool rttrpListening() const { return m_rttrpListening; }
    bool hasReceived() const { return m_hasReceived; }
    // Wall-clock time of the last recorded activity; never cleared.
    std::optional<QDateTime> lastActivityAt() const { return m_lastActivityAt; }

    // The receivers set their flag directly after a successful start.
    void markPSNListening();
    void markRTTrPListening();
    // A receiver's stop reports false; with neither receiver left listening,
    // what was received no longer counts.
    void setPSNListening(bool value);
    void setRTTrPListening(bool value);
    // One applied frame: counts as received at once; the time moves at
    // most every 0.25 s.
    void markActivity();

    static constexpr std::chrono::milliseconds kActivitySpacing{250};

signals:
    void psnListeningChanged();
    void rttrpListeningChanged();
    void hasReceivedChanged();
    void lastActivityAtChanged();

private:
    void setListening(bool& flag, bool value, bool otherListening, void (TrackingLinkStatus::*changed)());

    const Clock& m_clock;
    bool m_psnListening = false;
    bool m_rttrpListening = false;
    bool m_hasReceived = false;
    std::optional<QDateTime> m_lastActivityAt;
    std::optional<std::chrono::nanoseconds> m_lastActivityMonotonic;
};

}  // namespace corvallet
