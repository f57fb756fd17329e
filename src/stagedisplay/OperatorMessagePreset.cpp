/*
 * Supplies the fixed list of built-in messages and finds one by its id. The list is built from a
 * plain table on the first call to `builtIn()` and shared from then on; `find()` walks that same
 * list and hands out a copy.
 */
#include "stagedisplay/OperatorMessagePreset.h"

namespace corvallet {

// The static is initialised once, even when threads call at the same time, and the returned
// reference stays good until the program's statics are destroyed.
const QList<OperatorMessagePreset>& OperatorMessagePreset::builtIn()
{
    static const QList<OperatorMessagePreset> presets = [] {
        // Rows are filled by position, so the order of these fields matters: swapping `toggle` and
        // `flashes` here would still compile and silently change how messages behave.
        struct Row {
            const char* id;
            const char* label;
            const char* text;
            const char* colour;
            double duration;  // 0: none
            bool toggle;
            bool flashes;
        };
        // Row order becomes list order, and each id must be unique because `find()` stops at the
        // first match. The last three values are independent of each other: "show-stop" has no
        // time-out, is a toggle and flashes; "evacuation" has no time-out and flashes but is no
        // toggle; "house-open" is a toggle that also has a duration of 60 seconds.
        const Row rows[] = {
            {"call-60", "60 Minute Call", "60 MINUTE CALL", "#9bd7ff", 30, false, false},
            {"the-half", "The Half", "THE HALF", "#4da3ff", 30, false, false},
            {"call-30", "30 Minute Call", "30 MINUTE CALL", "#4da3ff", 30, false, false},
            {"call-15", "15 Minute Call", "15 MINUTE CALL", "#4da3ff", 30, false, false},
            {"call-5", "5 Minute Call", "5 MINUTE CALL", "#ff9f2d", 30, false, false},
            {"beginners", "Beginners / Places", "BEGINNERS / PLACES", "#ff4545", 30, false, false},
            {"house-open", "House is open", "HOUSE IS OPEN", "#37e86b", 60, true, false},
            {"go", "Go / Curtain Up", "GO", "#ff2d2d", 30, false, false},
            {"interval", "Interval", "INTERVAL", "#b06cff", 0, true, false},
            {"to-interval-10", "10 Minutes To Interval", "10 MINUTES TO INTERVAL", "#ff9f2d", 30, false, false},
            {"to-interval-5", "5 Minutes To Interval", "5 MINUTES TO INTERVAL", "#ff9f2d", 30, false, false},
            {"interval-10", "Interval 10", "10 MINUTES TO END OF INTERVAL", "#ff9f2d", 30, false, false},
            {"interval-5", "Interval 5", "5 MINUTES TO END OF INTERVAL", "#ff9f2d", 30, false, false},
            {"part-2-beginners", "Act 2 / Part 2 Beginners", "PART 2 BEGINNERS / PLACES", "#ff4545", 30, false, false},
            {"curtain-up-part-2", "Curtain Up Part 2", "CURTAIN UP - PART 2", "#ff4545", 30, false, false},
            {"encore-ready", "Encore Ready", "ENCORE READY", "#f7d154", 30, false, false},
            {"show-stop", "Show Stop", "SHOW STOP", "#ff4545", 0, true, true},
            {"show-stop-cleared", "Show Stop Cleared", "SHOW STOP CLEARED", "#f2b84b", 30, false, false},
            {"evacuation", "Evacuation", "EVACUATION IN PROGRESS", "#ff4545", 0, false, true},
            {"hold", "Hold", "HOLD - DO NOT PROCEED", "#ff4545", 0, false, false},
            {"resume", "Resume", "RESUME - STANDBY", "#37e86b", 30, false, false},
            {"all-clear", "All Clear", "ALL CLEAR", "#37e86b", 30, false, false},
            {"show-end-10", "10 Minutes To End Of Show", "10 MINUTES TO END OF SHOW", "#ff9f2d", 30, false, false},
            {"doors-open", "Doors Open", "DOORS ARE NOW OPEN", "#37e86b", 30, false, false},
            {"support-act", "Support Act", "SUPPORT ACT STARTING", "#4da3ff", 30, false, false},
            {"main-act", "Main Act", "MAIN ACT", "#ff4545", 30, false, false},
            {"sound-check", "Sound Check", "SOUND CHECK IN PROGRESS", "#b06cff", 0, false, false},
            {"band-on-stage", "Band On Stage", "BAND ON STAGE", "#ff9f2d", 30, false, false},
        };
        QList<OperatorMessagePreset> list;
        // The 0 of the table does not leave this function: 30 becomes a duration of 30, while 0
        // becomes an empty optional, so users of a preset test whether a duration is present. The
        // values are again given by position and must follow the field order of
        // `OperatorMessagePreset`.
        for (const Row& r : rows)
            list.append({QString::fromUtf8(r.id), QString::fromUtf8(r.label), QString::fromUtf8(r.text),
                         QString::fromUtf8(r.colour), r.duration > 0 ? std::optional<double>(r.duration) : std::nullopt,
                         r.toggle, r.flashes});
        return list;
    }();
    return presets;
}

// Ids are compared exactly, upper and lower case included; an unknown or empty id gives nothing.
// Asking for "house-is-open" returns a preset whose own id is "house-open", so compare with the
// returned id and not with the one asked for.
std::optional<OperatorMessagePreset> OperatorMessagePreset::find(const QString& id)
{
    const QString key = id == QLatin1String("house-is-open") ? QStringLiteral("house-open") : id;
    for (const OperatorMessagePreset& preset : builtIn()) {
        if (preset.id == key)
            return preset;
    }
    return std::nullopt;
}

}  // namespace corvallet
