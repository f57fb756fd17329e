/*
 * Holds a fixed catalogue of ready-made OSC messages for show software and turns a chosen one into
 * a project action. The catalogue is built once, on first use, and shared by all later lookups. A
 * caller picks a name from products, gets its entries from suggestions and passes one to
 * makeAction, which copies the sendable part into a new action. Nothing is sent from here.
 */
#include "osc/ProjectOSCSuggestion.h"

namespace corvallet {

namespace {

// Ends the help of the grandMA3 entries whose address is the bare /cmd; the entry that already
// carries the prefix does without it.
const QString kNeedsInput = QStringLiteral(
    "Needs Enable Input and Receive Command = Yes on the console's OSC row. If the row has a prefix, put it first "
    "(for example /gma3/cmd).");

// A whole command line travels as one string argument, so its spaces and quotes do not split it.
// The id is new on each call.
ProjectOSCArg stringArg(const QString& text)
{
    return ProjectOSCArg{QUuid::createUuid(), ProjectOSCArg::Kind::stringValue, text};
}

// The number stays as text until ProjectOSCPlan::encodeMessage reads it: "1" becomes the tag i and
// the bytes 00 00 00 01.
ProjectOSCArg intArg(const QString& text)
{
    return ProjectOSCArg{QUuid::createUuid(), ProjectOSCArg::Kind::intValue, text};
}

// isTemplate is set for entries whose argument holds a placeholder in angle brackets, which must
// be replaced before sending. Numbers that can be edited but work as they stand, such as the 1 in
// /cue/1/start, do not count. id and product are read as Latin-1, so keep them to that range.
ProjectOSCSuggestion entry(const char* id, const char* product, const QString& title, ProjectOSCConfidence confidence,
                           const QString& source, const QString& help, bool isTemplate, const QString& address,
                           QList<ProjectOSCArg> args = {}, std::optional<std::uint16_t> port = std::nullopt)
{
    ProjectOSCSuggestion s;
    s.id = QString::fromLatin1(id);
    s.product = QString::fromLatin1(product);
    s.title = title;
    s.confidence = confidence;
    s.source = source;
    s.help = help;
    s.isTemplate = isTemplate;
    // A given port brings the loopback address with it, so the QLab entries point at port 53000 on
    // this computer. To reach another machine the host has to be edited, as the disguise help
    // texts say. Without a port both fields keep their initial state.
    if (port) {
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
    }
    s.address = address;
    s.args = std::move(args);
    return s;
}

// suggestions keeps this order within a product. The product of a new entry must match a name in
// products letter for letter, or no lookup through that list finds it.
QList<ProjectOSCSuggestion> makeSuggestionCatalogue()
{
    using C = ProjectOSCConfidence;
    const QString slotPage = QStringLiteral("grandMA3 keyword TimecodeSlot page");
    // Shared by the entries that start and select a slot; stopping and pausing have their own text
    // because they treat the slot's time differently.
    const QString slotHelp = QStringLiteral("Edit the slot number at the end. ") + kNeedsInput;
    const QString timecodeHelp = QStringLiteral(
        "Replace <timecode name> with the timecode pool name. Test it on your console. ") + kNeedsInput;
    const QString timecodeSource = QStringLiteral("grandMA3 keyword Timecode page (OSC wrapper inferred)");
    const QString d3Page = QStringLiteral("disguise OSC controlling page");
    const QString d3Help = QStringLiteral("Set the host to the d3 machine; the OSC device listens on 7401 by default.");
    // The check level marks forms whose source text calls them inferred, built from an example or
    // not confirmed. Slot, cue, macro and button numbers are examples to edit: they sit in the
    // address for Eos, QLab and Companion, but in the argument for grandMA3 and the disguise cue.
    // An int argument holds one number, so cue 1.2.5 needs three of them.
    return {
        entry("ma3-go-sequence-cue", "grandMA3", QStringLiteral("Go Sequence 1 Cue 1"), C::documented,
              QStringLiteral("Corvallet's own grandMA3 fire-back form"),
              QStringLiteral("Command line over /gma3/cmd, the same form Corvallet uses to fire cues back."), false,
              QStringLiteral("/gma3/cmd"), {stringArg(QStringLiteral("Go Sequence 1 Cue 1"))}),
        entry("ma3-tc-slot-go", "grandMA3", QStringLiteral("Start timecode slot (Go+ TimecodeSlot 1)"), C::documented,
              slotPage, slotHelp, false, QStringLiteral("/cmd"), {stringArg(QStringLiteral("Go+ TimecodeSlot 1"))}),
        entry("ma3-tc-slot-off", "grandMA3", QStringLiteral("Stop and reset timecode slot (Off TimecodeSlot 1)"),
              C::documented, slotPage,
              QStringLiteral("Edit the slot number at the end. Stops the slot generator and resets its time. ")
                  + kNeedsInput,
              false, QStringLiteral("/cmd"), {stringArg(QStringLiteral("Off TimecodeSlot 1"))}),
        entry("ma3-tc-slot-select", "grandMA3", QStringLiteral("Select timecode slot (Select TimecodeSlot 1)"),
              C::documented, slotPage, slotHelp, false, QStringLiteral("/cmd"),
              {stringArg(QStringLiteral("Select TimecodeSlot 1"))}),
        entry("ma3-tc-slot-pause", "grandMA3", QStringLiteral("Pause timecode slot (Pause TimecodeSlot 1)"), C::check,
              QStringLiteral("grandMA3 timecode slots page (function list; example line inferred)"),
              QStringLiteral("Pauses the generator without resetting the time. Edit the slot number at the end. Test "
                             "it on your console. ")
                  + kNeedsInput,
              false, QStringLiteral("/cmd"), {stringArg(QStringLiteral("Pause TimecodeSlot 1"))}),
        entry("ma3-tc-show-slot", "grandMA3", QStringLiteral("Point a timecode show at a slot"), C::check,
              QStringLiteral("grandMA3 keyword Timecode page (TCSlot property; line built from the Duration example)"),
              QStringLiteral("Replace <timecode name or number> with the timecode pool name (in quotes) or number, and "
                             "Slot2 with the slot to follow (Internal, Slot1, Slot2 and so on). Test it on your "
                             "console. ")
                  + kNeedsInput,
              true, QStringLiteral("/cmd"),
              {stringArg(QStringLiteral("Set Timecode \"<timecode name or number>\" \"TCSlot\" \"Slot2\""))}),
        entry("ma3-timecode-go", "grandMA3", QStringLiteral("Start a timecode show (Go Timecode)"), C::check,
              timecodeSource, timecodeHelp, true, QStringLiteral("/cmd"),
              {stringArg(QStringLiteral("Go Timecode \"<timecode name>\""))}),
        entry("ma3-timecode-top", "grandMA3", QStringLiteral("Rewind a timecode show (Top Timecode)"), C::check,
              timecodeSource, timecodeHelp, true, QStringLiteral("/cmd"),
              {stringArg(QStringLiteral("Top Timecode \"<timecode name>\""))}),
        entry("eos-fire-macro", "ETC Eos", QStringLiteral("Fire macro 1"), C::documented,
              QStringLiteral("Eos Show Control guide, /eos/macro/<n>/fire"),
              QStringLiteral("Build a macro on the desk, then fire it by number. Eos has no documented OSC command to "
                             "switch an event list's timecode source, so a macro is the usual route."),
              false, QStringLiteral("/eos/macro/1/fire")),
        entry("eos-fire-cue", "ETC Eos", QStringLiteral("Fire cue list 1 cue 1"), C::documented,
              QStringLiteral("Eos Show Control guide, /eos/cue/<list>/<cue>/fire"),
              QStringLiteral("Same address Corvallet uses to fire cues back to Eos."), false,
              QStringLiteral("/eos/cue/1/1/fire")),
        entry("eos-key-go", "ETC Eos", QStringLiteral("Press Go"), C::documented,
              QStringLiteral("Eos Show Control guide, /eos/key/go"),
              QStringLiteral("The guide shows /eos/key/go with an argument of 0 for press and release. Add that "
                             "argument if your software version needs it."),
              false, QStringLiteral("/eos/key/go")),
        entry("d3-play", "disguise", QStringLiteral("Play"), C::documented, d3Page,
              QStringLiteral("Needs an EventTransportOSC transport. Set the host to the d3 machine; the OSC device "
                             "listens on 7401 by default."),
              false, QStringLiteral("/d3/showcontrol/play"), {}, 7401),
        entry("d3-stop", "disguise", QStringLiteral("Stop"), C::documented, d3Page, d3Help, false,
              QStringLiteral("/d3/showcontrol/stop"), {}, 7401),
        entry("d3-returntostart", "disguise", QStringLiteral("Return to start of track"), C::documented, d3Page, d3Help,
              false, QStringLiteral("/d3/showcontrol/returntostart"), {}, 7401),
        entry("d3-cue", "disguise", QStringLiteral("Jump to cue 1"), C::documented,
              QStringLiteral("disguise triggering cues with OSC page"),
              QStringLiteral("Send one to three numbers: 1 2 5 calls cue 1.2.5. The timeline needs cue tags. Edit the "
                             "number, and set the host to the d3 machine."),
              false, QStringLiteral("/d3/showcontrol/cue"), {intArg(QStringLiteral("1"))}, 7401),
        entry("qlab-go", "QLab", QStringLiteral("GO"), C::documented, QStringLiteral("QLab 5 OSC dictionary, /go"),
              QStringLiteral("QLab listens on UDP 53000. Set the host to the computer running QLab."), false,
              QStringLiteral("/go"), {}, 53000),
        entry("qlab-cue-start", "QLab", QStringLiteral("Start cue 1"), C::documented,
              QStringLiteral("QLab 5 OSC dictionary, /cue/{cue_number}/start"),
              QStringLiteral("Edit the cue number in the address. Starts that cue without moving the playhead."), false,
              QStringLiteral("/cue/1/start"), {}, 53000),
        entry("qlab-panic", "QLab", QStringLiteral("Panic"), C::documented,
              QStringLiteral("QLab 5 OSC dictionary, /panic"), QStringLiteral("Stops everything straight away."), false,
              QStringLiteral("/panic"), {}, 53000),
        entry("qlab-stop", "QLab", QStringLiteral("Stop all"), C::check,
              QStringLiteral("QLab 5 OSC dictionary (workspace form seen; bare /stop not confirmed)"),
              QStringLiteral("If the bare address does nothing, use the workspace form /workspace/<id>/stop."), false,
              QStringLiteral("/stop"), {}, 53000),
        entry("qlab-pause", "QLab", QStringLiteral("Pause all"), C::check,
              QStringLiteral("QLab 5 OSC dictionary (workspace form seen; bare /pause not confirmed)"),
              QStringLiteral("If the bare address does nothing, use the workspace form /workspace/<id>/pause."), false,
              QStringLiteral("/pause"), {}, 53000),
        entry("companion-press-location", "Companion", QStringLiteral("Press button (4.x and 5.x)"), C::documented,
              QStringLiteral("Companion 4.3 and 5.1 OSC control page, /location/<page>/<row>/<column>/press"),
              QStringLiteral("Page, row and column are in the address; edit them. OSC port 12321 by default (set in "
                             "Companion's Settings). Companion 3.x was not checked."),
              false, QStringLiteral("/location/1/0/0/press"), {}, 12321),
        entry("companion-press-bank", "Companion", QStringLiteral("Press button (older bank form, deprecated)"),
              C::documented, QStringLiteral("Companion 4.3 OSC page, Deprecated Commands"),
              QStringLiteral("/press/bank/<page>/<bank>. Companion marks it for removal and it has to be enabled in "
                             "its settings. OSC port 12321 by default."),
              false, QStringLiteral("/press/bank/1/1"), {}, 12321),
    };
}

}  // namespace

// A value other than documented reads as the warning text, so a further confidence level would
// show as unconfirmed until it gets its own case.
QString rawValue(ProjectOSCConfidence confidence)
{
    return confidence == ProjectOSCConfidence::documented ? QStringLiteral("Documented")
                                                          : QStringLiteral("Check on your console");
}

const QList<ProjectOSCSuggestion>& ProjectOSCSuggestion::all()
{
    // Built on the first call and only once, even when threads arrive together; the returned
    // reference stays valid until program exit. The argument ids are made during that build, so
    // they differ from one run to the next.
    static const QList<ProjectOSCSuggestion> catalogue = makeSuggestionCatalogue();
    return catalogue;
}

const QStringList& ProjectOSCSuggestion::products()
{
    // Same spelling and order as the catalogue, and kept by hand: a product added only to the
    // catalogue would be missing here, and one added only here would give no suggestions.
    static const QStringList list{QStringLiteral("grandMA3"), QStringLiteral("ETC Eos"), QStringLiteral("disguise"),
                                  QStringLiteral("QLab"), QStringLiteral("Companion")};
    return list;
}

// Compares whole names with case, so "qlab" finds nothing, and an unknown name gives an empty
// list. The result holds copies, so changing it leaves the shared catalogue as it was.
QList<ProjectOSCSuggestion> ProjectOSCSuggestion::suggestions(const QString& product)
{
    QList<ProjectOSCSuggestion> out;
    for (const auto& s : all()) {
        if (s.product == product)
            out.append(s);
    }
    return out;
}

// Help, source, confidence and the template mark stay behind, so a caller that wants to warn about
// a placeholder must look at the suggestion itself.
ProjectOSCAction ProjectOSCSuggestion::makeAction(const ProjectOSCSuggestion& suggestion)
{
    ProjectOSCAction action;
    // A new id per call keeps two actions made from the same suggestion distinct.
    action.id = QUuid::createUuid();
    // The same event for every suggestion, even those that stop or pause something, so another
    // trigger has to be set afterwards.
    action.event = ProjectOSCEvent::recordStart;
    action.enabled = true;
    // Becomes the name in plan warnings and summaries: the QLab panic entry's summary begins
    // "Panic /panic", followed by the target.
    action.label = suggestion.title;
    action.host = suggestion.host;
    action.port = suggestion.port;
    action.address = suggestion.address;
    action.args = suggestion.args;
    // Planned as 0, so the message goes out without waiting.
    action.delayMs = std::nullopt;
    return action;
}

QString ProjectOSCSuggestion::menuTitle() const
{
    // Gives for example "Pause all  (check on your console)", while documented entries show the
    // bare title.
    return confidence == ProjectOSCConfidence::check ? title + QStringLiteral("  (check on your console)") : title;
}

QString ProjectOSCSuggestion::hint() const
{
    // The help text brings its own full stop and the source text must not, since one is added:
    // "Documented. Stops everything straight away. Source: QLab 5 OSC dictionary, /panic."
    return rawValue(confidence) + QStringLiteral(". ") + help + QStringLiteral(" Source: ") + source
           + QLatin1Char('.');
}

}  // namespace corvallet
