#pragma once

#include "model/AppStateTypes.h"
#include "timecode/NetworkTimecodeLabel.h"
#include "model/NDITimecode.h"
#include "platform/net/UdpMainHandOver.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class Scheduler;
class SerialQueue;
class Timer;
class UdpPortHub;
class UdpSubscription;
class UdpReaderLosses;
struct UdpSubscriptionRequest;
class UserDefaults;
struct UdpDatagram;
class MTCQuarterFrameAssembler;

// Gathers show timecode from LTC, sACN, Art-Net, MIDI Time Code, disguise and
// NDI, and follows the highest live source of a user-ordered priority list.
// Everything here runs on the main thread except the two UDP receivers, which
// sit on their own queues ("com.corvallet.sacn", "com.corvallet.artnet") over
// the shared UDP port hub and hand each accepted label to the main thread.
// Source loss is decided on the monotonic clock of the injected scheduler.
class NetworkTimecodeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool mtcEnabled READ mtcEnabled WRITE setMtcEnabled NOTIFY mtcEnabledChanged)
    Q_PROPERTY(bool sacnEnabled READ sacnEnabled WRITE setSacnEnabled NOTIFY sacnEnabledChanged)
    Q_PROPERTY(quint16 sacnUniverse READ sacnUniverse WRITE setSacnUniverse NOTIFY sacnUniverseChanged)
    Q_PROPERTY(bool artnetEnabled READ artnetEnabled WRITE setArtnetEnabled NOTIFY artnetEnabledChanged)
    Q_PROPERTY(bool disguiseEnabled READ disguiseEnabled WRITE setDisguiseEnabled NOTIFY disguiseEnabledChanged)
    Q_PROPERTY(bool ndiEnabled READ ndiEnabled WRITE setNdiEnabled NOTIFY ndiEnabledChanged)
    Q_PROPERTY(QList<TimecodeSource> priorityOrder READ priorityOrder WRITE setPriorityOrder NOTIFY priorityOrderChanged)
    Q_PROPERTY(QString networkInterfaceIP READ networkInterfaceIP WRITE setNetworkInterfaceIP NOTIFY networkInterfaceIPChanged)
    Q_PROPERTY(TimecodeSource activeSource READ activeSource NOTIFY activeSourceChanged)
    Q_PROPERTY(QString failoverSummary READ failoverSummary NOTIFY failoverSummaryChanged)
    Q_PROPERTY(QString ltcTimecode READ ltcTimecode WRITE setLtcTimecode NOTIFY ltcTimecodeChanged)
    Q_PROPERTY(LTCStatus ltcStatus READ ltcStatus WRITE setLtcStatus NOTIFY ltcStatusChanged)
    Q_PROPERTY(std::optional<double> ltcFPS READ ltcFPS WRITE setLtcFPS NOTIFY ltcFPSChanged)
    Q_PROPERTY(QString mtcTimecode READ mtcTimecode NOTIFY mtcTimecodeChanged)
    Q_PROPERTY(bool mtcReceiving READ mtcReceiving NOTIFY mtcReceivingChanged)
    Q_PROPERTY(QString sacnTimecode READ sacnTimecode NOTIFY sacnTimecodeChanged)
    Q_PROPERTY(bool sacnReceiving READ sacnReceiving NOTIFY sacnReceivingChanged)
    Q_PROPERTY(bool sacnListening READ sacnListening NOTIFY sacnListeningChanged)
    Q_PROPERTY(QString sacnError READ sacnError NOTIFY sacnErrorChanged)
    Q_PROPERTY(int artnetStreamID READ artnetStreamID WRITE setArtnetStreamID NOTIFY artnetStreamIDChanged)
    Q_PROPERTY(QList<int> artnetStreamsSeen READ artnetStreamsSeen NOTIFY artnetStreamsSeenChanged)
    Q_PROPERTY(QString artnetTimecode READ artnetTimecode NOTIFY artnetTimecodeChanged)
    Q_PROPERTY(bool artnetReceiving READ artnetReceiving NOTIFY artnetReceivingChanged)
    Q_PROPERTY(bool artnetListening READ artnetListening NOTIFY artnetListeningChanged)
    Q_PROPERTY(QString artnetError READ artnetError NOTIFY artnetErrorChanged)
    Q_PROPERTY(QString artnetSenderIP READ artnetSenderIP NOTIFY artnetSenderIPChanged)
    Q_PROPERTY(QString disguiseTimecode READ disguiseTimecode NOTIFY disguiseTimecodeChanged)
    Q_PROPERTY(bool disguiseReceiving READ disguiseReceiving NOTIFY disguiseReceivingChanged)
    Q_PROPERTY(QString ndiTimecode READ ndiTimecode NOTIFY ndiTimecodeChanged)
    Q_PROPERTY(bool ndiReceiving READ ndiReceiving NOTIFY ndiReceivingChanged)
    Q_PROPERTY(QString ndiNote READ ndiNote NOTIFY ndiNoteChanged)
    Q_PROPERTY(bool suspendedForOutput READ suspendedForOutput WRITE setSuspendedForOutput NOTIFY suspendedForOutputChanged)

public:
    static inline const QString noTimecode = QStringLiteral("--:--:--:--");

    // What the manager runs on; every member left empty takes the
    // application's own (standard defaults, shared hub, main-thread
    // scheduler, the protocols' ports, the application log).
    struct Environment {
        UserDefaults* defaults = nullptr;
        UdpPortHub* hub = nullptr;
        // Runs the staleness watchdog; its clock stamps every arrival.
        Scheduler* scheduler = nullptr;
        quint16 sacnPort = 5568;
        quint16 artnetPort = 6454;
        // level ("INFO", "WARN", "ERROR"), category, message
        std::function<void(const QString&, const QString&, const QString&)> log{};
    };

    explicit NetworkTimecodeManager(QObject* parent = nullptr);
    explicit NetworkTimecodeManager(Environment environment, QObject* parent = nullptr);
    ~NetworkTimecodeManager() override;


    // Intake (main thread).
    void ingestLTC(const QString& label, LTCStatus status, std::optional<double> fps);
    void ingestMTCQuarterFrame(int piece, int value);
    void ingestDisguiseText(const QString& text);
    void ingestNDIReading(const NDITimecode::Reading& reading);

    void selectSource();
    void startSACN();
    void stopSACN();
    void startArtNet();
    void stopArtNet();
    void watchdogTick();

    // "HH:MM:SS:FF" of a text of four numeric fields separated by ":" or ".";
    // none for anything else. No range check.
    static std::optional<QString> normalizeTimecodeText(const QString& text);

    // The fields of a timecode text: cut at every ":" or "." that stands as a
    // character of its own (a separator carrying a combining mark is not one),
    // at most `maxSplits` times (the rest of the text is the last field),
    // empty fields left out when `omitEmpty`. The views point into `text`.
    static QList<QStringView> splitTimecodeFields(QStringView text,
                                                  qsizetype maxSplits = std::numeric_limits<qsizetype>::max(),
                                                  bool omitEmpty = true);
    // Every character is numeric in Unicode's sense (digits of any script,
    // fractions, Roman numerals); true when empty.
    static bool isAllNumeric(QStringView field);

    // Datagrams the receivers took and dropped, by reason (any thread).
    PacketCounters sacnCounters() const;
    PacketCounters artnetCounters() const;
    // The local ports the listeners are bound to (0 when closed).
    quint16 sacnBoundPort() const { return m_sacnBoundPort; }
    quint16 artnetBoundPort() const { return m_artnetBoundPort; }

    bool mtcEnabled() const { return m_mtcEnabled; }
    void setMtcEnabled(bool value);
    bool sacnEnabled() const { return m_sacnEnabled; }
    void setSacnEnabled(bool value);
    quint16 sacnUniverse() const { return m_sacnUniverse; }
    void setSacnUniverse(quint16 value);
    bool artnetEnabled() const { return m_artnetEnabled; }
    void setArtnetEnabled(bool value);
    bool disguiseEnabled() const { return m_disguiseEnabled; }
    void setDisguiseEnabled(bool value);
    bool ndiEnabled() const { return m_ndiEnabled; }
    void setNdiEnabled(bool value);
    QList<TimecodeSource> priorityOrder() const { return m_priorityOrder; }
    void setPriorityOrder(const QList<TimecodeSource>& value);
    QString networkInterfaceIP() const { return m_networkInterfaceIP; }
    void setNetworkInterfaceIP(const QString& value);
    int artnetStreamID() const { return m_artnetStreamID; }
    void setArtnetStreamID(int value);
    bool suspendedForOutput() const { return m_suspendedForOutput; }
    void setSuspendedForOutput(bool value);

    TimecodeSource activeSource() const { return m_activeSource; }
    QString failoverSummary() const { return m_failoverSummary; }
    // The cue simulator writes the LTC values directly, then re-selects.
    QString ltcTimecode() const { return m_ltcTimecode; }
    void setLtcTimecode(const QString& value);
    LTCStatus ltcStatus() const { return m_ltcStatus; }
    void setLtcStatus(LTCStatus value);
    std::optional<double> ltcFPS() const { return m_ltcFPS; }
    void setLtcFPS(std::optional<double> value);
    QString mtcTimecode() const { return m_mtcTimecode; }
    bool mtcReceiving() const { return m_mtcReceiving; }
    QString sacnTimecode() const { return m_sacnTimecode; }
    bool sacnReceiving() const { return m_sacnReceiving; }
    bool sacnListening() const { return m_sacnListening; }
    QString sacnError() const { return m_sacnError; }
    QList<int> artnetStreamsSeen() const { return m_artnetStreamsSeen; }
    QString artnetTimecode() const { return m_artnetTimecode; }
    bool artnetReceiving() const { return m_artnetReceiving; }
    bool artnetListening() const { return m_artnetListening; }
    QString artnetError() const { return m_artnetError; }
    QString artnetSenderIP() const { return m_artnetSenderIP; }
    QString disguiseTimecode() const { return m_disguiseTimecode; }
    bool disguiseReceiving() const { return m_disguiseReceiving; }
    QString ndiTimecode() const { return m_ndiTimecode; }
    bool ndiReceiving() const { return m_ndiReceiving; }
    QString ndiNote() const { return m_ndiNote; }

    static constexpr std::chrono::milliseconds watchdogPeriod{300};

signals:
    void mtcEnabledChanged();
    void sacnEnabledChanged();
    void sacnUniverseChanged();
    void artnetEnabledChanged();
    void disguiseEnabledChanged();
    void ndiEnabledChanged();
    void priorityOrderChanged();
    void networkInterfaceIPChanged();
    void activeSourceChanged();
    void failoverSummaryChanged();
    void ltcTimecodeChanged();
    void ltcStatusChanged();
    void ltcFPSChanged();
    void mtcTimecodeChanged();
    void mtcReceivingChanged();
    void sacnTimecodeChanged();
    void sacnReceivingChanged();
    void sacnListeningChanged();
    void sacnErrorChanged();
    void artnetStreamIDChanged();
    void artnetStreamsSeenChanged();
    void artnetTimecodeChanged();
    void artnetReceivingChanged();
    void artnetListeningChanged();
    void artnetErrorChanged();
    void artnetSenderIPChanged();
    void disguiseTimecodeChanged();
    void disguiseReceivingChanged();
    void ndiTimecodeChanged();
    void ndiReceivingChanged();
    void ndiNoteChanged();
    void suspendedForOutputChanged();
    // The followed source's timecode, after every selection of the source.
    void timecodeFollowed(const QString& label, corvallet::LTCStatus status, std::optional<double> fps);
    // The followed source changed while one is live ("Timecode source → …").
    void followedSourceChanged(const QString& message);
    // Each accepted Art-Net sender's address, for the known-targets store
    // (kind `other`, label "Art-Net timecode source").
    void artNetSenderAccepted(const QString& address);

private:
    using TimePoint = std::chrono::nanoseconds;

    void readSettings();
    void startWatchdog();
    std::chrono::nanoseconds now() const;
    void log(const QString& level, const QString& message) const;

    void receiveSACN(const UdpDatagram& datagram, quint64 generation);
    void receiveArtNet(const UdpDatagram& datagram, quint64 generation);
    void applySACN(const QString& label, quint64 generation);
    void applyArtNet(const QString& label, int streamId, bool accepted, const QString& sender, quint64 generation);

    // Published-property assignments (observers see every assignment).
    void assignActiveSource(TimecodeSource value);
    void assignMtcTimecode(const QString& value);
    void assignMtcReceiving(bool value);
    void assignSacnTimecode(const QString& value);
    void assignSacnReceiving(bool value);
    void assignSacnListening(bool value);
    void assignSacnError(const QString& value);
    void assignArtnetStreamsSeen(const QList<int>& value);
    void assignArtnetTimecode(const QString& value);
    void assignArtnetReceiving(bool value);
    void assignArtnetListening(bool value);
    void assignArtnetError(const QString& value);
    void assignArtnetSenderIP(const QString& value);
    void assignDisguiseTimecode(const QString& value);
    void assignDisguiseReceiving(bool value);
    void assignNdiTimecode(const QString& value);
    void assignNdiReceiving(bool value);
    void assignNdiNote(const QString& value);

    Environment m_env;

    bool m_mtcEnabled = false;
    bool m_sacnEnabled = false;
    quint16 m_sacnUniverse = 63999;
    bool m_artnetEnabled = false;
    bool m_disguiseEnabled = false;
    bool m_ndiEnabled = false;
    QList<TimecodeSource> m_priorityOrder;
    QString m_networkInterfaceIP;
    TimecodeSource m_activeSource = TimecodeSource::ltcAudio;
    QString m_failoverSummary;
    QString m_ltcTimecode = noTimecode;
    LTCStatus m_ltcStatus = LTCStatus::noSignal;
    std::optional<double> m_ltcFPS;
    QString m_mtcTimecode = noTimecode;
    bool m_mtcReceiving = false;
    QString m_sacnTimecode = noTimecode;
    bool m_sacnReceiving = false;
    bool m_sacnListening = false;
    QString m_sacnError;
    int m_artnetStreamID = -1;
    QList<int> m_artnetStreamsSeen;
    QString m_artnetTimecode = noTimecode;
    bool m_artnetReceiving = false;
    bool m_artnetListening = false;
    QString m_artnetError;
    QString m_artnetSenderIP;
    QString m_disguiseTimecode = noTimecode;
    bool m_disguiseReceiving = false;
    QString m_ndiTimecode = noTimecode;
    bool m_ndiReceiving = false;
    QString m_ndiNote;
    bool m_suspendedForOutput = false;

    std::optional<TimecodeSource> m_lastWinner;
    std::atomic<int> m_artnetStreamFilter{-1};
    std::unique_ptr<MTCQuarterFrameAssembler> m_mtcPieces;
    TimePoint m_mtcLastRx{TimePoint::min()};
    TimePoint m_sacnLastRx{TimePoint::min()};
    TimePoint m_artnetLastRx{TimePoint::min()};
    TimePoint m_disguiseLastRx{TimePoint::min()};
    TimePoint m_ndiLastTCAt{TimePoint::min()};
    TimePoint m_ndiLastFrameAt{TimePoint::min()};
    std::optional<QString> m_ndiLastTC;

    // A listener's generation moves on at every stop, so labels still in
    // flight from a closed listener never mark the source live again.
    quint64 m_sacnGeneration = 0;
    quint64 m_artnetGeneration = 0;
    quint16 m_sacnBoundPort = 0;
    quint16 m_artnetBoundPort = 0;

    mutable std::mutex m_countersMutex;
    PacketCounters m_sacnCounters;
    PacketCounters m_artnetCounters;

    std::unique_ptr<SerialQueue> m_sacnQueue;
    std::unique_ptr<SerialQueue> m_artnetQueue;
    std::unique_ptr<UdpSubscription> m_sacnSubscription;
    std::unique_ptr<UdpSubscription> m_artnetSubscription;
    // What each port's reader or the system dropped, said with the sender.
    std::shared_ptr<UdpReaderLosses> m_sacnLosses;
    std::shared_ptr<UdpReaderLosses> m_artnetLosses;
    void listenOnReader(UdpSubscriptionRequest& request, std::shared_ptr<UdpReaderLosses>& losses, const QString& what);
    // What each queue read of a label, on its way to the main thread: one
    // share per sending host, so a flood on the venue network costs only
    // its own datagrams.
    struct HandedLabel {
        QString label;
        int streamId = 0;
        bool accepted = true;
        QString sender;
        quint64 generation = 0;
        bool artnet = false;
    };
    std::shared_ptr<UdpMainHandOver<HandedLabel>> m_handOver = makeHandOver();
    std::shared_ptr<UdpMainHandOver<HandedLabel>> makeHandOver();
    std::unique_ptr<Timer> m_watchdog;
};

}  // namespace corvallet
