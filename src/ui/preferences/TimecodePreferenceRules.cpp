/*
 * Turns timecode settings and status into the words, colours and menu entries the preferences
 * show, and turns typed or dropped input back into values. The functions work on their arguments
 * alone and keep no state between calls, apart from constant regular expressions. Menu entries
 * pair a visible text with the stored value, so callers can map a choice back without parsing the
 * text. Functions that can refuse their input return an empty optional, which tells the caller to
 * change nothing.
 */
#include "ui/preferences/TimecodePreferenceRules.h"

#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvallet {

// The switch has no default, so compilers that check enum switches can point out a source added
// later. The return after it covers a value outside the enum.
QColor TimecodePreferenceRules::sourceTint(TimecodeSource source)
{
    switch (source) {
    case TimecodeSource::ltcAudio: return Palette::orange();
    case TimecodeSource::sacn: return Palette::cyan();
    case TimecodeSource::artnet: return Palette::green();
    case TimecodeSource::mtc: return Palette::purple();
    case TimecodeSource::disguise: return Palette::white();
    case TimecodeSource::ndi: return Palette::teal();
    }
    return Palette::secondary();
}

QString TimecodePreferenceRules::sourceTitle(TimecodeSource source)
{
    switch (source) {
    case TimecodeSource::ltcAudio: return QStringLiteral("LTC Audio");
    case TimecodeSource::sacn: return QStringLiteral("sACN (ETC timecode)");
    case TimecodeSource::artnet: return QStringLiteral("Art-Net Timecode");
    case TimecodeSource::mtc: return QStringLiteral("MIDI Timecode");
    case TimecodeSource::disguise: return QStringLiteral("disguise Timecode");
    case TimecodeSource::ndi: return QStringLiteral("NDI timecode, if the sender provides it");
    }
    return {};
}

QColor TimecodePreferenceRules::ltcStatusColor(LTCStatus status)
{
    switch (status) {
    case LTCStatus::locked: return QColor::fromRgbF(0.2f, 0.9f, 0.2f);
    case LTCStatus::weakSignal: return QColor::fromRgbF(1.0f, 0.8f, 0.0f);
    case LTCStatus::noSignal: return QColor::fromRgbF(0.95f, 0.15f, 0.15f);
    }
    // A value outside the enum is shown in the same red as a missing signal.
    return QColor::fromRgbF(0.95f, 0.15f, 0.15f);
}

QString TimecodePreferenceRules::ltcLockWord(LTCStatus status)
{
    return ltcStatusText(status);
}

// For LTC the colour tells how good the lock is. Other sources have no such grading here and show
// their fixed tint.
QColor TimecodePreferenceRules::headerStatusColor(TimecodeSource active, LTCStatus status)
{
    return active == TimecodeSource::ltcAudio ? ltcStatusColor(status) : sourceTint(active);
}

QString TimecodePreferenceRules::fpsText(double fps)
{
    return QString::number(fps, 'f', 2) + QStringLiteral(" fps");
}

// Row 0 stands for no device of its own and carries an empty string. A chosen device that is not
// connected gets a "Missing" row at 1, ahead of the connected ones. ltcDeviceSelection() relies on
// this order, so the two must change together.
QList<MenuEntry> TimecodePreferenceRules::ltcDeviceEntries(const std::optional<AudioDeviceInfo>& ltcDevice,
                                                           const QList<AudioDeviceInfo>& inputDevices)
{
    QList<MenuEntry> entries{{QStringLiteral("Same as Default"), QString()}};
    if (ltcDevice) {
        const bool listed = std::any_of(inputDevices.begin(), inputDevices.end(),
                                        [&](const AudioDeviceInfo& d) { return d.uid == ltcDevice->uid; });
        if (!listed)
            entries.append({QStringLiteral("Missing: ") + ltcDevice->name, ltcDevice->uid});
    }
    for (const AudioDeviceInfo& device : inputDevices)
        entries.append({device.name, device.uid});
    return entries;
}

// Gives the row that ltcDeviceEntries() built for the device. With inputs A and B, no device gives
// 0, B gives 2, and an unlisted C gives 1, its "Missing" row.
int TimecodePreferenceRules::ltcDeviceSelection(const std::optional<AudioDeviceInfo>& ltcDevice,
                                                const QList<AudioDeviceInfo>& inputDevices)
{
    if (!ltcDevice)
        return 0;
    const bool listed = std::any_of(inputDevices.begin(), inputDevices.end(),
                                    [&](const AudioDeviceInfo& d) { return d.uid == ltcDevice->uid; });
    if (!listed)
        return 1;
    // Being listed is decided by uid, but the row is found by comparing the whole device. If the
    // uid is present and no entry equals the stored device, the result is -1, which is no row.
    for (int i = 0; i < inputDevices.size(); ++i) {
        if (inputDevices[i] == *ltcDevice)
            return i + 1;
    }
    return -1;
}

// The LTC device decides, then the programme device, and with neither the count is 2. A device
// reporting 0 input channels still yields 1, so the channel menu is never empty.
int TimecodePreferenceRules::ltcChannelCount(const std::optional<AudioDeviceInfo>& ltcDevice,
                                             const std::optional<AudioDeviceInfo>& pgmDevice)
{
    const std::optional<AudioDeviceInfo>& device = ltcDevice ? ltcDevice : pgmDevice;
    const int count = device ? device->inputChannels : 2;
    return std::max(count, 1);
}

// Labels count from 1 while the stored values count from 0: "Ch 2" carries 1.
QList<MenuEntry> TimecodePreferenceRules::ltcChannelEntries(int count)
{
    QList<MenuEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({QStringLiteral("Ch ") + QString::number(i + 1), i});
    return entries;
}

// Zero and negative times both read as "Off". Other times are rounded to one decimal, so 2.25 and
// 2.3 cannot be told apart by much: 1.5 gives "1.5s".
QString TimecodePreferenceRules::freewheelText(double seconds)
{
    if (seconds <= 0)
        return QStringLiteral("Off");
    return QString::number(seconds, 'f', 1) + QLatin1Char('s');
}

// Collects each device once, in order of first appearance, with the LTC device last if no track
// uses it. Tracks A, none, B, A with LTC device C give A, B, C. Absent and empty uids are skipped.
QStringList TimecodePreferenceRules::captureDeviceSet(const QList<std::optional<QString>>& trackDeviceUIDs,
                                                      const std::optional<AudioDeviceInfo>& ltcDevice)
{
    QStringList set;
    for (const auto& uid : trackDeviceUIDs) {
        if (uid && !uid->isEmpty() && !set.contains(*uid))
            set.append(*uid);
    }
    if (ltcDevice && !ltcDevice->uid.isEmpty() && !set.contains(ltcDevice->uid))
        set.append(ltcDevice->uid);
    return set;
}

// Accepts an optional sign followed by digits and nothing else, so spaces, separators and an empty
// text are refused. "+007" gives 7, "65535" is the largest value taken, and "65536" gives none.
std::optional<quint16> TimecodePreferenceRules::parseUInt16Text(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([+-]?)([0-9]+)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString digits = match.captured(2);
    // A minus sign is accepted only for zero: "-0" and "-000" give 0, while "-1" gives none.
    if (match.captured(1) == QLatin1String("-")) {
        if (std::all_of(digits.begin(), digits.end(), [](QChar c) { return c == QLatin1Char('0'); }))
            return quint16(0);
        return std::nullopt;
    }
    // Leading zeros cannot overflow anything: strip them before the length test.
    qsizetype first = 0;
    // Stops before the last digit, so "000" is reduced to "0" and not to an empty text.
    while (first < digits.size() - 1 && digits[first] == QLatin1Char('0'))
        ++first;
    const QString significant = digits.mid(first);
    // Five digits reach at most 99999, which fits a uint, so the conversion below cannot overflow.
    // The exact limit is tested after it.
    if (significant.size() > 5)
        return std::nullopt;
    bool ok = false;
    const uint value = significant.toUInt(&ok, 10);
    if (!ok || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// Narrows the 16-bit range to 1 to 63999, so "0" and "64000" parse as numbers but still give none.
std::optional<quint16> TimecodePreferenceRules::sacnUniverseFromText(const QString& text)
{
    const auto value = parseUInt16Text(text);
    if (!value || *value < 1 || *value > 63999)
        return std::nullopt;
    return value;
}

// The order of the tests is the priority. Incoming timecode outranks an error left in the text,
// and an error outranks listening. "Disabled" is what remains when none of the three holds.
StatusWord TimecodePreferenceRules::listenerStatus(bool receiving, const QString& error, bool listening,
                                                   const QColor& receivingColor)
{
    if (receiving)
        return {QStringLiteral("Receiving"), receivingColor};
    if (!error.isEmpty())
        return {QStringLiteral("Error"), Palette::orange()};
    if (listening)
        return {QStringLiteral("Listening…"), Palette::orange()};
    return {QStringLiteral("Disabled"), Palette::secondary()};
}

StatusWord TimecodePreferenceRules::disguiseStatus(bool receiving)
{
    if (receiving)
        return {QStringLiteral("Receiving"), Palette::cyan()};
    return {QStringLiteral("Waiting…"), Palette::secondary()};
}

// While nothing arrives, the note replaces the plain "Waiting" if there is one. Once timecode is
// received the note is ignored.
StatusWord TimecodePreferenceRules::ndiStatus(bool receiving, const QString& note)
{
    if (receiving)
        return {QStringLiteral("Receiving"), Palette::teal()};
    return {note.isEmpty() ? QStringLiteral("Waiting") : note, Palette::secondary()};
}

// Each entry stores its address, and the automatic one stores an empty string. If the selected
// address belongs to no listed interface, it is appended as "(not present)", so the setting stays
// visible and the menu does not appear to have switched to another interface.
QList<MenuEntry> TimecodePreferenceRules::interfaceEntries(const QList<NetworkInterfaceOption>& interfaces,
                                                           const QString& selectedIP)
{
    QList<MenuEntry> entries{{QStringLiteral("Automatic (default route)"), QString()}};
    bool present = false;
    for (const NetworkInterfaceOption& option : interfaces) {
        entries.append({option.name + QStringLiteral(", ") + option.address, option.address});
        present = present || option.address == selectedIP;
    }
    if (!selectedIP.isEmpty() && !present)
        entries.append({selectedIP + QStringLiteral(" (not present)"), selectedIP});
    return entries;
}

// Handles just bold and code spans: "**a** `b<c`" becomes "<b>a</b> <code>b&lt;c</code>".
QString TimecodePreferenceRules::inlineMarkdownHtml(const QString& text)
{
    // Escaping must come before the replacements. Done afterwards, it would also escape the tags
    // inserted below, and they would show up as text.
    QString html = text.toHtmlEscaped();
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    html.replace(bold, QStringLiteral("<b>\\1</b>"));
    html.replace(code, QStringLiteral("<code>\\1</code>"));
    return html;
}

// Offers 0 to 16, the streams heard and the selected one, sorted and without duplicates. Heard
// streams 20 and 3 with 40 selected give 0 to 16, 20, 40. A negative selection adds nothing.
QList<int> TimecodePreferenceRules::artNetStreamChoices(const QList<int>& streamsSeen, int streamID)
{
    QList<int> choices;
    for (int i = 0; i <= 16; ++i)
        choices.append(i);
    choices.append(streamsSeen);
    if (streamID >= 0)
        choices.append(streamID);
    // std::unique() removes only neighbouring duplicates, so the list has to be sorted first.
    std::sort(choices.begin(), choices.end());
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

QList<MenuEntry> TimecodePreferenceRules::artNetStreamEntries(const QList<int>& streamsSeen, int streamID)
{
    // "Any stream" carries -1, which cannot clash with the choices 0 to 16 that follow.
    QList<MenuEntry> entries{{QStringLiteral("Any stream"), -1}};
    for (int stream : artNetStreamChoices(streamsSeen, streamID))
        entries.append({QStringLiteral("Stream ") + QString::number(stream), stream});
    return entries;
}

QString TimecodePreferenceRules::heardStreamsText(const QList<int>& streamsSeen)
{
    if (streamsSeen.isEmpty())
        return QStringLiteral("No streams heard yet");
    QStringList numbers;
    for (int stream : streamsSeen)
        numbers.append(QString::number(stream));
    return QStringLiteral("Heard: ") + numbers.join(QStringLiteral(", "));
}

// Gathers a source's flags in one value for priorityStatusText() and isLive(). LTC returns the
// default because both judge it by its lock status instead. MTC, disguise and NDI report no
// listening state and no error, and only NDI fills the note.
SourceState TimecodePreferenceRules::sourceState(TimecodeSource source, const NetworkTimecodeManager& m)
{
    switch (source) {
    case TimecodeSource::ltcAudio: return {};
    case TimecodeSource::sacn: return {m.sacnEnabled(), m.sacnReceiving(), m.sacnListening(), m.sacnError(), {}};
    case TimecodeSource::artnet:
        return {m.artnetEnabled(), m.artnetReceiving(), m.artnetListening(), m.artnetError(), {}};
    case TimecodeSource::mtc: return {m.mtcEnabled(), m.mtcReceiving(), false, {}, {}};
    case TimecodeSource::disguise: return {m.disguiseEnabled(), m.disguiseReceiving(), false, {}, {}};
    case TimecodeSource::ndi: return {m.ndiEnabled(), m.ndiReceiving(), false, {}, m.ndiNote()};
    }
    return {};
}

QString TimecodePreferenceRules::priorityStatusText(TimecodeSource source, const SourceState& s, LTCStatus ltcStatus)
{
    switch (source) {
    case TimecodeSource::ltcAudio:
        switch (ltcStatus) {
        case LTCStatus::locked: return QStringLiteral("LTC LOCK");
        case LTCStatus::weakSignal: return QStringLiteral("LTC WEAK");
        case LTCStatus::noSignal: return QStringLiteral("NO LTC");
        }
        return QStringLiteral("NO LTC");
    case TimecodeSource::sacn:
    case TimecodeSource::artnet:
        // Only the words are wanted here, so an invalid colour is passed and dropped. Sharing the
        // function keeps the priority of receiving, error and listening the same in both places.
        return listenerStatus(s.receiving, s.error, s.listening, QColor()).text;
    case TimecodeSource::mtc:
    case TimecodeSource::disguise:
        if (!s.enabled)
            return QStringLiteral("Disabled");
        return s.receiving ? QStringLiteral("Receiving") : QStringLiteral("Waiting");
    case TimecodeSource::ndi:
        if (!s.enabled)
            return QStringLiteral("Disabled");
        if (s.receiving)
            return QStringLiteral("Receiving");
        return s.note.isEmpty() ? QStringLiteral("Waiting") : s.note;
    }
    return {};
}

// A weak LTC signal does not count as live, only a locked one. The other sources must be both
// enabled and receiving, so a receiving flag on a disabled source is not enough.
bool TimecodePreferenceRules::isLive(TimecodeSource source, const SourceState& state, LTCStatus ltcStatus)
{
    if (source == TimecodeSource::ltcAudio)
        return ltcStatus == LTCStatus::locked;
    return state.enabled && state.receiving;
}

// Swaps an entry with the one step places away: index 2 with step -1 turns A, B, C into A, C, B.
// Moving past either end gives none, and the order passed in is not modified.
std::optional<QList<TimecodeSource>> TimecodePreferenceRules::movedSource(const QList<TimecodeSource>& order,
                                                                          int index, int step)
{
    const int other = index + step;
    if (index < 0 || index >= order.size() || other < 0 || other >= order.size())
        return std::nullopt;
    QList<TimecodeSource> moved = order;
    moved.swapItemsAt(index, other);
    return moved;
}

// Moves the source named by the first dropped text to the target row. Nothing changes while
// recording, for an unknown name, for a target out of range or for a drop onto its own row.
std::optional<QList<TimecodeSource>> TimecodePreferenceRules::droppedSource(const QList<TimecodeSource>& order,
                                                                            const QStringList& texts, int target,
                                                                            bool isRecording)
{
    if (isRecording || texts.isEmpty() || target < 0 || target >= order.size())
        return std::nullopt;
    qsizetype from = -1;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (rawValue(order[i]) == texts.first()) {
            from = i;
            break;
        }
    }
    if (from < 0 || from == target)
        return std::nullopt;
    QList<TimecodeSource> moved = order;
    // The target is the row the source ends up in, counted after its removal. In A, B, C, D,
    // dropping A on row 2 gives B, C, A, D, and dropping D on row 1 gives A, D, B, C.
    const TimecodeSource source = moved.takeAt(from);
    moved.insert(target, source);
    return moved;
}

// A fixed list of 17 entries, 0 to 16. Unlike artNetStreamEntries(), it has no "any" entry,
// because sending needs one definite stream.
QList<MenuEntry> TimecodePreferenceRules::outputStreamEntries()
{
    QList<MenuEntry> entries{{QStringLiteral("0 (default)"), 0}};
    for (int i = 1; i <= 16; ++i)
        entries.append({QStringLiteral("Stream ") + QString::number(i), i});
    return entries;
}

// An empty result means there is nothing to warn about, and the output card hides its warning row
// on it. The reason is placed mid-sentence and the full stop is added here.
QString TimecodePreferenceRules::scrubWarning(bool sendOnScrub, const std::optional<QString>& blockReason)
{
    if (!sendOnScrub || !blockReason)
        return {};
    return QStringLiteral("Scrubbing sends nothing right now: ") + *blockReason + QLatin1Char('.');
}

}  // namespace corvallet
