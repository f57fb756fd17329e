#pragma once

#include "audio/AudioTrack.h"
#include "audio/BusSend.h"
#include "audio/OutputBus.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

class UserDefaults;

// The audio setup's settings in the user defaults ("corvallet.audio.*"): typed
// reads with the fallbacks each key has, the writes, and the shaping the
// restore gives stored buses, matrix and sends. Stored JSON that does not
// decode reads as absent; nothing here throws or reports. Main thread.
class AudioSettingsStore {
public:
    static constexpr int kMaxAudioDelayMs = 2000;
    // A restored matrix holds at least this many playback source rows.
    static constexpr int kMatrixRows = 5;

    explicit AudioSettingsStore(UserDefaults& defaults);

    // Read at construction.
    bool includeContinuityDevices() const;
    int audioDelayMs() const;   // clamped to 0...2000, 0 when absent
    float monitorVolume() const;  // 1 when absent, 0 or below
    bool monitorPostDSP() const;

    // Read by the restore.
    std::optional<QString> pgmDeviceUID() const;
    std::optional<QString> ltcDeviceUID() const;
    // True once a person chose no LTC device of its own ("Same as Default"):
    // the expected or first listed device is then not taken. False when
    // absent (nothing chosen yet, or settings written before the key).
    bool ltcDeviceSameAsDefault() const;
    std::optional<QString> monitorOutputUID() const;
    std::optional<int> pgmChannelIndex() const;  // only a stored integer
    std::optional<int> ltcChannelIndex() const;
    // None when absent, undecodable or empty.
    std::optional<QList<AudioTrack>> tracks() const;
    std::optional<QList<OutputBus>> outputBuses() const;
    std::optional<QList<QList<bool>>> outputMatrix() const;
    std::optional<QList<QList<BusSend>>> outputSends() const;
    bool ltcOutEnabled() const;
    QString ltcOutDeviceUID() const;
    int ltcOutChannelIndex() const;

    void setIncludeContinuityDevices(bool on);
    void setAudioDelayMs(int milliseconds);
    void setMonitorVolume(float volume);
    void setMonitorPostDSP(bool on);
    // None removes the key.
    void setPgmDeviceUID(const std::optional<QString>& uid);
    void setLtcDeviceUID(const std::optional<QString>& uid);
    void setLtcDeviceSameAsDefault(bool chosen);  // false removes the key
    void setMonitorOutputUID(const std::optional<QString>& uid);
    void setPgmChannelIndex(int index);
    void setLtcChannelIndex(int index);
    void saveTracks(const QList<AudioTrack>& tracks);
    void saveOutputBuses(const QList<OutputBus>& buses);
    void saveOutputMatrix(const QList<QList<bool>>& matrix);
    void saveOutputSends(const QList<QList<BusSend>>& sends);
    void setLtcOutEnabled(bool on);
    void setLtcOutDeviceUID(const QString& uid);
    void setLtcOutChannelIndex(int index);

    // The last chosen programme and LTC inputs, kept when the choice is
    // cleared so that a missing device can still be named. None removes.
    void recordExpectedPgmDevice(const std::optional<QString>& uid, const std::optional<QString>& name);
    void recordExpectedLTCDevice(const std::optional<QString>& uid, const std::optional<QString>& name);
    std::optional<QString> expectedPgmUID() const;
    std::optional<QString> expectedPgmName() const;
    std::optional<QString> expectedLTCUID() const;
    std::optional<QString> expectedLTCName() const;

    // A negative channel is the older form of the stereo pair 1 and 2: such a
    // bus comes back on channel 0 with its own right channel, or 1.
    static QList<OutputBus> normalisedBuses(QList<OutputBus> buses);
    // A stored matrix is used only with 4 or 5 rows, each cut or padded with
    // false to `busCount`; none otherwise.
    static std::optional<QList<QList<bool>>> fittedMatrix(const QList<QList<bool>>& stored, int busCount);
    // Five rows; row r routed only to bus r.
    static QList<QList<bool>> defaultMatrix(int busCount);
    // Stored sends are used only with as many rows as the matrix, each padded
    // with neutral sends and cut to `busCount`; none otherwise.
    static std::optional<QList<QList<BusSend>>> fittedSends(const QList<QList<BusSend>>& stored, int rowCount,
                                                            int busCount);
    // One neutral send per matrix entry.
    static QList<QList<BusSend>> defaultSends(const QList<QList<bool>>& matrix);

    static QByteArray matrixJson(const QList<QList<bool>>& matrix);

private:
    void setOptionalText(const QString& key, const std::optional<QString>& value);
    std::optional<QString> text(const QString& key) const;
    std::optional<int> storedInteger(const QString& key) const;
    template <typename T, typename Fn>
    std::optional<QList<T>> decodedList(const QString& key, Fn&& decodeElement) const;

    UserDefaults& m_defaults;
};

}  // namespace corvallet
