// The word parser of the remote control: several spellings of most
// transport, navigation, TimeWarp, timeline, loop and mask commands, so a desk
// macro or button panel can be written in whichever style its user prefers.

#include "osc/OSCControlCommand.h"

#include "foundation/NumberText.h"

#include <QHash>

#include <cmath>
#include <initializer_list>

namespace corvallet {

namespace {

using C = OSCControlCommand::Case;

// Compares whole words and case-sensitively, so callers must pass lower-case text. None of the
// option lists holds an empty word, so the empty w1 of a one-word command matches nothing.
bool isOneOf(const QString& word, std::initializer_list<const char*> options)
{
    for (const char* o : options) {
        if (word == QLatin1String(o))
            return true;
    }
    return false;
}

// Single words; later words are ignored.
const QHash<QString, OSCControlCommand>& singleWords()
{
    // Built on the first call and shared afterwards; C++ guarantees that the initialisation runs
    // once even with several threads. insert() replaces an existing key, so a spelling listed
    // twice would silently take the later command.
    static const QHash<QString, OSCControlCommand> table = [] {
        QHash<QString, OSCControlCommand> t;
        const auto add = [&](std::initializer_list<const char*> words, const OSCControlCommand& command) {
            for (const char* w : words)
                t.insert(QString::fromLatin1(w), command);
        };
        const auto make = OSCControlCommand::make;
        add({"record"}, make(C::record));
        add({"stop"}, make(C::stop));
        add({"play"}, make(C::play));
        add({"pause"}, make(C::pause));
        add({"entertimewarp", "enterwarp", "startwarp", "start_warp", "entertimeshift", "enterdvr", "enter_dvr",
             "startdvr", "start_dvr"},
            make(C::enterTimeshift));
        add({"live", "golive", "go_live", "go-live", "return", "returntolive", "return_to_live", "return-to-live",
             "warpoff", "warp_off", "warp-off", "exittimewarp", "exitwarp", "dvroff", "dvr_off", "dvr-off", "exitdvr",
             "exit_dvr", "exittimeshift"},
            make(C::exitTimeshift));
        add({"zoomin", "zoom_in", "zoom-in"}, make(C::zoomIn));
        add({"zoomout", "zoom_out", "zoom-out"}, make(C::zoomOut));
        add({"zoomfit", "zoom_fit", "zoom-fit", "fit"}, make(C::zoomFit));
        add({"nextcue", "next_cue", "next-cue"}, make(C::nextCue));
        add({"previouscue", "prevcue", "previous_cue", "previous-cue"}, make(C::previousCue));
        // The flag is fixed to false here because later words are not looked at: "latestrecording"
        // followed by "play" still does not ask for playback. The split form "latest",
        // "recording", "play" does.
        add({"latestrecording", "latest_recording", "latest-recording"}, OSCControlCommand::latestRecording(false));
        add({"nextrecording", "next_recording", "next-recording"}, make(C::nextRecording));
        add({"previousrecording", "prevrecording", "previous_recording", "previous-recording"},
            make(C::previousRecording));
        add({"nexttimecodesegment", "nextsegment", "next_tc_segment", "next-tc-segment"},
            make(C::nextTimecodeSegment));
        add({"previoustimecodesegment", "previoussegment", "prevsegment", "prev_tc_segment", "prev-tc-segment"},
            make(C::previousTimecodeSegment));
        add({"nextframe", "next_frame", "next-frame"}, make(C::nextFrame));
        add({"previousframe", "prevframe", "previous_frame", "previous-frame"}, make(C::previousFrame));
        add({"setloopin", "set_loop_in", "set-loop-in"}, make(C::setLoopIn));
        add({"setloopout", "set_loop_out", "set-loop-out"}, make(C::setLoopOut));
        add({"goloopin", "go_loop_in", "go-loop-in", "goto_loop_in", "goto-loop-in"}, make(C::goLoopIn));
        add({"goloopout", "go_loop_out", "go-loop-out", "goto_loop_out", "goto-loop-out"}, make(C::goLoopOut));
        add({"loopon", "loop_on", "loop-on", "enableloop", "enable_loop", "enable-loop"}, make(C::enableLoop));
        add({"loopoff", "loop_off", "loop-off", "disableloop", "disable_loop", "disable-loop"}, make(C::disableLoop));
        add({"stoploop", "stop_loop", "stop-loop"}, make(C::stopLoop));
        add({"clearloop", "clear_loop", "clear-loop"}, make(C::clearLoop));
        add({"unmask"}, OSCControlCommand::setLiveOutputMasked(false));
        return t;
    }();
    return table;
}

// Maps the noun after "next" or "previous" to a case; "timecode" and "segment" mean the same. An
// unknown noun gives nothing, which the caller passes on as no command.
std::optional<C> nextOrPrevious(const QString& w1, bool next)
{
    if (w1 == u"cue")
        return next ? C::nextCue : C::previousCue;
    if (w1 == u"recording")
        return next ? C::nextRecording : C::previousRecording;
    if (w1 == u"frame")
        return next ? C::nextFrame : C::previousFrame;
    if (w1 == u"timecode" || w1 == u"segment")
        return next ? C::nextTimecodeSegment : C::previousTimecodeSegment;
    if (w1 == u"note")
        return next ? C::nextNote : C::previousNote;
    return std::nullopt;
}

}  // namespace

// A second word that does not parse does not end the search; the arguments are tried next, in
// order, and the first usable one wins. With the words "forward", "fast" and the arguments
// infinity and 2.5 the result is 2.5. Negative values are returned as they are.
std::optional<double> OSCControlCommand::skipSeconds(const QStringList& words, const QList<OSCArgument>& arguments)
{
    if (words.size() >= 2) {
        if (const auto value = parseFiniteDouble(words[1]))
            return value;
    }
    for (const OSCArgument& a : arguments) {
        switch (a.kind()) {
        case OSCArgument::Kind::int32:
        case OSCArgument::Kind::int64:
            // Integers are finite by nature and return at once. A 64-bit value beyond 2^53 may be
            // rounded by the conversion to double.
            return double(a.kind() == OSCArgument::Kind::int32 ? a.intValue() : a.int64Value());
        case OSCArgument::Kind::float32:
        case OSCArgument::Kind::float64: {
            const double v = a.kind() == OSCArgument::Kind::float32 ? double(a.floatValue()) : a.doubleValue();
            if (std::isfinite(v))
                return v;
            // Leaves the switch, not the loop, so after a non-finite number the next argument is
            // still examined.
            break;
        }
        case OSCArgument::Kind::string:
            if (const auto value = parseFiniteDouble(a.stringValue()))
                return value;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

// The first word selects a family, and each family returns on its own, so a word handled here does
// not reach the table at the end. Families differ on an unknown second word: next, latest, set, go
// and zoom give nothing, while warp, loop and mask fall back to a default action. The arguments
// matter only for the skips.
std::optional<OSCControlCommand> OSCControlCommand::fromWords(const QStringList& words,
                                                              const QList<OSCArgument>& arguments)
{
    // Must come first, since words[0] is read right after it.
    if (words.isEmpty())
        return std::nullopt;
    const QString& w0 = words[0];
    const QString w1 = words.size() > 1 ? words[1] : QString();
    const bool hasW1 = words.size() > 1;

    if (w0 == u"next" || w0 == u"previous" || w0 == u"prev") {
        if (!hasW1)
            return std::nullopt;
        if (const auto c = nextOrPrevious(w1, w0 == u"next"))
            return make(*c);
        return std::nullopt;
    }
    if (w0 == u"latest") {
        if (w1 != u"recording")
            return std::nullopt;
        return latestRecording(words.size() > 2 && words[2] == u"play");
    }
    // Anything but an exit word enters: "warp" alone, "warp on" and "warp xyz" all give
    // enterTimeshift, while "warp off" gives exitTimeshift.
    if (isOneOf(w0, {"timewarp", "warp", "dvr", "timeshift"})) {
        if (hasW1 && isOneOf(w1, {"off", "exit", "stop", "live", "end"}))
            return make(C::exitTimeshift);
        return make(C::enterTimeshift);
    }
    // "goto" acts like "go". This family knows only the loop points, so "go", "in" gives goLoopIn
    // and "set", "in" gives setLoopIn, but "go", "live" gives nothing although the single word
    // "golive" is in the table.
    if (w0 == u"set" || w0 == u"go" || w0 == u"goto") {
        const bool set = w0 == u"set";
        if (isOneOf(w1, {"in", "loopin", "loop-in"}))
            return make(set ? C::setLoopIn : C::goLoopIn);
        if (isOneOf(w1, {"out", "loopout", "loop-out"}))
            return make(set ? C::setLoopOut : C::goLoopOut);
        return std::nullopt;
    }
    if (w0 == u"loop") {
        if (isOneOf(w1, {"on", "enable", "enabled", "start"}))
            return make(C::enableLoop);
        if (isOneOf(w1, {"off", "disable", "disabled"}))
            return make(C::disableLoop);
        if (w1 == u"stop")
            return make(C::stopLoop);
        if (w1 == u"clear")
            return make(C::clearLoop);
        // A bare "loop" toggles, and so does an unrecognised second word.
        return make(C::toggleLoop);
    }
    if (w0 == u"zoom") {
        if (isOneOf(w1, {"in", "+", "up"}))
            return make(C::zoomIn);
        if (isOneOf(w1, {"out", "-", "down"}))
            return make(C::zoomOut);
        if (isOneOf(w1, {"fit", "all", "reset", "full", "fill"}))
            return make(C::zoomFit);
        return std::nullopt;
    }
    // "show" and "hide" refer to the mask, not to the output: "mask show" sets masked to true.
    // Without a known second word the mask is toggled.
    if (w0 == u"mask" || w0 == u"blocked") {
        if (isOneOf(w1, {"on", "enable", "enabled", "show"}))
            return setLiveOutputMasked(true);
        if (isOneOf(w1, {"off", "disable", "disabled", "hide", "clear"}))
            return setLiveOutputMasked(false);
        return make(C::toggleLiveOutputMask);
    }
    // "forward", "10" skips 10 seconds; "forward" with no readable number anywhere skips 5.
    // value_or applies only when nothing was found, so an explicit 0 stays 0.
    if (w0 == u"forward" || w0 == u"fwd")
        return forward(skipSeconds(words, arguments).value_or(5.0));
    if (w0 == u"back" || w0 == u"rewind")
        return back(skipSeconds(words, arguments).value_or(5.0));

    // Comes last and looks at the first word alone, so "play", "3" is simply play. The command is
    // returned as a copy, which leaves the shared table untouched.
    const auto& single = singleWords();
    if (const auto it = single.constFind(w0); it != single.constEnd())
        return *it;
    return std::nullopt;
}

}  // namespace corvallet
