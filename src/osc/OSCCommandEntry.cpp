/*
 * Holds the table of remote-control commands and derives from each entry the input fields needed
 * to fill it in. The table is turned into entries once, on the first call of catalogue().
 * parameters() then reads an entry in two passes: placeholders in angle brackets in the address
 * come first, then the argument note, which argumentSpecs() splits into type and name pairs and
 * parameterFromSpec() turns into fields. The notes are therefore parsed text, and rewording one
 * can change the fields that come out.
 */
#include "osc/OSCCommandEntry.h"

#include "foundation/TextTrim.h"
#include "foundation/TextFormat.h"

#include <QRegularExpression>

namespace corvallet {

namespace {

// args follows a small grammar: a type letter, a blank and a name, with commas between arguments,
// as in "s dept, i index". A note that starts with a round bracket gives no fields, and an
// argument marked "optional" or "default" is left out.
struct Row {
    const char* address;
    const char* args;
    const char* summary;
};

// The initializer_list does not own its rows: it refers to an array that lives as long as the
// group it initialises, and a copied Group would still point there.
struct Group {
    const char* name;
    std::initializer_list<Row> rows;
};

QList<OSCCommandEntry> makeCommandCatalogue()
{
    static const Group groups[] = {
        {"Transport",
         {{"/corvallet/record", "", "Start recording"},
          {"/corvallet/stop", "", "Stop recording"},
          {"/corvallet/flag", "s label (optional)", "Drop a \u201clook here later\u201d flag at the current position"},
          {"/corvallet/play", "", "Play (playback, or scrub playhead in TimeWarp)"},
          {"/corvallet/pause", "", "Pause"}}},
        {"Navigation",
         {{"/corvallet/next_cue", "", "Jump to next cue"},
          {"/corvallet/previous_cue", "", "Jump to previous cue"},
          {"/corvallet/next_timecode_segment", "", "Next timecode segment"},
          {"/corvallet/previous_timecode_segment", "", "Previous timecode segment"},
          {"/corvallet/forward", "f seconds (default 5)", "Skip forward"},
          {"/corvallet/back", "f seconds (default 5)", "Skip backward"},
          {"/corvallet/next_frame", "", "Step forward one frame"},
          {"/corvallet/previous_frame", "", "Step backward one frame"},
          {"/corvallet/next/recording", "", "Load the next recording in Library order (stopped Playback only)"},
          {"/corvallet/previous/recording", "",
           "Load the previous recording in Library order (stopped Playback only)"},
          {"/corvallet/latest/recording", "",
           "Load the most recently made recording, whatever is open (stopped Playback only)"},
          {"/corvallet/latest/recording/play", "",
           "Load the most recently made recording and roll it (stopped Playback only)"}}},
        {"TimeWarp (DVR)",
         {{"/corvallet/timewarp", "", "Enter TimeWarp, scrub the live recording. Aliases: /warp, /dvr"},
          {"/corvallet/live", "",
           "Leave TimeWarp, or go from Playback back to the Live view. Never starts a take, and does nothing while "
           "recording"},
          {"/corvallet/timewarp/layout", "s full | side | pip | next",
           "How TimeWarp sits over the live picture: Full, Side by side, or Picture in picture. Also "
           "/corvallet/timewarp/layout/<name>. next steps to the following one"},
          {"/corvallet/timewarp/off", "", "Return to live. Aliases: /live, /dvr/off"}}},
        {"Timeline",
         {{"/corvallet/zoom/in", "", "Zoom the playback timeline in around the playhead"},
          {"/corvallet/zoom/out", "", "Zoom the playback timeline out"},
          {"/corvallet/zoom/fit", "", "Fit the whole recording in the timeline. Alias: /corvallet/fit"}}},
        {"Loop",
         {{"/corvallet/set_loop_in", "", "Set loop in point"},
          {"/corvallet/set_loop_out", "", "Set loop out point"},
          {"/corvallet/go_loop_in", "", "Jump to loop in point"},
          {"/corvallet/go_loop_out", "", "Jump to loop out point"},
          {"/corvallet/toggle_loop", "", "Toggle loop"},
          {"/corvallet/enable_loop", "", "Enable loop"},
          {"/corvallet/disable_loop", "", "Disable loop"},
          {"/corvallet/stop_loop", "", "Stop looping, continue playback"},
          {"/corvallet/clear_loop", "", "Clear in and out points"}}},
        {"Messaging & Mask",
         {{"/corvallet/mask/on", "", "Show the blocked mask in Stage Display. Alias: /corvallet/blocked/on"},
          {"/corvallet/mask/off", "", "Remove the mask. Alias: /corvallet/blocked/off"},
          {"/corvallet/mask/toggle", "", "Toggle the mask. Alias: /corvallet/blocked/toggle"},
          {"/corvallet/message/set", "s text [s colorHex] [f duration]", "Display a custom operator message"},
          {"/corvallet/message/preset", "s presetId", "Trigger a preset message"},
          {"/corvallet/message/toggle", "s presetId", "Toggle a preset message"},
          {"/corvallet/message/clear", "", "Clear the current message"}}},
        {"Notes",
         {{"/corvallet/note", "s text", "Record a note. Alias: /note"},
          {"/corvallet/note/<dept>", "s text", "Record a note for a department (dept from the address)"},
          {"/corvallet/quicknote", "s dept, i index", "Fire a quick-note preset by department + index. Alias: /quicknote"},
          {"/corvallet/quicknote/<dept>", "i index", "Fire a quick-note preset for a department by index"}}},
        {"Show State",
         {{"/corvallet/showstate/preshow", "", "Set phase to Preshow (Auto-advance must be off)"},
          {"/corvallet/showstate/act", "i actNumber", "Set phase to Act N (timer starts now)"},
          {"/corvallet/showstate/interval", "i intervalNumber [f durationSeconds]",
           "Set phase to Interval N, optional countdown"},
          {"/corvallet/showstate/finished", "", "Set phase to Finished"},
          {"/corvallet/showstate/reset", "", "Clear manual phase (return to auto-calculated)"},
          {"/corvallet/showstart", "s \"HH:MM\" (or i hour, i minute)",
           "Override the next curtain time to today HH:MM, drives the pre-show countdown"},
          {"/corvallet/nextshow", "", "Advance the pre-show countdown to the next configured show time"}}},
        {"Widget",
         {{"/corvallet/widget/<id>/show", "", "Make a widget visible (<id> = kind name or custom OSC ID)"},
          {"/corvallet/widget/<id>/hide", "", "Hide a widget"},
          {"/corvallet/widget/<id>/toggle", "", "Toggle widget visibility"},
          {"/corvallet/widget/<id>/color", "s #RRGGBB", "Set widget text colour (send \"none\" to reset)"}}},
        {"NDI",
         {{"/corvallet/ndi/source", "s \"corvalletlive\" | \"gui\"",
           "Switch the NDI output source. Stage Display (camera+overlay) or GUI Mirror (live/playback view)"}}},
        {"Safety",
         {{"/corvallet/monitor/<on|off|toggle>", "(or arg \"on\"/\"off\")",
           "Monitor Only kill switch, hard-disable ALL outbound (console/QLab/Millumin/LTC)"},
          {"/corvallet/arm/<on|off|toggle>", "(or arg \"on\"/\"off\")",
           "Arm / disarm outputs (fireback) for the session"},
          {"/corvallet/tctrigger/<on|off|toggle>", "(or arg \"on\"/\"off\")",
           "Record When Timecode Runs: arm / disarm the timecode record trigger. Arming does not start a take by "
           "itself"}}},
        {"Lighting",
         {{"/corvallet/mainlist", "s|i list (number, name or key like ma3:2)",
           "Pick the main show list. Also /corvallet/mainlist/<number or key>, for desks that send a bare string"},
          {"/corvallet/mainlist/auto", "", "Put the main show list back to automatic (the busiest list)"},
          {"/corvallet/timecode/artnet/stream", "i stream (0 to 255) | s \"any\"",
           "Choose which Art-Net timecode stream to follow. Also /corvallet/timecode/artnet/stream/<n>"},
          {"/corvallet/timecode/artnet/stream/any", "", "Follow whichever Art-Net timecode stream arrives"}}},
    };
    QList<OSCCommandEntry> entries;
    // Entries keep the order of the table, group by group.
    for (const Group& g : groups) {
        for (const Row& r : g.rows) {
            OSCCommandEntry e;
            // Ids are random and made anew in each run, so they identify an entry only while the
            // process lives.
            e.id = QUuid::createUuid();
            e.address = QString::fromUtf8(r.address);
            e.args = QString::fromUtf8(r.args);
            e.summary = QString::fromUtf8(r.summary);
            e.group = QString::fromUtf8(g.name);
            // Compares whole addresses, so a change to either of these rows in the table has to be
            // repeated here.
            e.addressTakesValue = e.address == u"/corvallet/mainlist" || e.address == u"/corvallet/timecode/artnet/stream";
            entries.append(e);
        }
    }
    return entries;
}

// Builds one field from a type and name pair, or nothing for a type it does not know. The id is 0
// for now; parameters() numbers the fields once the list is complete.
std::optional<OSCParameter> parameterFromSpec(const QString& type, const QString& name, const QString& address)
{
    const QStringList letters = type.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const QStringList nameWords = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only the first word names the field, without the brackets, quotes and commas around it:
    // "text [s colorHex] [f duration]" gives "text", and the bracketed parts produce no field.
    const QString word = nameWords.isEmpty() ? QStringLiteral("value") : trimCharacters(nameWords.first(), u",[]()\"");
    // Tested before the exact comparisons below, so the mixed type "s|i" of the main list command
    // becomes an integer field.
    if (letters.contains(QStringLiteral("i"))) {
        OSCIntegerArgument integer;
        integer.name = word;
        // Searches the whole name, not just its first word: "stream (0 to 255) | s "any"" gives
        // the range 0 to 255.
        static const QRegularExpression rangeExpression(QStringLiteral("\\((\\d+) to (\\d+)\\)"));
        const auto match = rangeExpression.match(name);
        bool lowOk = false;
        bool highOk = false;
        const qint64 low = match.hasMatch() ? match.captured(1).toLongLong(&lowOk) : 0;
        const qint64 high = match.hasMatch() ? match.captured(2).toLongLong(&highOk) : 0;
        // toLongLong reports failure for digits that overflow, so such a range is dropped, as is a
        // reversed one like "(9 to 1)". Without a range the fallback keeps its default.
        if (lowOk && highOk && high >= low) {
            integer.range = std::make_pair(low, high);
            integer.fallback = low;
        }
        // The slot is tagged 'i' even when the note allowed a string as well.
        return OSCParameter{0, OSCParameter::Slot::argument(QLatin1Char('i')), integer};
    }
    if (type == u"s") {
        QStringList pieces;
        // Splits a list of alternatives: "full | side | pip | next" gives four pieces once blanks
        // and quotes are trimmed.
        for (const QString& p : name.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString piece = trimCharacters(p, u" \"");
            if (!piece.isEmpty())
                pieces.append(piece);
        }
        // A list counts as a choice only with at least two pieces that isWordList() accepts;
        // anything else falls through to a free text field.
        if (name.contains(QLatin1Char('|')) && pieces.size() >= 2 && OSCChoice::isWordList(pieces)) {
            const QStringList components = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            OSCChoice choice;
            choice.place = OSCChoice::Place::argument;
            // The title comes from the last part of the address, "layout" for
            // /corvallet/timewarp/layout, because the note lists only the options.
            choice.title = components.isEmpty() ? QStringLiteral("Choice") : OSCChoice::argumentTitle(components.last());
            choice.options = pieces;
            return OSCParameter{0, OSCParameter::Slot::argument(QLatin1Char('s')), choice};
        }
        return OSCParameter{0, OSCParameter::Slot::argument(QLatin1Char('s')), OSCTextArgument::forWord(word, address)};
    }
    if (type == u"f") {
        // The pattern wants digits on both sides of the point: "2.5" and "-3" match, ".5" and
        // "1,5" do not.
        OSCTextArgument text{firstUpper(word), QStringLiteral("A number, like 2.5."), QStringLiteral("1"),
                             QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$")};
        return OSCParameter{0, OSCParameter::Slot::argument(QLatin1Char('f')), text};
    }
    return std::nullopt;
}

}  // namespace

// The static local is built once, and C++ makes that first call thread-safe. Later calls return
// the same list, so references and ids stay valid for the life of the process.
const QList<OSCCommandEntry>& OSCCommandEntry::catalogue()
{
    static const QList<OSCCommandEntry> entries = makeCommandCatalogue();
    return entries;
}

// Splits one segment at its first blank: "i index" gives "i" and "index". Nothing comes back for a
// segment without a name or for one the sender may leave out.
std::optional<QPair<QString, QString>> OSCCommandEntry::parseArgumentSpec(const QString& segment)
{
    const QString s = trimSpacesAndTabs(segment);
    // The marker words count anywhere in the segment, so "f seconds (default 5)" is skipped, and a
    // required argument must not contain "default" or "optional" in its description.
    if (s.isEmpty() || s.startsWith(QLatin1Char('[')) || s.contains(QStringLiteral("optional"))
        || s.contains(QStringLiteral("default")))
        return std::nullopt;
    const qsizetype space = s.indexOf(QLatin1Char(' '));
    if (space < 0)
        return std::nullopt;
    const QString first = s.left(space);
    const QString rest = s.mid(space + 1);
    if (first.isEmpty() || rest.isEmpty())
        return std::nullopt;
    return qMakePair(first, rest);
}

// Cuts the note at its top-level commas and keeps the segments that parse, in their written order.
QList<QPair<QString, QString>> OSCCommandEntry::argumentSpecs(const OSCCommandEntry& entry)
{
    const QString note = trimSpacesAndTabs(entry.args);
    // A note that opens with a round bracket, like (or arg "on"/"off"), is a remark about another
    // way to send the value, which the address already carries.
    if (note.isEmpty() || note.startsWith(QLatin1Char('(')))
        return {};
    QStringList segments;
    QString current;
    int depth = 0;
    bool quoted = false;
    // Commas inside brackets or quotes belong to the text. "list (number, name or key like ma3:2)"
    // stays whole because the depth is 1 at its comma, while "s dept, i index" splits in two.
    for (const QChar c : note) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted) {
            // Brackets inside quotes are not counted, so a quoted bracket cannot upset the depth.
            if (c == u'(' || c == u'[')
                ++depth;
            else if (c == u')' || c == u']')
                --depth;
            else if (c == u',' && depth == 0) {
                segments.append(current);
                current.clear();
                // Skips the append below, so the separating comma ends up in neither segment.
                continue;
            }
        }
        current += c;
    }
    // No comma follows the last segment, so it is added here; a note without commas becomes a
    // single segment.
    segments.append(current);
    QList<QPair<QString, QString>> specs;
    for (const QString& segment : segments) {
        if (const auto spec = parseArgumentSpec(segment))
            specs.append(*spec);
    }
    return specs;
}

// Lists the fields in the order they are filled in, address before arguments.
// /corvallet/note/<dept> with "s text" gives a Department field with id 0 and a text field with id
// 1.
QList<OSCParameter> OSCCommandEntry::parameters(const OSCCommandEntry& entry)
{
    QList<OSCParameter> list;
    // The class excludes both angle brackets, so a match cannot run from one placeholder into the
    // next.
    static const QRegularExpression placeholder(QStringLiteral("<([^<>]+)>"));
    auto it = placeholder.globalMatch(entry.address);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString name = match.captured(1);
        OSCParameter p;
        p.slot = OSCParameter::Slot::address();
        // Bars inside a placeholder make it a fixed choice: <on|off|toggle> offers three options.
        if (name.contains(QLatin1Char('|'))) {
            OSCChoice choice;
            choice.place = OSCChoice::Place::address;
            choice.options = name.split(QLatin1Char('|'), Qt::SkipEmptyParts);
            // The text before the placeholder supplies the title:
            // /corvallet/monitor/<on|off|toggle> leaves "corvallet" and "monitor", and the last
            // one becomes "Monitor".
            const QStringList before = entry.address.left(match.capturedStart(0)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            QString title = before.isEmpty() ? QStringLiteral("Setting") : firstUpper(before.last());
            // When only the common prefix comes before the placeholder, it says nothing about the
            // choice, so a general title replaces it.
            if (title == u"Corvallet")
                title = QStringLiteral("Setting");
            choice.title = title;
            p.kind = choice;
        } else if (name == u"id") {
            p.kind = OSCTextArgument{QStringLiteral("Widget ID"),
                                     QStringLiteral("A widget kind name, or the custom OSC ID set on the widget."),
                                     QString(), std::nullopt};
        } else if (name == u"dept") {
            p.kind = OSCTextArgument{QStringLiteral("Department"),
                                     QStringLiteral("As the department is named in the project."), QString(),
                                     std::nullopt};
        } else {
            // Other placeholder names still get a field, titled with the name itself, so a new one
            // in the table works without a case of its own.
            p.kind = OSCTextArgument{firstUpper(name), QStringLiteral("The value for this part of the address."),
                                     QString(), std::nullopt};
        }
        list.append(p);
    }
    for (const auto& [type, name] : argumentSpecs(entry)) {
        // A type that parameterFromSpec() does not know adds no field and does not stop the ones
        // after it.
        if (auto p = parameterFromSpec(type, name, entry.address))
            list.append(*p);
    }
    // Numbered last, over both passes, so each id is the field's position in the list and is
    // unique within the entry.
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i].id = i;
    return list;
}

}  // namespace corvallet
