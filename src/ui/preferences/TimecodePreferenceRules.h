#pragma once

#include "model/AppStateTypes.h"
#include "platform/audio/AudioDeviceInfo.h"
#include "platform/net/NetworkInterfaces.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace corvallet {

class NetworkTimecodeManager;

// One entry of a pop-up menu: what it shows and the value it stands for.
struct MenuEntry {
    QString text;
    QVariant value;

    bool operator==(const MenuEntry&) const = default;
};

// A status word and its colour.
struct StatusWord {
    QString text;
    QColor color;

    bool operator==(const StatusWord&) const = default;
};

// What the priority list reads of one source.
struct SourceState {
    bool enabled = false;
    bool receiving = false;
    bool listening = false;
    QString error;
    QString note;
};

// The rules of the timecode preferences that decide what is shown and what a
// choice stands for, apart from the widgets that show them.
class TimecodePreferenceRules {
public:
    // ---- sources ----
    static QColor sourceTint(TimecodeSource source);
    // The title of a source in the priority list.
    static QString sourceTitle(TimecodeSource source);
    // LTC lock colour (exact sRGB values) and the lock word of the status header.
    static QColor ltcStatusColor(LTCStatus status);
    static QString ltcLockWord(LTCStatus status);
    // The header follows the LTC lock colour while LTC is followed, else the
    // followed source's tint.
    static QColor headerStatusColor(TimecodeSource active, LTCStatus status);
    // "%.2f fps".
    static QString fpsText(double fps);

    // ---- LTC input ----
    // "Same as Default" (no device), then "Missing: <name>" for a chosen
    // device that is not listed, then the listed devices. Values: the uid,
    // empty for "Same as Default".
    static QList<MenuEntry> ltcDeviceEntries(const std::optional<AudioDeviceInfo>& ltcDevice,
                                             const QList<AudioDeviceInfo>& inputDevices);
    // Index of the entry showing the chosen device, -1 when none does (a
    // listed device selects its entry only when it equals the stored record).
    static int ltcDeviceSelection(const std::optional<AudioDeviceInfo>& ltcDevice,
                                  const QList<AudioDeviceInfo>& inputDevices);
    static int ltcChannelCount(const std::optional<AudioDeviceInfo>& ltcDevice,
                               const std::optional<AudioDeviceInfo>& pgmDevice);
    static QList<MenuEntry> ltcChannelEntries(int count);
    // "Off", or "%.1fs".
    static QString freewheelText(double seconds);
    // The devices the auxiliary capture must hold: every track's own device,
    // then the LTC device; each once, in that order.
    static QStringList captureDeviceSet(const QList<std::optional<QString>>& trackDeviceUIDs,
                                        const std::optional<AudioDeviceInfo>& ltcDevice);

    // ---- network inputs ----
    // An unsigned 16-bit decimal: optional "+", digits only, at most 65535;
    // a "-" only before all-zero digits (reads as 0).
    static std::optional<quint16> parseUInt16Text(const QString& text);
    // A universe text the sACN input takes (1 ... 63999), else none.
    static std::optional<quint16> sacnUniverseFromText(const QString& text);
    // Receiving / Error / Listening… / Disabled with the receiving colour.
    static StatusWord listenerStatus(bool receiving, const QString& error, bool listening, const QColor& receivingColor);
    static StatusWord disguiseStatus(bool receiving);
    static StatusWord ndiStatus(bool receiving, const QString& note);
    // "Automatic (default route)", the interfaces, and a remembered address
    // that is gone as "<address> (not present)".
    static QList<MenuEntry> interfaceEntries(const QList<NetworkInterfaceOption>& interfaces, const QString& selectedIP);
    // Inline emphasis of notes: **bold** and `code`, as rich text.
    static QString inlineMarkdownHtml(const QString& text);

    // ---- Art-Net input ----
    static QList<int> artNetStreamChoices(const QList<int>& streamsSeen, int streamID);
    static QList<MenuEntry> artNetStreamEntries(const QList<int>& streamsSeen, int streamID);
    static QString heardStreamsText(const QList<int>& streamsSeen);

    // ---- source priority ----
    static SourceState sourceState(TimecodeSource source, const NetworkTimecodeManager& manager);
    static QString priorityStatusText(TimecodeSource source, const SourceState& state, LTCStatus ltcStatus);
    static bool isLive(TimecodeSource source, const SourceState& state, LTCStatus ltcStatus);
    // The order after swapping row `index` with its neighbour; none when the
    // neighbour does not exist.
    static std::optional<QList<TimecodeSource>> movedSource(const QList<TimecodeSource>& order, int index, int step);
    // The order after dropping the first text on row `target`; none when the
    // drop is refused (recording, nothing dropped, no such source, own row).
    static std::optional<QList<TimecodeSource>> droppedSource(const QList<TimecodeSource>& order,
                                                              const QStringList& texts, int target, bool isRecording);

    // ---- output ----
    static QList<MenuEntry> outputStreamEntries();
    static QString scrubWarning(bool sendOnScrub, const std::optional<QString>& blockReason);
};

}  // namespace corvallet
