#include "audio/AudioSettingsStore.h"

#include "foundation/UserDefaults.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace corvallet {

namespace {

const QString kSettingsIncludeContinuityKey = QStringLiteral("corvallet.audio.includeContinuityDevices");
const QString kSettingsDelayKey = QStringLiteral("corvallet.audio.delayMs");
const QString kSettingsMonitorVolumeKey = QStringLiteral("corvallet.audio.monitorVolume");
const QString kSettingsMonitorPostDSPKey = QStringLiteral("corvallet.audio.monitorPostDSP");
const QString kSettingsPgmDeviceKey = QStringLiteral("corvallet.audio.pgmDeviceUID");
const QString kSettingsLtcDeviceKey = QStringLiteral("corvallet.audio.ltcDeviceUID");
const QString kSettingsPgmChannelKey = QStringLiteral("corvallet.audio.pgmChannelIndex");
const QString kSettingsLtcChannelKey = QStringLiteral("corvallet.audio.ltcChannelIndex");
const QString kSettingsMonitorOutputKey = QStringLiteral("corvallet.audio.monitorOutputUID");
const QString kSettingsTracksKey = QStringLiteral("corvallet.audio.tracks");
const QString kSettingsBusesKey = QStringLiteral("corvallet.audio.outputBuses");
const QString kSettingsMatrixKey = QStringLiteral("corvallet.audio.outputMatrixV2");
const QString kSettingsSendsKey = QStringLiteral("corvallet.audio.outputSendsV3");
const QString kSettingsLtcOutEnabledKey = QStringLiteral("corvallet.audio.ltcOutEnabled");
const QString kSettingsLtcOutDeviceKey = QStringLiteral("corvallet.audio.ltcOutDeviceUID");
const QString kSettingsLtcOutChannelKey = QStringLiteral("corvallet.audio.ltcOutChannelIndex");
const QString kSettingsExpectedPgmUIDKey = QStringLiteral("corvallet.audio.expectedPgmUID");
const QString kSettingsExpectedPgmNameKey = QStringLiteral("corvallet.audio.expectedPgmName");
const QString kSettingsExpectedLTCUIDKey = QStringLiteral("corvallet.audio.expectedLTCUID");
const QString kSettingsExpectedLTCNameKey = QStringLiteral("corvallet.audio.expectedLTCName");

// Every element of a JSON array through `decode`; the first element that does
// not decode fails the whole list.
template <typename T, typename Fn>
std::optional<QList<T>> settingsDecodeArray(const QJsonArray& array, Fn&& decode)
{
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue& value : array) {
        std::optional<T> element = decode(value);
        if (!element)
            return std::nullopt;
        out.append(std::move(*element));
    }
    return out;
}

template <typename Record>
std::optional<Record> settingsDecodeRecord(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    JsonReader reader(value.toObject());
    Record record = Record::readJson(reader);
    if (!reader.ok())
        return std::nullopt;
    return record;
}

template <typename T>
QByteArray settingsEncodeRecords(const QList<T>& records)
{
    QJsonArray array;
    for (const T& record : records)
        array.append(record.toJson());
    return jsonCompact(array);
}

}  // namespace

AudioSettingsStore::AudioSettingsStore(UserDefaults& defaults) : m_defaults(defaults) {}

bool AudioSettingsStore::includeContinuityDevices() const
{
    return m_defaults.boolFor(kSettingsIncludeContinuityKey);
}

int AudioSettingsStore::audioDelayMs() const
{
    return static_cast<int>(std::clamp<qint64>(m_defaults.integerFor(kSettingsDelayKey), 0, kMaxAudioDelayMs));
}

float AudioSettingsStore::monitorVolume() const
{
    const double stored = m_defaults.doubleFor(kSettingsMonitorVolumeKey);
    // A volume that is not a finite positive number would silence or blow up
    // the monitor for good.
    if (!(stored > 0.0) || stored > std::numeric_limits<float>::max())
        return 1.0f;
    return static_cast<float>(stored);
}

bool AudioSettingsStore::monitorPostDSP() const
{
    return m_defaults.boolFor(kSettingsMonitorPostDSPKey);
}

std::optional<QString> AudioSettingsStore::pgmDeviceUID() const
{
    return text(kSettingsPgmDeviceKey);
}

std::optional<QString> AudioSettingsStore::ltcDeviceUID() const
{
    return text(kSettingsLtcDeviceKey);
}

std::optional<QString> AudioSettingsStore::monitorOutputUID() const
{
    return text(kSettingsMonitorOutputKey);
}

std::optional<int> AudioSettingsStore::pgmChannelIndex() const
{
    return storedInteger(kSettingsPgmChannelKey);
}

std::optional<int> AudioSettingsStore::ltcChannelIndex() const
{
    return storedInteger(kSettingsLtcChannelKey);
}

template <typename T, typename Fn>
std::optional<QList<T>> AudioSettingsStore::decodedList(const QString& key, Fn&& decodeElement) const
{
    const std::optional<QByteArray> data = m_defaults.dataValue(key);
    if (!data)
        return std::nullopt;
    const Expected<QJsonArray> array = parseJsonArray(*data);
    if (!array)
        return std::nullopt;
    std::optional<QList<T>> list = settingsDecodeArray<T>(*array, decodeElement);
    if (!list || list->isEmpty())
        return std::nullopt;
    return list;
}

std::optional<QList<AudioTrack>> AudioSettingsStore::tracks() const
{
    return decodedList<AudioTrack>(kSettingsTracksKey, &settingsDecodeRecord<AudioTrack>);
}

std::optional<QList<OutputBus>> AudioSettingsStore::outputBuses() const
{
    return decodedList<OutputBus>(kSettingsBusesKey, &settingsDecodeRecord<OutputBus>);
}

std::optional<QList<QList<bool>>> AudioSettingsStore::outputMatrix() const
{
    return decodedList<QList<bool>>(kSettingsMatrixKey, [](const QJsonValue& row) -> std::optional<QList<bool>> {
        if (!row.isArray())
            return std::nullopt;
        return settingsDecodeArray<bool>(row.toArray(), [](const QJsonValue& cell) -> std::optional<bool> {
            if (!cell.isBool())
                return std::nullopt;
            return cell.toBool();
        });
    });
}

std::optional<QList<QList<BusSend>>> AudioSettingsStore::outputSends() const
{
    return decodedList<QList<BusSend>>(kSettingsSendsKey, [](const QJsonValue& row) -> std::optional<QList<BusSend>> {
        if (!row.isArray())
            return std::nullopt;
        return settingsDecodeArray<BusSend>(row.toArray(), &settingsDecodeRecord<BusSend>);
    });
}

bool AudioSettingsStore::ltcOutEnabled() const
{
    return m_defaults.boolFor(kSettingsLtcOutEnabledKey);
}

QString AudioSettingsStore::ltcOutDeviceUID() const
{
    return text(kSettingsLtcOutDeviceKey).value_or(QString());
}

int AudioSettingsStore::ltcOutChannelIndex() const
{
    return storedInteger(kSettingsLtcOutChannelKey).value_or(0);
}

void AudioSettingsStore::setIncludeContinuityDevices(bool on)
{
    m_defaults.set(kSettingsIncludeContinuityKey, on);
}

void AudioSettingsStore::setAudioDelayMs(int milliseconds)
{
    m_defaults.set(kSettingsDelayKey, milliseconds);
}

void AudioSettingsStore::setMonitorVolume(float volume)
{
    m_defaults.set(kSettingsMonitorVolumeKey, static_cast<double>(volume));
}

void AudioSettingsStore::setMonitorPostDSP(bool on)
{
    m_defaults.set(kSettingsMonitorPostDSPKey, on);
}

void AudioSettingsStore::setPgmDeviceUID(const std::optional<QString>& uid)
{
    setOptionalText(kSettingsPgmDeviceKey, uid);
}

void AudioSettingsStore::setLtcDeviceUID(const std::optional<QString>& uid)
{
    setOptionalText(kSettingsLtcDeviceKey, uid);
}

void AudioSettingsStore::setMonitorOutputUID(const std::optional<QString>& uid)
{
    setOptionalText(kSettingsMonitorOutputKey, uid);
}

void AudioSettingsStore::setPgmChannelIndex(int index)
{
    m_defaults.set(kSettingsPgmChannelKey, index);
}

void AudioSettingsStore::setLtcChannelIndex(int index)
{
    m_defaults.set(kSettingsLtcChannelKey, index);
}

void AudioSettingsStore::saveTracks(const QList<AudioTrack>& tracks)
{
    m_defaults.set(kSettingsTracksKey, settingsEncodeRecords(tracks));
}

void AudioSettingsStore::saveOutputBuses(const QList<OutputBus>& buses)
{
    m_defaults.set(kSettingsBusesKey, settingsEncodeRecords(buses));
}

void AudioSettingsStore::saveOutputMatrix(const QList<QList<bool>>& matrix)
{
    m_defaults.set(kSettingsMatrixKey, matrixJson(matrix));
}

void AudioSettingsStore::saveOutputSends(const QList<QList<BusSend>>& sends)
{
    QJsonArray rows;
    for (const QList<BusSend>& row : sends) {
        QJsonArray cells;
        for (const BusSend& send : row)
            cells.append(send.toJson());
        rows.append(cells);
    }
    m_defaults.set(kSettingsSendsKey, jsonCompact(rows));
}

void AudioSettingsStore::setLtcOutEnabled(bool on)
{
    m_defaults.set(kSettingsLtcOutEnabledKey, on);
}

void AudioSettingsStore::setLtcOutDeviceUID(const QString& uid)
{
    m_defaults.set(kSettingsLtcOutDeviceKey, uid);
}

void AudioSettingsStore::setLtcOutChannelIndex(int index)
{
    m_defaults.set(kSettingsLtcOutChannelKey, index);
}

void AudioSettingsStore::recordExpectedPgmDevice(const std::optional<QString>& uid, const std::optional<QString>& name)
{
    setOptionalText(kSettingsExpectedPgmUIDKey, uid);
    setOptionalText(kSettingsExpectedPgmNameKey, name);
}

void AudioSettingsStore::recordExpectedLTCDevice(const std::optional<QString>& uid, const std::optional<QString>& name)
{
    setOptionalText(kSettingsExpectedLTCUIDKey, uid);
    setOptionalText(kSettingsExpectedLTCNameKey, name);
}

std::optional<QString> AudioSettingsStore::expectedPgmUID() const
{
    return text(kSettingsExpectedPgmUIDKey);
}

std::optional<QString> AudioSettingsStore::expectedPgmName() const
{
    return text(kSettingsExpectedPgmNameKey);
}

std::optional<QString> AudioSettingsStore::expectedLTCUID() const
{
    return text(kSettingsExpectedLTCUIDKey);
}

std::optional<QString> AudioSettingsStore::expectedLTCName() const
{
    return text(kSettingsExpectedLTCNameKey);
}

QList<OutputBus> AudioSettingsStore::normalisedBuses(QList<OutputBus> buses)
{
    for (OutputBus& bus : buses) {
        if (bus.channelIndex < 0) {
            bus.channelIndex = 0;
            bus.rightChannelIndex = bus.rightChannelIndex.value_or(1);
        }
    }
    return buses;
}

std::optional<QList<QList<bool>>> AudioSettingsStore::fittedMatrix(const QList<QList<bool>>& stored, int busCount)
{
    if (stored.size() != 4 && stored.size() != 5)
        return std::nullopt;
    QList<QList<bool>> matrix = stored;
    for (QList<bool>& row : matrix)
        row.resize(std::max(busCount, 0), false);
    return matrix;
}

QList<QList<bool>> AudioSettingsStore::defaultMatrix(int busCount)
{
    QList<QList<bool>> matrix;
    for (int row = 0; row < kMatrixRows; ++row) {
        QList<bool> cells(std::max(busCount, 0), false);
        if (row < cells.size())
            cells[row] = true;
        matrix.append(cells);
    }
    return matrix;
}

std::optional<QList<QList<BusSend>>> AudioSettingsStore::fittedSends(const QList<QList<BusSend>>& stored,
                                                                     int rowCount, int busCount)
{
    if (stored.size() != rowCount)
        return std::nullopt;
    QList<QList<BusSend>> sends = stored;
    for (QList<BusSend>& row : sends)
        row.resize(std::max(busCount, 0), BusSend::neutral());
    return sends;
}

QList<QList<BusSend>> AudioSettingsStore::defaultSends(const QList<QList<bool>>& matrix)
{
    QList<QList<BusSend>> sends;
    for (const QList<bool>& row : matrix)
        sends.append(QList<BusSend>(row.size(), BusSend::neutral()));
    return sends;
}

QByteArray AudioSettingsStore::matrixJson(const QList<QList<bool>>& matrix)
{
    QJsonArray rows;
    for (const QList<bool>& row : matrix) {
        QJsonArray cells;
        for (bool cell : row)
            cells.append(cell);
        rows.append(cells);
    }
    return jsonCompact(rows);
}

void AudioSettingsStore::setOptionalText(const QString& key, const std::optional<QString>& value)
{
    if (value)
        m_defaults.set(key, *value);
    else
        m_defaults.removeObject(key);
}

std::optional<QString> AudioSettingsStore::text(const QString& key) const
{
    return m_defaults.stringValue(key);
}

std::optional<int> AudioSettingsStore::storedInteger(const QString& key) const
{
    const std::optional<qint64> value = m_defaults.integerValue(key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace corvallet
