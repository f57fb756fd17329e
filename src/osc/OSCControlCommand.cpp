/*
 * Builds remote-control commands and turns them into log text. Each factory starts from make(),
 * which sets the case and leaves the payload at its defaults, then fills in the fields that its
 * case uses. description() goes the other way: it picks the case name from a table and prints the
 * same fields through the small text helpers, so a factory and its branch there must agree on
 * which field holds what. The two predicates at the end sort commands by case alone and ignore the
 * payload. No factory checks ranges or finiteness, so values arrive here as the caller gave them.
 */
#include "osc/OSCControlCommand.h"

#include <array>
#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

using C = OSCControlCommand::Case;

// Indexed by the numeric value of Case, so the order must match the enum exactly: latestRecording
// is 0 and debugEncoderFault is 59. Inserting a case in the enum means inserting its name at the
// same place and raising caseCount. With too few names the last slots would be null pointers and
// print as empty names; too many do not compile.
constexpr std::array<const char*, OSCControlCommand::caseCount> kCaseNames{
    "latestRecording", "forward", "back", "setLiveMessage", "setLiveMessagePreset", "toggleLiveMessagePreset",
    "setLiveOutputMasked", "recordNote", "dropFlag", "setShowPhaseAct", "setShowPhaseInterval", "setShowStart",
    "setWidgetVisible", "toggleWidgetVisible", "setWidgetColor", "setNDISource", "setMonitorOnly",
    "setOutputsArmed", "setTimecodeTrigger", "setSessionType", "setSessionNumber", "setMainList",
    "setArtNetStream", "setTimeWarpLayout", "record", "stop", "play", "pause", "nextCue", "previousCue",
    "nextRecording", "previousRecording", "nextTimecodeSegment", "previousTimecodeSegment", "nextNote",
    "previousNote", "nextFrame", "previousFrame", "zoomIn", "zoomOut", "zoomFit", "setLoopIn", "setLoopOut",
    "goLoopIn", "goLoopOut", "toggleLoop", "stopLoop", "enableLoop", "disableLoop", "clearLoop",
    "clearLiveMessage", "toggleLiveOutputMask", "setShowPhasePreshow", "setShowPhaseFinished",
    "setShowPhaseReset", "nextShow", "enterTimeshift", "exitTimeshift", "startNewSession", "debugEncoderFault",
};

// A quoted text with the escapes of the log's text form.
QString quoted(const QString& text)
{
    // Works on single UTF-16 units. Both halves of a surrogate pair fall through to the plain
    // append, so characters outside the basic plane come out unchanged.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
        case u'"':
        case u'\'':
            out += QLatin1Char('\\');
            out += c;
            break;
        case 0:
            out += QStringLiteral("\\0");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (u < 0x20 || u == 0x7f) {
                const QString hex = QString::number(u, 16);
                out += QStringLiteral("\\u{") + (hex.size() < 2 ? QStringLiteral("0") + hex : hex) + QLatin1Char('}');
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Shortest text that reads back exactly; whole numbers keep ".0".
QString real(double value)
{
    // NaN and the infinities must leave before the ".0" step, since their text has neither a dot
    // nor an "e" and would end up as "nan.0" or "inf.0".
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    std::array<char, 64> buffer{};
    // to_chars without a format picks the shorter of fixed and scientific notation and ignores the
    // locale. The shortest form of a double needs at most 24 characters, so 64 leave ample room.
    // It writes no terminating zero, hence the explicit length on the next line.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // 5 is written as "5" and becomes "5.0"; 2.5 stays. 100000 comes out as "1e+05", which is
    // shorter than its digits, and the "e" keeps it from getting a suffix.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Writes "nil" for an empty optional, otherwise the text from write inside Optional(...). With
// real and the value 3 the result is Optional(3.0). The writer is called only when there is a
// value, so it needs no empty case of its own.
template <typename T, typename F>
QString optional(const std::optional<T>& value, F&& write)
{
    return value ? QStringLiteral("Optional(") + write(*value) + QLatin1Char(')') : QStringLiteral("nil");
}

// Any layout other than full and side is written as "corner", so a further enum value needs its
// own branch here.
QString layoutText(TimeWarpLayout layout)
{
    const char* name = layout == TimeWarpLayout::full ? "full" : layout == TimeWarpLayout::side ? "side" : "corner";
    return QStringLiteral("Corvallet.TimeWarpLayout.") + QLatin1String(name);
}

}  // namespace

// Serves directly as the factory for cases without a payload. For a case with one, it yields the
// defaults, for example zero seconds or an empty text, so the named factories are the way to build
// those.
OSCControlCommand OSCControlCommand::make(Case kind)
{
    OSCControlCommand c;
    c.kind = kind;
    return c;
}

OSCControlCommand OSCControlCommand::latestRecording(bool play)
{
    auto c = make(C::latestRecording);
    c.flag = play;
    return c;
}

OSCControlCommand OSCControlCommand::forward(double seconds)
{
    auto c = make(C::forward);
    c.seconds = seconds;
    return c;
}

OSCControlCommand OSCControlCommand::back(double seconds)
{
    auto c = make(C::back);
    c.seconds = seconds;
    return c;
}

// The text is copied from a reference, while the optional colour is taken by value and moved into
// the command. An empty optional stays distinct from an empty string: the log shows nil for one
// and Optional("") for the other.
OSCControlCommand OSCControlCommand::setLiveMessage(const QString& text, std::optional<QString> colorHex,
                                                    std::optional<double> duration)
{
    auto c = make(C::setLiveMessage);
    c.text = text;
    c.optionalText = std::move(colorHex);
    c.duration = duration;
    return c;
}

OSCControlCommand OSCControlCommand::setLiveMessagePreset(const QString& id)
{
    auto c = make(C::setLiveMessagePreset);
    c.text = id;
    return c;
}

OSCControlCommand OSCControlCommand::toggleLiveMessagePreset(const QString& id)
{
    auto c = make(C::toggleLiveMessagePreset);
    c.text = id;
    return c;
}

OSCControlCommand OSCControlCommand::setLiveOutputMasked(bool masked)
{
    auto c = make(C::setLiveOutputMasked);
    c.flag = masked;
    return c;
}

OSCControlCommand OSCControlCommand::recordNote(const QString& text, std::optional<QString> department)
{
    auto c = make(C::recordNote);
    c.text = text;
    c.optionalText = std::move(department);
    return c;
}

OSCControlCommand OSCControlCommand::dropFlag(std::optional<QString> text)
{
    auto c = make(C::dropFlag);
    c.optionalText = std::move(text);
    return c;
}

OSCControlCommand OSCControlCommand::setShowPhaseAct(qint64 number)
{
    auto c = make(C::setShowPhaseAct);
    c.number = number;
    return c;
}

OSCControlCommand OSCControlCommand::setShowPhaseInterval(qint64 number, std::optional<double> duration)
{
    auto c = make(C::setShowPhaseInterval);
    c.number = number;
    c.duration = duration;
    return c;
}

// The hour shares the number field with act, interval and session numbers; only the minute has a
// field of its own. Code that reads number must therefore look at kind first.
OSCControlCommand OSCControlCommand::setShowStart(qint64 hour, qint64 minute)
{
    auto c = make(C::setShowStart);
    c.number = hour;
    c.minute = minute;
    return c;
}

// The parameter names the widget and goes into text; the member called kind holds the command's
// case.
OSCControlCommand OSCControlCommand::setWidgetVisible(const QString& kind, bool visible)
{
    auto c = make(C::setWidgetVisible);
    c.text = kind;
    c.flag = visible;
    return c;
}

OSCControlCommand OSCControlCommand::toggleWidgetVisible(const QString& kind)
{
    auto c = make(C::toggleWidgetVisible);
    c.text = kind;
    return c;
}

OSCControlCommand OSCControlCommand::setWidgetColor(const QString& idOrKind, std::optional<QString> colorHex)
{
    auto c = make(C::setWidgetColor);
    c.text = idOrKind;
    c.optionalText = std::move(colorHex);
    return c;
}

OSCControlCommand OSCControlCommand::setNDISource(NDIOutputSource source)
{
    auto c = make(C::setNDISource);
    c.ndiSource = source;
    return c;
}

// An empty optional asks for a toggle and is kept as such, so whoever carries out the command has
// to read the current state. The same holds for setOutputsArmed and setTimecodeTrigger.
OSCControlCommand OSCControlCommand::setMonitorOnly(std::optional<bool> on)
{
    auto c = make(C::setMonitorOnly);
    c.switchValue = on;
    return c;
}

OSCControlCommand OSCControlCommand::setOutputsArmed(std::optional<bool> armed)
{
    auto c = make(C::setOutputsArmed);
    c.switchValue = armed;
    return c;
}

OSCControlCommand OSCControlCommand::setTimecodeTrigger(std::optional<bool> armed)
{
    auto c = make(C::setTimecodeTrigger);
    c.switchValue = armed;
    return c;
}

OSCControlCommand OSCControlCommand::setSessionType(const QString& type)
{
    auto c = make(C::setSessionType);
    c.text = type;
    return c;
}

OSCControlCommand OSCControlCommand::setSessionNumber(qint64 number)
{
    auto c = make(C::setSessionNumber);
    c.number = number;
    return c;
}

OSCControlCommand OSCControlCommand::setMainList(std::optional<QString> list)
{
    auto c = make(C::setMainList);
    c.optionalText = std::move(list);
    return c;
}

OSCControlCommand OSCControlCommand::setArtNetStream(std::optional<int> stream)
{
    auto c = make(C::setArtNetStream);
    c.stream = stream;
    return c;
}

OSCControlCommand OSCControlCommand::setTimeWarpLayout(std::optional<TimeWarpLayout> layout)
{
    auto c = make(C::setTimeWarpLayout);
    c.layout = layout;
    return c;
}

// The cast is used as an array index without a range check, so kind must be one of the declared
// enumerators.
QString OSCControlCommand::caseName(Case kind)
{
    return QString::fromLatin1(kCaseNames[static_cast<size_t>(kind)]);
}

QString OSCControlCommand::description() const
{
    const QString name = caseName(kind);
    // This lambda hides the member text inside the function, which is why the branches below write
    // this->text for the field and pass plain text as the writer for optional().
    const auto text = [](const QString& t) { return quoted(t); };
    const auto wrap = [&](const QString& payload) { return name + QLatin1Char('(') + payload + QLatin1Char(')'); };
    switch (kind) {
    case C::latestRecording:
        return wrap(QStringLiteral("play: ") + boolean(flag));
    case C::forward:
    case C::back:
        return wrap(QStringLiteral("seconds: ") + real(seconds));
    case C::setLiveMessage:
        // For the text "Go" with no colour and a duration of 5 this gives setLiveMessage(text:
        // "Go", colorHex: nil, duration: Optional(5.0)).
        return wrap(QStringLiteral("text: ") + quoted(this->text) + QStringLiteral(", colorHex: ")
                    + optional(optionalText, text) + QStringLiteral(", duration: ") + optional(duration, real));
    case C::setLiveMessagePreset:
    case C::toggleLiveMessagePreset:
        return wrap(QStringLiteral("id: ") + quoted(this->text));
    case C::setLiveOutputMasked:
        return wrap(boolean(flag));
    case C::recordNote:
        return wrap(QStringLiteral("text: ") + quoted(this->text) + QStringLiteral(", department: ")
                    + optional(optionalText, text));
    case C::dropFlag:
        return wrap(QStringLiteral("text: ") + optional(optionalText, text));
    case C::setShowPhaseAct:
        return wrap(QStringLiteral("number: ") + QString::number(number));
    case C::setShowPhaseInterval:
        return wrap(QStringLiteral("number: ") + QString::number(number) + QStringLiteral(", duration: ")
                    + optional(duration, real));
    case C::setShowStart:
        return wrap(QStringLiteral("hour: ") + QString::number(number) + QStringLiteral(", minute: ")
                    + QString::number(minute));
    case C::setWidgetVisible:
        return wrap(QStringLiteral("kind: ") + quoted(this->text) + QStringLiteral(", visible: ") + boolean(flag));
    case C::toggleWidgetVisible:
        return wrap(QStringLiteral("kind: ") + quoted(this->text));
    case C::setWidgetColor:
        return wrap(QStringLiteral("idOrKind: ") + quoted(this->text) + QStringLiteral(", colorHex: ")
                    + optional(optionalText, text));
    case C::setNDISource:
        // The namespace qualifier is needed: inside the class, a bare caseName finds the static
        // member, which takes a Case, and lookup stops there.
        return wrap(QStringLiteral("Corvallet.NDIOutputSource.") + corvallet::caseName(ndiSource));
    case C::setMonitorOnly:
    case C::setOutputsArmed:
    case C::setTimecodeTrigger:
        return wrap(optional(switchValue, boolean));
    case C::setSessionType:
        return wrap(quoted(this->text));
    case C::setSessionNumber:
        return wrap(QString::number(number));
    case C::setMainList:
        return wrap(optional(optionalText, text));
    case C::setArtNetStream:
        return wrap(optional(stream, [](int s) { return QString::number(s); }));
    case C::setTimeWarpLayout:
        return wrap(optional(layout, layoutText));
    // Cases without a payload print as the bare name, with no parentheses. A new case that carries
    // a payload also lands here until it gets a branch, and its values would be absent from the
    // log.
    default:
        return name;
    }
}

// Covers transport, navigation and loop commands. Record, stop, zoom, mask and the timeshift pair
// are not in the list and yield false, as does any case added later without being listed, so
// decide for each new case whether it moves the player.
bool OSCControlCommand::isPlaybackCommand() const
{
    switch (kind) {
    case C::latestRecording:
    case C::forward:
    case C::back:
    case C::play:
    case C::pause:
    case C::nextCue:
    case C::previousCue:
    case C::nextRecording:
    case C::previousRecording:
    case C::nextTimecodeSegment:
    case C::previousTimecodeSegment:
    case C::nextNote:
    case C::previousNote:
    case C::nextFrame:
    case C::previousFrame:
    case C::setLoopIn:
    case C::setLoopOut:
    case C::goLoopIn:
    case C::goLoopOut:
    case C::toggleLoop:
    case C::stopLoop:
    case C::enableLoop:
    case C::disableLoop:
    case C::clearLoop:
        return true;
    default:
        return false;
    }
}

// Limited to type, number and starting a new session; nextShow and setMainList do not count.
bool OSCControlCommand::isSessionCommand() const
{
    return kind == C::setSessionType || kind == C::setSessionNumber || kind == C::startNewSession;
}

}  // namespace corvallet
