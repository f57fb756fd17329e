/*
 * Reads and writes the audio settings as typed values over a UserDefaults object, and reshapes
 * restored lists to fit the current number of buses. Scalars go straight through with a fallback
 * or a range check, while tracks, buses, matrix and sends are kept as compact JSON and come back
 * through one shared decoding path, which gives none for anything malformed or empty. The static
 * helpers touch no stored state: a caller passes them what the getters returned, the matrix before
 * the sends, because the sends are checked against a row count.
 */
#include "audio/AudioSettingsStore.h"

#include "audio/AudioSettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "recording/RecordingSettingsKeys.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace corvallet {

namespace {


// Every element of a JSON array through `decode`; the first element that does
// not decode fails the whole list.
template <typename T, typename Fn>
std::optional<QList<T>> settingsDecodeArray(const QJsonArray& array, Fn&& decode)
{
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue& value : array) {
        std::optional<T> element = decode(value);
        // Skipping a bad element instead would move the later ones up one index, and matrix rows
        // and cells are identified by index alone.
        if (!element)
            return std::nullopt;
        out.append(std::move(*element));
    }
    return out;
}

// Decodes one JSON object into a record. Anything else is refused first, because toObject() turns
// a non-object into an empty object, which would hide the wrong type.
template <typename Record>
std::optional<Record> settingsDecodeRecord(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    JsonReader reader(value.toObject());
    Record record = Record::readJson(reader);
    // readJson returns a Record whether or not the input was good; only the reader knows of a
    // failure, so this check has to follow the read and come before the return.
    if (!reader.ok())
        return std::nullopt;
    return record;
}

// Counterpart of settingsDecodeRecord for a flat list. An empty list is written as an empty array,
// which decodedList later reports as none.
template <typename T>
QByteArray settingsEncodeRecords(const QList<T>& records)
{
    QJsonArray array;
    for (const T& record : records)
        array.append(record.toJson());
    return jsonCompact(array);
}

}  // namespace

// Only a reference is kept, so the UserDefaults object must outlive the store.
AudioSettingsStore::AudioSettingsStore(UserDefaults& defaults) : m_defaults(defaults) {}

bool AudioSettingsStore::includeContinuityDevices() const
{
    return m_defaults.boolFor(AudioSettingsKeys::includeContinuityDevices);
}

int AudioSettingsStore::audioDelayMs() const
{
    // The clamp works in 64 bits before the cast to int, so a stored 5000000000 gives 2000 instead
    // of a wrapped number, and -20 gives 0.
    return static_cast<int>(std::clamp<qint64>(m_defaults.integerFor(AudioSettingsKeys::delayMs), 0, kMaxAudioDelayMs));
}

float AudioSettingsStore::monitorVolume() const
{
    // The test is !(stored > 0.0) and not stored <= 0.0 because comparisons with NaN are false:
    // this form sends NaN to the fallback too. Infinity and values such as 1e39, which a float
    // cannot hold, are caught by the second half before the cast.
    const double stored = m_defaults.doubleFor(AudioSettingsKeys::monitorVolume);
    // A volume that is not a finite positive number would silence or blow up
    // the monitor for good.
    if (!(stored > 0.0) || stored > std::numeric_limits<float>::max())
        return 1.0f;
    return static_cast<float>(stored);
}

bool AudioSettingsStore::monitorPostDSP() const
{
    return m_defaults.boolFor(AudioSettingsKeys::monitorPostDSP);
}

std::optional<QString> AudioSettingsStore::pgmDeviceUID() const
{
    return text(AudioSettingsKeys::pgmDeviceUID);
}

std::optional<QString> AudioSettingsStore::ltcDeviceUID() const
{
    return text(AudioSettingsKeys::ltcDeviceUID);
}

bool AudioSettingsStore::ltcDeviceSameAsDefault() const
{
    return m_defaults.boolFor(AudioSettingsKeys::ltcDeviceSameAsDefault);
}

std::optional<QString> AudioSettingsStore::monitorOutputUID() const
{
    return text(AudioSettingsKeys::monitorOutputUID);
}

std::optional<int> AudioSettingsStore::pgmChannelIndex() const
{
    // None is passed on, so a caller can tell "nothing usable stored" from channel 0.
    return storedInteger(AudioSettingsKeys::pgmChannelIndex);
}

std::optional<int> AudioSettingsStore::ltcChannelIndex() const
{
    return storedInteger(AudioSettingsKeys::ltcChannelIndex);
}

// Shared path of the four list getters: bytes, then a JSON array, then one decodeElement call per
// element, with none at the first step that fails. Only the outer list is tested for emptiness, so
// a matrix of two empty rows still counts as stored.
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
    return decodedList<AudioTrack>(AudioSettingsKeys::tracks, &settingsDecodeRecord<AudioTrack>);
}

std::optional<QList<OutputBus>> AudioSettingsStore::outputBuses() const
{
    return decodedList<OutputBus>(AudioSettingsKeys::outputBuses, &settingsDecodeRecord<OutputBus>);
}

std::optional<QList<QList<bool>>> AudioSettingsStore::outputMatrix() const
{
    // Cells must be real JSON booleans. A failure climbs from cell to row to matrix: [[true, 1]]
    // gives none for the whole matrix, not a row with one cell.
    return decodedList<QList<bool>>(AudioSettingsKeys::outputMatrixV2, [](const QJsonValue& row) -> std::optional<QList<bool>> {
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
    // Same nesting as outputMatrix with a record in each cell, so one unreadable send discards the
    // sends of every row.
    return decodedList<QList<BusSend>>(AudioSettingsKeys::outputSendsV3, [](const QJsonValue& row) -> std::optional<QList<BusSend>> {
        if (!row.isArray())
            return std::nullopt;
        return settingsDecodeArray<BusSend>(row.toArray(), &settingsDecodeRecord<BusSend>);
    });
}

bool AudioSettingsStore::ltcOutEnabled() const
{
    return m_defaults.boolFor(AudioSettingsKeys::ltcOutEnabled);
}

QString AudioSettingsStore::ltcOutDeviceUID() const
{
    return text(AudioSettingsKeys::ltcOutDeviceUID).value_or(QString());
}

int AudioSettingsStore::ltcOutChannelIndex() const
{
    // Unlike the two input channel getters, this folds an absent or out-of-range number into
    // channel 0.
    return storedInteger(AudioSettingsKeys::ltcOutChannelIndex).value_or(0);
}

void AudioSettingsStore::setIncludeContinuityDevices(bool on)
{
    m_defaults.set(AudioSettingsKeys::includeContinuityDevices, on);
}

void AudioSettingsStore::setAudioDelayMs(int milliseconds)
{
    // Stored as given; the range is applied on reading, so 5000 is written here and audioDelayMs
    // returns 2000.
    m_defaults.set(AudioSettingsKeys::delayMs, milliseconds);
}

void AudioSettingsStore::setMonitorVolume(float volume)
{
    m_defaults.set(AudioSettingsKeys::monitorVolume, static_cast<double>(volume));
}

void AudioSettingsStore::setMonitorPostDSP(bool on)
{
    m_defaults.set(AudioSettingsKeys::monitorPostDSP, on);
}

void AudioSettingsStore::setPgmDeviceUID(const std::optional<QString>& uid)
{
    setOptionalText(AudioSettingsKeys::pgmDeviceUID, uid);
}

void AudioSettingsStore::setLtcDeviceUID(const std::optional<QString>& uid)
{
    setOptionalText(AudioSettingsKeys::ltcDeviceUID, uid);
}

void AudioSettingsStore::setLtcDeviceSameAsDefault(bool chosen)
{
    if (chosen)
        m_defaults.set(AudioSettingsKeys::ltcDeviceSameAsDefault, true);
    else
        m_defaults.removeObject(AudioSettingsKeys::ltcDeviceSameAsDefault);
}

void AudioSettingsStore::setMonitorOutputUID(const std::optional<QString>& uid)
{
    setOptionalText(AudioSettingsKeys::monitorOutputUID, uid);
}

void AudioSettingsStore::setPgmChannelIndex(int index)
{
    m_defaults.set(AudioSettingsKeys::pgmChannelIndex, index);
}

void AudioSettingsStore::setLtcChannelIndex(int index)
{
    m_defaults.set(AudioSettingsKeys::ltcChannelIndex, index);
}

void AudioSettingsStore::saveTracks(const QList<AudioTrack>& tracks)
{
    m_defaults.set(AudioSettingsKeys::tracks, settingsEncodeRecords(tracks));
}

void AudioSettingsStore::saveOutputBuses(const QList<OutputBus>& buses)
{
    m_defaults.set(AudioSettingsKeys::outputBuses, settingsEncodeRecords(buses));
}

void AudioSettingsStore::saveOutputMatrix(const QList<QList<bool>>& matrix)
{
    m_defaults.set(AudioSettingsKeys::outputMatrixV2, matrixJson(matrix));
}

void AudioSettingsStore::saveOutputSends(const QList<QList<BusSend>>& sends)
{
    // settingsEncodeRecords handles only flat lists, so the rows are nested by hand here. An empty
    // row still adds an empty array, which keeps the later rows at their index.
    QJsonArray rows;
    for (const QList<BusSend>& row : sends) {
        QJsonArray cells;
        for (const BusSend& send : row)
            cells.append(send.toJson());
        rows.append(cells);
    }
    m_defaults.set(AudioSettingsKeys::outputSendsV3, jsonCompact(rows));
}

void AudioSettingsStore::setLtcOutEnabled(bool on)
{
    m_defaults.set(AudioSettingsKeys::ltcOutEnabled, on);
}

void AudioSettingsStore::setLtcOutDeviceUID(const QString& uid)
{
    m_defaults.set(AudioSettingsKeys::ltcOutDeviceUID, uid);
}

void AudioSettingsStore::setLtcOutChannelIndex(int index)
{
    m_defaults.set(AudioSettingsKeys::ltcOutChannelIndex, index);
}

void AudioSettingsStore::recordExpectedPgmDevice(const std::optional<QString>& uid, const std::optional<QString>& name)
{
    // UID and name are stored or removed separately: a UID without a name clears the earlier name,
    // so it cannot be shown beside the wrong device. setPgmDeviceUID uses another key, so clearing
    // the choice there leaves this pair alone.
    setOptionalText(RecordingSettingsKeys::audioExpectedPgmUID, uid);
    setOptionalText(RecordingSettingsKeys::audioExpectedPgmName, name);
}

void AudioSettingsStore::recordExpectedLTCDevice(const std::optional<QString>& uid, const std::optional<QString>& name)
{
    setOptionalText(RecordingSettingsKeys::audioExpectedLTCUID, uid);
    setOptionalText(RecordingSettingsKeys::audioExpectedLTCName, name);
}

std::optional<QString> AudioSettingsStore::expectedPgmUID() const
{
    return text(RecordingSettingsKeys::audioExpectedPgmUID);
}

std::optional<QString> AudioSettingsStore::expectedPgmName() const
{
    return text(RecordingSettingsKeys::audioExpectedPgmName);
}

std::optional<QString> AudioSettingsStore::expectedLTCUID() const
{
    return text(RecordingSettingsKeys::audioExpectedLTCUID);
}

std::optional<QString> AudioSettingsStore::expectedLTCName() const
{
    return text(RecordingSettingsKeys::audioExpectedLTCName);
}

// Works on its own copy of the list. Channel -1 without a right channel becomes 0 and 1, and -1
// with right channel 3 becomes 0 and 3; a bus on channel 2 is returned unchanged, with or without
// a right channel.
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

// Changes the width only: four stored rows come back as four. With busCount 3, a row [true, false]
// becomes [true, false, false], and a row of four cells loses its last.
std::optional<QList<QList<bool>>> AudioSettingsStore::fittedMatrix(const QList<QList<bool>>& stored, int busCount)
{
    if (stored.size() != 4 && stored.size() != 5)
        return std::nullopt;
    QList<QList<bool>> matrix = stored;
    // A negative count is treated as 0 and leaves rows without cells, since a list cannot have a
    // negative size.
    for (QList<bool>& row : matrix)
        row.resize(std::max(busCount, 0), false);
    return matrix;
}

// With two buses, rows 0 and 1 get one true cell each and rows 2 to 4 stay all false. With seven
// buses, buses 5 and 6 have no source, as there are only five rows.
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
    // Padding is a neutral send where fittedMatrix pads with false, so a bus column new to both
    // lists starts unrouted but already has its sends.
    for (QList<BusSend>& row : sends)
        row.resize(std::max(busCount, 0), BusSend::neutral());
    return sends;
}

// Takes each row's width from the matrix itself, so both have the same shape even if rows differ
// in length. Cells that are false get a send as well, ready for when the route is switched on.
QList<QList<BusSend>> AudioSettingsStore::defaultSends(const QList<QList<bool>>& matrix)
{
    QList<QList<BusSend>> sends;
    for (const QList<bool>& row : matrix)
        sends.append(QList<BusSend>(row.size(), BusSend::neutral()));
    return sends;
}

// Writes cells as JSON booleans, the one form outputMatrix accepts.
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

// Only none removes the key; an empty string is a value and is stored.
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
    // The limits are compared in 64 bits before narrowing. An oversized number such as 3000000000
    // counts as not stored, where audioDelayMs would clamp it, because the nearest int would be a
    // channel nobody chose.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace corvallet
