/*
 * Keeps the fixed list of preferences tabs and answers questions about it. Stored identifiers go
 * through selectedTab() first, and the mapped result is what navItem() and the two size functions
 * expect, as they compare identifiers exactly. filter() narrows a list by search words, and
 * tabForPageTitle() finds a tab from a page title. The functions keep no state beyond constant
 * data.
 */
#include "preferences/PreferencesNavigation.h"

#include <QHash>

#include <cmath>

namespace corvallet::PreferencesNavigation {

namespace {

NavItem item(const char* id, const char* label, const char* icon, const char* keywords)
{
    return NavItem{QString::fromUtf8(id), QString::fromUtf8(label), QString::fromUtf8(icon), QString::fromUtf8(keywords)};
}

// Has to equal the id of the Layouts entry in navItems(); if the two drift apart, that tab
// silently gets the narrower sizes of the others.
const QString kCustomLayouts = QStringLiteral("CustomLayouts");

}  // namespace

const QList<NavItem>& navItems()
{
    // Adjacent literals are joined without a separator, so a keyword piece that continues on the
    // next line ends in a blank; dropping it would fuse two words. Ids are matched letter for
    // letter, so renaming one also means mapping the old stored value in selectedTab().
    static const QList<NavItem> items{
        item("General", "General", "slider.horizontal.3",
             "appearance theme accent colour recording folder storage location save updates "
             "update channel alpha beta bleeding edge launch"),
        item("Video", "Video", "video",
             "camera flip mirror resolution quality codec prores h264 h265 hevc ndi source fps zoom punch in pan "
             "digital record max capture secondary feed"),
        item("Reports", "Reports & Snapshots", "doc.richtext",
             "session report pdf summary email recipients snapshot cue snapshot note still logo company branding ai "
             "summary show number timing curtain safe zone violations"),
        item("Audio", "Audio", "waveform.and.mic",
             "input device tracks channels levels routing gain ltc channel aux monitor output mute meters"),
        item("Timecode", "Timecode", "timer",
             "ltc mtc sacn art-net artnet ndi fps frame rate 29.97 30 drop frame freewheel sync source priority "
             "failover disguise output generate send feed nic interface"),
        item("Lighting", "Lighting Consoles", "lightbulb",
             "grandma3 ma3 ma2 eos osc cue fire go midi mtc msc sequence console output input fire back arm outputs "
             "setup guide port"),
        item("MediaServers", "Media Servers", "play.rectangle.on.rectangle",
             "qlab millumin pixera disguise cue media column fire follow input output workspace passcode go progress "
             "address port"),
        item("AudioConsoles", "Audio Consoles", "hifispeaker.2",
             "yamaha rcp dm7 scene recall theatremix audio cue show events address port"),
        item("Control", "Control", "record.circle",
             "remote record stop transport commands osc addresses companion bitfocus stream deck streamdeck variables "
             "feedback buttons state dmx trigger tally control channel universe 255 dimmer sacn artnet pulse breathe "
             "breathing indicator magic sheet start stop recording light interface listen send priority timecode auto "
             "record when runs ltc silent delay port"),
        item("Network", "Network", "network", "ports ip address discovery bonjour interface nic multicast firewall"),
        item("Shortcuts", "Shortcuts", "keyboard",
             "hotkey key binding flag marker record rapid note departments number keys global"),
        item("Stage Display", "Stage Display", "antenna.radiowaves.left.and.right",
             "mjpeg browser monitor message operator corvalletlive tally camera pin flash colours viewers countdown "
             "top of show server port"),
        item("RTMPStreaming", "RTMP Stream", "dot.radiowaves.up.forward",
             "stream youtube facebook live broadcast key bitrate server url"),
        item("SRTStreaming", "SRT Stream", "dot.radiowaves.left.and.right",
             "srt stream console eos magic sheet lighting listener port h264 video stream augment3d"),
        item("NDISend", "NDI Output", "play.display", "ndi send output stream tally program"),
        item("CustomLayouts", "Layouts", "square.3.layers.3d.down.right",
             "overlay widgets composition preset editor clock timecode logo text position show state"),
        item("NotesServer", "Live Notes", "note.text",
             "notes server web phone lan pin comments cloud code show team members rights roles departments approve "
             "drafts qr connection guide stage pin email join snapshots port"),
        item("Schedule", "Schedule", "calendar.badge.clock",
             "auto record time slots scheduled csv import export season calendar dates weekly pattern session number "
             "custom type sitzprobe project switch reports folder storage estimate"),
        item("Library", "Library", "film.stack", "recordings recents files projects watched folders scan duration"),
        item("Account", "Account", "person.badge.key", "sign in auth0 cloud"),
        item("Help", "Help", "questionmark.circle", "docs support guide documentation contact version"),
        item("Diagnostics", "Diagnostics", "stethoscope",
             "logs debug status health output audit trail sent blocked console black box bug report crash "
             "signal cue history"),
    };
    return items;
}

const NavItem* navItem(const QString& id)
{
    // The loop variable has to be a reference: the address returned is that of the element in the
    // static list, so it outlives the call and the caller must not free it.
    for (const NavItem& entry : navItems()) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

QString selectedTab(const QString& stored)
{
    if (stored == QLatin1String("OSCIn") || stored == QLatin1String("OSCOut") || stored == QLatin1String("MIDI"))
        return QStringLiteral("Lighting");
    if (stored == QLatin1String("OSCControl") || stored == QLatin1String("Companion"))
        return QStringLiteral("Control");
    // Nothing checks this value against the list, so navItem() can still return null for the
    // result. An empty string comes back empty.
    return stored;
}

QList<NavItem> filter(const QList<NavItem>& items, const QString& search)
{
    // Only the blank separates words: a tab or a line break is part of one.
    const QStringList words = search.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty search, or one of blanks alone, leaves no words and keeps the full list.
    if (words.isEmpty())
        return items;
    QList<NavItem> result;
    for (const NavItem& entry : items) {
        // The blank keeps the end of the label from running into the first keyword; as no search
        // word holds a blank, none can match across the joint.
        const QString haystack = entry.label.toLower() + QLatin1Char(' ') + entry.keywords.toLower();
        bool all = true;
        for (const QString& word : words) {
            // One missing word rules the entry out. "QLab port" becomes "qlab" and "port": Media
            // Servers has both, while Network matches "port" inside "ports" but lacks "qlab" and
            // is dropped.
            if (!haystack.contains(word)) {
                all = false;
                break;
            }
        }
        if (all)
            result.append(entry);
    }
    return result;
}

// Tries identifiers, then labels, then the older titles, all case-sensitive, and the first hit
// wins. "Live Notes" is no identifier but matches a label and gives "NotesServer"; "Tracking"
// matches neither and gives "Lighting" from the table, whose values must be identifiers in
// navItems().
QString tabForPageTitle(const QString& title)
{
    // Titles of pages from before the navigation list, and of sub-pages
    // that live inside one tab.
    static const QHash<QString, QString> older{
        {QStringLiteral("Remote Control"), QStringLiteral("Control")},
        {QStringLiteral("Show Control"), QStringLiteral("Control")},
        {QStringLiteral("Tracking"), QStringLiteral("Lighting")},
        {QStringLiteral("grandMA3 / Eos"), QStringLiteral("Lighting")},
        {QStringLiteral("grandMA2"), QStringLiteral("Lighting")},
        {QStringLiteral("Reports"), QStringLiteral("Reports")},
    };
    if (const NavItem* entry = navItem(title))
        return entry->id;
    for (const NavItem& entry : navItems()) {
        if (entry.label == title)
            return entry.id;
    }
    return older.value(title);
}

QSizeF minimumContentSize(const QString& tab)
{
    return tab == kCustomLayouts ? QSizeF(1400, 760) : QSizeF(920, 780);
}

QSizeF targetContentSize(const QString& tab)
{
    // Each dimension has to stay at or above its counterpart in minimumContentSize(), or the
    // target would fall below the window's own limit: 1500 by 820 stands against 1400 by 760, and
    // 920 by 820 against 920 by 780.
    return tab == kCustomLayouts ? QSizeF(1500, 820) : QSizeF(920, 820);
}

bool needsResize(const QSizeF& current, const QSizeF& target)
{
    // Either dimension alone is enough, whether too large or too small. Going from 920 by 820 to
    // 1500 by 820 differs by 580 in width and gives true; a width of 920.6 against 920, at equal
    // height, gives false.
    return std::abs(current.width() - target.width()) > 1.0 || std::abs(current.height() - target.height()) > 1.0;
}

}  // namespace corvallet::PreferencesNavigation
