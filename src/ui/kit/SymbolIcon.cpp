/*
 * Turns a symbol name into a tinted icon. resolve() maps the name, through a table and suffix
 * rules, to a recipe that stands for an SVG icon file, a painted glyph or a few characters.
 * renderMask() draws that recipe in white on transparent, and SymbolIcon::image() swaps the white
 * for the tint and caches the result. Pixmaps, icons and direct painting all go through image(),
 * so they share its cache and its placeholder for names that do not resolve. File and image caches
 * last for the whole process, each behind its own mutex.
 */
#include "SymbolIcon.h"

#include "Typography.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSvgRenderer>
#include <QtDebug>

#include <cmath>
#include <numbers>
#include <optional>

namespace corvallet {

namespace {

// Names and their sources. A source is a Breeze icon name, "@<glyph>" for a
// glyph painted below or "text:<characters>"; "|rotate=<degrees>" turns the
// glyph and "|badge" adds a dot at the top right.
struct Entry {
    // Exact name to look up; resolve() compares it whole before it tries any suffix.
    const char* name;
    const char* source;
};

// Entries win over the suffix rules: "star.fill" has a source of its own here, while "heart.fill"
// is derived from "heart". A name listed twice would keep its last source, because filling the
// hash replaces earlier values.
constexpr Entry kTable[] = {
    {"antenna.radiowaves.left.and.right", "network-wireless-hotspot"},
    {"app.connected.to.app.below", "network-connect"},
    {"arrow.clockwise", "view-refresh"},
    {"arrow.counterclockwise", "object-rotate-left"},
    {"arrow.down", "@arrow|rotate=90"},
    {"arrow.down.circle.dotted", "download"},
    {"arrow.down.doc", "document-import"},
    {"arrow.down.to.line", "go-bottom"},
    {"arrow.down.right.and.arrow.up.left", "view-restore"},
    {"arrow.forward", "@arrow"},
    {"arrow.left", "@arrow|rotate=180"},
    {"arrow.left.and.right", "transform-move-horizontal"},
    {"arrow.left.arrow.right", "exchange-positions"},
    {"arrow.left.to.line", "go-first"},
    {"arrow.right", "@arrow"},
    {"arrow.right.to.line", "go-last"},
    {"arrow.triangle.2.circlepath", "media-playlist-repeat"},
    {"arrow.triangle.branch", "vcs-branch"},
    {"arrow.turn.down.right", "@arrow.turn"},
    {"arrow.up", "@arrow|rotate=-90"},
    {"arrow.up.and.down", "transform-move-vertical"},
    {"arrow.up.arrow.down", "view-sort"},
    {"arrow.up.forward", "@arrow|rotate=-45"},
    {"arrow.up.forward.app", "window-new"},
    {"arrow.up.left.and.arrow.down.right", "view-fullscreen"},
    {"arrow.up.right", "@arrow|rotate=-45"},
    {"arrow.up.to.line", "go-top"},
    {"arrow.uturn.backward", "edit-undo"},
    {"arrow.uturn.right", "edit-redo"},
    {"backward", "media-seek-backward"},
    {"backward.end", "media-skip-backward"},
    {"backward.end.alt", "media-skip-backward"},
    {"backward.frame", "go-previous-skip"},
    {"bandage", "tools"},
    {"bell", "notifications"},
    {"bell.badge", "notifications|badge"},
    {"bell.badge.fill", "notifications|badge"},
    {"bolt", "@bolt"},
    {"bolt.horizontal", "@bolt|rotate=90"},
    {"bolt.trianglebadge.exclamationmark", "@triangle.exclamation"},
    {"book", "help-contents"},
    {"book.closed", "documentation"},
    {"bookmark", "bookmarks"},
    {"bubble.left", "view-conversation-balloon"},
    {"bubble.left.and.bubble.right", "dialog-messages"},
    {"calendar", "view-calendar"},
    {"calendar.badge.clock", "view-calendar-upcoming-events"},
    {"chart.bar", "office-chart-bar"},
    {"checklist", "view-task"},
    {"checkmark", "@checkmark"},
    {"checkmark.icloud", "cloudstatus"},
    {"checkmark.seal", "view-certificate"},
    {"chevron.compact.down", "arrow-down"},
    {"chevron.down", "go-down"},
    {"chevron.left", "go-previous"},
    {"chevron.left.2", "arrow-left-double"},
    {"chevron.right", "go-next"},
    {"chevron.right.2", "arrow-right-double"},
    {"chevron.up", "go-up"},
    {"chevron.up.chevron.down", "handle-sort"},
    {"circle", "@circle"},
    {"circle.dotted", "@circle.dotted"},
    {"clipboard", "edit-paste"},
    {"clock", "clock"},
    {"clock.arrow.circlepath", "view-history"},
    {"clock.badge.questionmark", "appointment-missed"},
    {"cloud", "folder-cloud"},
    {"command", "text:>_"},
    {"cpu", "@cpu"},
    {"cube.box", "package"},
    {"cube.transparent", "draw-cuboid"},
    {"doc", "@doc"},
    {"doc.badge.gearshape", "document-properties"},
    {"doc.on.doc", "edit-copy"},
    {"doc.richtext", "@doc.text"},
    {"doc.text", "@doc.text"},
    {"doc.text.magnifyingglass", "document-preview"},
    {"dot.radiowaves.left.and.right", "network-wireless-hotspot"},
    {"dot.radiowaves.right", "network-wireless-hotspot"},
    {"dot.radiowaves.up.forward", "network-wireless"},
    {"ellipsis", "@ellipsis"},
    {"equal", "text:="},
    {"exclamationmark", "text:!"},
    {"exclamationmark.triangle", "@triangle.exclamation"},
    {"externaldrive", "drive-harddisk"},
    {"externaldrive.badge.exclamationmark", "drive-harddisk|badge"},
    {"externaldrive.badge.plus", "drive-harddisk"},
    {"eye", "visibility"},
    {"eye.slash", "hint"},
    {"film", "video-x-generic"},
    {"film.stack", "view-media-playlist"},
    {"flag", "flag"},
    {"flame", "@flame"},
    {"folder", "folder"},
    {"folder.badge.plus", "folder-new"},
    {"forward", "media-seek-forward"},
    {"forward.end", "media-skip-forward"},
    {"forward.end.alt", "media-skip-forward"},
    {"forward.frame", "go-next-skip"},
    {"gearshape", "@gear"},
    {"gearshape.2", "@gear"},
    {"gobackward.10", "media-skip-backward"},
    {"goforward.10", "media-skip-forward"},
    {"hand.raised", "transform-browse"},
    {"hand.raised.slash", "action-unavailable"},
    {"headphones", "audio-headphones"},
    {"heart", "love"},
    {"hifispeaker", "speaker"},
    {"hifispeaker.2", "audio-speakers"},
    {"hourglass", "@hourglass"},
    {"icloud", "folder-cloud"},
    {"icloud.and.arrow.down", "cloud-download"},
    {"icloud.and.arrow.up", "cloud-upload"},
    {"info", "text:i"},
    {"internaldrive", "drive-harddisk"},
    {"key", "dialog-password"},
    {"keyboard", "input-keyboard"},
    {"largecircle.fill.circle", "@circle.dot"},
    {"light.beacon.max", "flashlight-on"},
    {"lightbulb", "@lightbulb"},
    {"line.3.horizontal", "application-menu"},
    {"line.3.horizontal.decrease", "view-filter"},
    {"link", "link"},
    {"list.bullet", "format-list-unordered"},
    {"list.bullet.rectangle", "view-list-details"},
    {"list.number", "format-list-ordered"},
    {"lock", "lock"},
    {"lock.icloud", "lock"},
    {"lock.open", "unlock"},
    {"magnifyingglass", "search"},
    {"megaphone", "irc-voice"},
    {"message.badge.waveform", "dialog-messages"},
    {"mic", "audio-input-microphone"},
    {"mic.slash", "mic-off"},
    {"minus", "@minus"},
    {"minus.magnifyingglass", "zoom-out"},
    {"move.3d", "transform-move"},
    {"music.note", "music-note-16th"},
    {"network", "network-wired"},
    {"nosign", "action-unavailable"},
    {"network.badge.shield.half.filled", "network-vpn"},
    {"note.text", "note"},
    {"note.text.badge.plus", "document-new"},
    {"number", "text:#"},
    {"paintbrush", "draw-brush"},
    {"paperplane", "document-send"},
    {"pause", "media-playback-pause"},
    {"pencil", "document-edit"},
    {"person", "user"},
    {"person.2", "system-users"},
    {"person.2.badge.key", "system-users|badge"},
    {"person.badge.key", "user-identity|badge"},
    {"person.crop", "user-identity"},
    {"person.crop.circle.badge.exclamationmark", "user-identity|badge"},
    {"person.crop.circle.badge.plus", "list-add-user"},
    {"photo", "viewimage"},
    {"pianokeys", "input-keyboard"},
    {"pin", "window-pin"},
    {"pip", "@pip"},
    {"play", "media-playback-start"},
    {"play.display", "video-television"},
    {"play.rectangle", "@play.rectangle"},
    {"play.rectangle.on.rectangle", "window-duplicate"},
    {"play.rectangle.stack", "view-media-playlist"},
    {"plus", "@plus"},
    {"plus.magnifyingglass", "zoom-in"},
    {"plus.rectangle.on.folder", "folder-new"},
    {"qrcode", "view-barcode-qr"},
    {"questionmark", "text:?"},
    {"quote.bubble", "view-conversation-balloon"},
    {"record", "@dot"},
    {"rectangle.3.group", "view-grid"},
    {"rectangle.compress.vertical", "view-restore"},
    {"rectangle.expand.vertical", "view-fullscreen"},
    {"rectangle.on.rectangle.angled", "window-duplicate"},
    {"rectangle.split.2x1", "view-split-left-right"},
    {"rectangle.stack.badge.play", "view-media-playlist"},
    {"rectangle.stack.badge.plus", "media-playlist-append"},
    {"repeat", "media-playlist-repeat"},
    {"ruler", "measure"},
    {"scissors", "edit-cut"},
    {"scope", "crosshairs"},
    {"scribble.variable", "draw-freehand"},
    {"server.rack", "network-server"},
    {"shippingbox", "package"},
    {"slider.horizontal.3", "configure"},
    {"slider.vertical.3", "view-media-equalizer"},
    {"sparkles", "@sparkles"},
    {"sparkles.tv", "video-television"},
    {"speaker", "audio-volume-low"},
    {"speaker.slash", "audio-volume-muted"},
    {"speaker.wave.2", "audio-volume-high"},
    {"square", "@square"},
    {"square.3.layers.3d.down.right", "layer-top"},
    {"square.and.arrow.down", "document-save"},
    {"square.and.arrow.down.on.square", "document-save-all"},
    {"square.and.arrow.up", "document-share"},
    {"square.and.arrow.up.on.square", "document-export"},
    {"square.and.pencil", "document-edit"},
    {"square.grid.2x2", "view-grid"},
    {"square.grid.3x3", "view-app-grid"},
    {"square.on.square", "edit-copy"},
    {"square.on.square.dashed", "edit-select"},
    {"square.stack.3d.up", "layer-top"},
    {"star", "rating-unrated"},
    {"star.fill", "rating"},
    {"stethoscope", "tools-report-bug"},
    {"stop", "media-playback-stop"},
    {"stopwatch", "chronometer"},
    {"tag", "tag"},
    {"text.bubble", "view-conversation-balloon"},
    {"text.cursor", "edit-select-text"},
    {"textformat", "text:Aa"},
    {"textformat.size", "format-font-size-more"},
    {"theatermasks", "@theatermasks"},
    {"timecode", "player-time"},
    {"timer", "chronometer"},
    {"trash", "user-trash"},
    {"tray.full", "mail-folder-inbox"},
    {"tshirt", "@tshirt"},
    {"video", "camera-video"},
    {"video.slash", "camera-off"},
    {"viewfinder", "@viewfinder"},
    {"wand.and.stars", "tools-wizard"},
    {"waveform", "view-media-visualization"},
    {"waveform.and.mic", "audio-input-microphone"},
    {"waveform.badge.magnifyingglass", "view-media-visualization"},
    {"waveform.path", "view-media-visualization"},
    {"waveform.path.badge.minus", "view-media-visualization"},
    {"waveform.path.ecg", "office-chart-line"},
    {"wifi", "network-wireless"},
    {"xmark", "@xmark"},
    {"xmark.octagon", "@octagon.xmark"},
};

// Tells paintRecipe() how to read Recipe::source: as an icon file's base name, as a glyph name for
// paintGlyph(), or as characters to draw.
enum class Kind { Breeze, Glyph, Text };
// The plain forms put an outline around the glyph; the Fill forms are solid shapes with the glyph
// cut out of them.
enum class Decoration { None, Circle, CircleFill, Square, SquareFill };

// What to draw before any suffix is taken into account. Recipes in the table are shared, so code
// that needs a variation changes a copy.
struct Recipe {
    Kind kind = Kind::Glyph;
    QString source;  // icon name, glyph name or text
    // Degrees, clockwise when positive because y grows downwards: the right-pointing arrow turned
    // by 90 points down.
    qreal rotation = 0;
    bool badge = false;
};

// A recipe together with what the suffixes of the requested name added to it.
struct Resolved {
    Recipe recipe;
    Decoration decoration = Decoration::None;
    // Affects painted glyphs alone; icon files and text look the same with or without it.
    bool filled = false;
};

// Splits at the bars: "@arrow|rotate=-45" gives the glyph "arrow" and a rotation of -45. The head
// decides the kind, and anything without a known prefix is taken as an icon name. Options that are
// not recognised are skipped.
Recipe parseSource(const QString& text)
{
    Recipe r;
    const QStringList parts = text.split(QLatin1Char('|'));
    const QString head = parts.first();
    if (head.startsWith(QLatin1Char('@'))) {
        r.kind = Kind::Glyph;
        r.source = head.mid(1);
    } else if (head.startsWith(QLatin1String("text:"))) {
        r.kind = Kind::Text;
        r.source = head.mid(5);
    } else {
        r.kind = Kind::Breeze;
        r.source = head;
    }
    for (int i = 1; i < parts.size(); ++i) {
        // The C locale reads a decimal point whatever the user's language. Text that is not a
        // number gives 0, which means no rotation.
        if (parts[i].startsWith(QLatin1String("rotate=")))
            r.rotation = QLocale::c().toDouble(parts[i].mid(7));
        else if (parts[i] == QLatin1String("badge"))
            r.badge = true;
    }
    return r;
}

const QHash<QString, Recipe>& table()
{
    // Built once at the first call, even if several threads arrive together, and constant from
    // then on, so lookups need no lock.
    static const QHash<QString, Recipe> t = [] {
        QHash<QString, Recipe> h;
        for (const Entry& e : kTable)
            h.insert(QString::fromUtf8(e.name), parseSource(QString::fromUtf8(e.source)));
        return h;
    }();
    return t;
}

// Tries the table, then a single character, then removes one suffix and calls itself on the rest.
// "play.circle.fill" has no entry; without ".circle.fill" it is "play", so the result is the play
// icon cut out of a solid disc. The base gets shorter with each call, so the recursion ends. An
// empty result means that nothing matched.
std::optional<Resolved> resolve(const QString& name)
{
    const auto& t = table();
    if (auto it = t.constFind(name); it != t.constEnd())
        return Resolved{*it, Decoration::None, false};
    // Single letters and digits ("d.square.fill", "1.circle") draw the character.
    if (name.size() == 1 && (name.at(0).isLetterOrNumber() && name.at(0).unicode() < 0x80)) {
        // Limited to ASCII letters and digits, drawn in upper case: "d" becomes "D".
        Recipe letter;
        letter.kind = Kind::Text;
        letter.source = name.toUpper();
        return Resolved{letter, Decoration::None, false};
    }
    struct Rule {
        const char* suffix;
        Decoration decoration;
        bool filled;
    };
    // Order matters: the longer endings come first. If ".fill" were tried first,
    // "play.circle.fill" would become a filled "play.circle", an outlined ring instead of a solid
    // disc.
    static constexpr Rule rules[] = {
        {".circle.fill", Decoration::CircleFill, false},
        {".square.fill", Decoration::SquareFill, false},
        {".circle", Decoration::Circle, false},
        {".square", Decoration::Square, false},
        {".fill", Decoration::None, true},
    };
    for (const Rule& rule : rules) {
        const QLatin1String suffix(rule.suffix);
        // A name that consists of the suffix alone has no base to look up.
        if (!name.endsWith(suffix) || name.size() == suffix.size())
            continue;
        const QString base = name.left(name.size() - suffix.size());
        // "x.fill.circle" and the like: the base may itself carry ".fill".
        std::optional<Resolved> inner = resolve(base);
        // Two decorations are not nested: "a.circle.square" finds a base that already has a
        // circle, so this rule is passed over and the name stays unresolved.
        if (!inner || (inner->decoration != Decoration::None && rule.decoration != Decoration::None))
            continue;
        Resolved r = *inner;
        // ".fill" brings no decoration of its own, so one found on the base is kept.
        if (rule.decoration != Decoration::None)
            r.decoration = rule.decoration;
        // The fill adds up across levels: "bolt.fill.circle" keeps the fill of "bolt.fill" inside
        // its ring.
        r.filled = r.filled || rule.filled;
        return r;
    }
    return std::nullopt;
}

// --- Breeze files -----------------------------------------------------------

QString findIconFile(const QString& iconName, int pixelSize)
{
    // The order is a priority: when an icon exists in several contexts at the same size, the
    // earliest one listed is used.
    static const QStringList contexts = {QStringLiteral("actions"), QStringLiteral("status"), QStringLiteral("devices"),
                                         QStringLiteral("places"), QStringLiteral("emblems"), QStringLiteral("applets"),
                                         QStringLiteral("mimetypes"), QStringLiteral("preferences"), QStringLiteral("apps"),
                                         QStringLiteral("categories")};
    // Breeze draws each size on its own grid; take the nearest of the small
    // sizes. The 32-pixel folders hold full-colour artwork for many contexts
    // (a tinted silhouette of it is a blob), so they come last.
    const QStringList sizes = pixelSize <= 18
        ? QStringList{QStringLiteral("16"), QStringLiteral("22"), QStringLiteral("symbolic"), QStringLiteral("32")}
        : QStringList{QStringLiteral("22"), QStringLiteral("16"), QStringLiteral("symbolic"), QStringLiteral("32")};
    // The first match ends the search, so the nesting sets the priorities: theme root, then size,
    // then context. An icon found at a less suitable size in the first root therefore beats a
    // better size in the second.
    for (const QString& root : SymbolIcon::iconThemeRoots()) {
        for (const QString& size : sizes) {
            for (const QString& context : contexts) {
                // Paths look like "<root>/actions/16/view-refresh.svg", with the context before
                // the size.
                const QString base = root + QLatin1Char('/') + context + QLatin1Char('/') + size + QLatin1Char('/') + iconName;
                // The plain name is preferred to the "-symbolic" variant in the same folder.
                for (const QString& candidate : {base + QStringLiteral(".svg"), base + QStringLiteral("-symbolic.svg")}) {
                    if (QFileInfo::exists(candidate))
                        return candidate;
                }
            }
        }
    }
    // An empty path means "not found", and iconSvg() stores it as such.
    return {};
}

// One mutex guards both maps, and iconSvg() holds it during the disk search and the read as well,
// so concurrent requests wait instead of repeating the work.
struct FileCache {
    QMutex mutex;
    QHash<QString, QString> paths;       // "<name>@<bucket>" -> file ("" when missing)
    QHash<QString, QByteArray> contents; // file -> SVG bytes
};

FileCache& fileCache()
{
    // A local static, created at first use and kept until the process ends.
    static FileCache cache;
    return cache;
}

// Returns the SVG bytes for an icon, or an empty array when no file was found or it could not be
// read.
QByteArray iconSvg(const QString& iconName, int pixelSize)
{
    // Two buckets are enough because findIconFile() has just two size orders. Requests for 12 and
    // 18 pixels share bucket 16; 19 and above share 22. The limit of 18 has to match the one used
    // there.
    const int bucket = pixelSize <= 18 ? 16 : 22;
    const QString key = iconName + QLatin1Char('@') + QString::number(bucket);
    FileCache& cache = fileCache();
    QMutexLocker lock(&cache.mutex);
    auto it = cache.paths.find(key);
    // A miss is stored too, so an absent icon does not cost a full folder search at each request.
    // It also means that a file added while the program runs is not noticed.
    if (it == cache.paths.end())
        it = cache.paths.insert(key, findIconFile(iconName, bucket));
    if (it->isEmpty())
        return {};
    // Keyed by file rather than by icon and bucket, so both buckets share one copy of the bytes
    // when they end at the same path.
    auto content = cache.contents.find(*it);
    if (content == cache.contents.end()) {
        QFile file(*it);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // A file that does not open is remembered as empty bytes and not tried again.
        content = cache.contents.insert(*it, bytes);
    }
    return *content;
}

// --- Painted glyphs (24-unit grid) ------------------------------------------

constexpr qreal kStroke = 1.8;

// White because these drawings serve as masks: only their alpha survives tinting. The round caps
// matter for very short strokes, which they turn into dots.
QPen strokePen(qreal width = kStroke)
{
    QPen pen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

// The painter keeps the pen and brush set here. Later steps of a glyph depend on that: after an
// unfilled shape the brush is off, so open detail lines drawn next are not filled.
void strokeOrFill(QPainter& p, const QPainterPath& path, bool filled)
{
    if (filled) {
        // The thin pen rounds the corners of a filled shape and widens it by half a unit on each
        // side.
        p.setPen(strokePen(1.0));
        p.setBrush(Qt::white);
    } else {
        p.setPen(strokePen());
        p.setBrush(Qt::NoBrush);
    }
    p.drawPath(path);
}

// Cuts `path` out of what is drawn (the knocked-out details of filled forms).
void knockOut(QPainter& p, const QPainterPath& path, qreal width = kStroke)
{
    p.save();
    // DestinationOut removes existing pixels in proportion to the alpha of what is drawn. With the
    // brush off, just the line along the path is erased, not the area it encloses.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.setPen(strokePen(width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // Restoring brings back normal composition along with the caller's pen and brush.
    p.restore();
}

// Each side is a curve whose control point is the centre, which pulls it inwards and leaves four
// sharp tips at distance r.
QPainterPath fourPointStar(QPointF c, qreal r)
{
    QPainterPath s;
    s.moveTo(c.x(), c.y() - r);
    s.quadTo(c, QPointF(c.x() + r, c.y()));
    s.quadTo(c, QPointF(c.x(), c.y() + r));
    s.quadTo(c, QPointF(c.x() - r, c.y()));
    s.quadTo(c, QPointF(c.x(), c.y() - r));
    return s;
}

// Paints one glyph in 24-unit coordinates; the caller scales the painter. Branches that set no
// brush expect it to be off at the start. An unknown glyph returns false with nothing drawn, and
// paintRecipe() does not look at the result, so a new "@" source in the table needs a branch here.
bool paintGlyph(QPainter& p, const QString& glyph, bool filled)
{
    p.setRenderHint(QPainter::Antialiasing);
    if (glyph == QLatin1String("circle")) {
        QPainterPath path;
        path.addEllipse(QRectF(3, 3, 18, 18));
        strokeOrFill(p, path, filled);
    } else if (glyph == QLatin1String("circle.dotted")) {
        QPen pen = strokePen();
        // Dash lengths count in pen widths: a dash of 0.1 is 0.18 units long, so its round caps
        // show as a dot, and the gap of 2.6 is 4.68 units.
        pen.setDashPattern({0.1, 2.6});
        p.setPen(pen);
        p.drawEllipse(QRectF(3, 3, 18, 18));
    } else if (glyph == QLatin1String("circle.dot")) {
        p.setPen(strokePen());
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(7, 7, 10, 10));
    } else if (glyph == QLatin1String("dot")) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(5, 5, 14, 14));
    } else if (glyph == QLatin1String("square")) {
        QPainterPath path;
        path.addRoundedRect(QRectF(3.5, 3.5, 17, 17), 4, 4);
        strokeOrFill(p, path, filled);
    } else if (glyph == QLatin1String("xmark")) {
        // Glyphs made of lines alone have no area to fill, so "xmark" and "xmark.fill" look alike.
        p.setPen(strokePen(2.0));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    } else if (glyph == QLatin1String("plus")) {
        p.setPen(strokePen(2.0));
        p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
        p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
    } else if (glyph == QLatin1String("minus")) {
        p.setPen(strokePen(2.0));
        p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
    } else if (glyph == QLatin1String("checkmark")) {
        QPainterPath path;
        path.moveTo(4.5, 12.5);
        path.lineTo(9.5, 17.5);
        path.lineTo(19.5, 6.5);
        p.setPen(strokePen(2.2));
        p.drawPath(path);
    } else if (glyph == QLatin1String("ellipsis")) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (qreal x : {5.0, 12.0, 19.0})
            p.drawEllipse(QPointF(x, 12), 1.9, 1.9);
    } else if (glyph == QLatin1String("arrow")) {
        p.setPen(strokePen(2.0));
        p.drawLine(QPointF(4, 12), QPointF(19.5, 12));
        QPainterPath head;
        head.moveTo(13, 5.5);
        head.lineTo(19.5, 12);
        head.lineTo(13, 18.5);
        p.drawPath(head);
    } else if (glyph == QLatin1String("arrow.turn")) {
        QPainterPath path;
        path.moveTo(6, 3.5);
        path.lineTo(6, 11);
        path.quadTo(6, 15, 10, 15);
        path.lineTo(19.5, 15);
        // The head is a second subpath meeting the shaft at its tip, so shaft and head can share
        // one stroke.
        path.moveTo(14.5, 10);
        path.lineTo(19.5, 15);
        path.lineTo(14.5, 20);
        p.setPen(strokePen(2.0));
        p.drawPath(path);
    } else if (glyph == QLatin1String("triangle.exclamation")) {
        QPainterPath tri;
        tri.moveTo(12, 3);
        tri.lineTo(21.5, 20);
        tri.lineTo(2.5, 20);
        tri.closeSubpath();
        QPainterPath mark;
        mark.moveTo(12, 9);
        mark.lineTo(12, 13.5);
        // A stroke of 0.1 units with round caps: at pen width 2 it shows as the dot of the
        // exclamation mark.
        mark.moveTo(12, 16.8);
        mark.lineTo(12, 16.9);
        strokeOrFill(p, tri, filled);
        // The mark has to contrast with the triangle: erased from a filled one, drawn inside an
        // outlined one. Other glyphs with inner details follow the same pattern.
        if (filled) {
            knockOut(p, mark, 2.0);
        } else {
            p.setPen(strokePen(2.0));
            p.drawPath(mark);
        }
    } else if (glyph == QLatin1String("octagon.xmark")) {
        QPainterPath oct;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees puts flat sides, not corners, at the top, bottom, left and
            // right.
            const qreal a = (22.5 + 45.0 * i) * std::numbers::pi / 180.0;
            const QPointF pt(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
            i == 0 ? oct.moveTo(pt) : oct.lineTo(pt);
        }
        oct.closeSubpath();
        QPainterPath x;
        x.moveTo(8.5, 8.5);
        x.lineTo(15.5, 15.5);
        x.moveTo(15.5, 8.5);
        x.lineTo(8.5, 15.5);
        strokeOrFill(p, oct, filled);
        if (filled) {
            knockOut(p, x);
        } else {
            p.setPen(strokePen());
            p.drawPath(x);
        }
    } else if (glyph == QLatin1String("bolt")) {
        QPainterPath path;
        // The shape maps onto itself when turned half way round (12, 12): (13.5, 2.5) pairs with
        // (10.5, 21.5). That keeps it centred when the table rotates it by 90 degrees.
        path.moveTo(13.5, 2.5);
        path.lineTo(5, 13.5);
        path.lineTo(11.5, 13.5);
        path.lineTo(10.5, 21.5);
        path.lineTo(19, 10.5);
        path.lineTo(12.5, 10.5);
        path.closeSubpath();
        strokeOrFill(p, path, filled);
    } else if (glyph == QLatin1String("flame")) {
        QPainterPath path;
        path.moveTo(12, 2.5);
        path.cubicTo(13, 7, 19, 9.5, 19, 15);
        path.cubicTo(19, 19, 16, 21.5, 12, 21.5);
        path.cubicTo(8, 21.5, 5, 19, 5, 15);
        path.cubicTo(5, 11.5, 7.5, 10, 8.5, 7.5);
        path.cubicTo(9.5, 9.5, 10, 10.5, 10.5, 11);
        path.cubicTo(11.5, 8.5, 12.5, 6, 12, 2.5);
        path.closeSubpath();
        QPainterPath inner;
        inner.moveTo(12, 13);
        inner.cubicTo(14.5, 15, 15, 16.5, 15, 17.5);
        inner.cubicTo(15, 19.2, 13.7, 20.2, 12, 20.2);
        inner.cubicTo(10.3, 20.2, 9, 19.2, 9, 17.5);
        inner.cubicTo(9, 16, 10.5, 14.5, 12, 13);
        strokeOrFill(p, path, filled);
        if (filled)
            knockOut(p, inner, 1.4);
        else {
            p.setPen(strokePen(1.4));
            p.drawPath(inner);
        }
    } else if (glyph == QLatin1String("tshirt")) {
        QPainterPath path;
        // Mirrored about x = 12: each x on the right is 24 minus its partner on the left, such as
        // 8.5 and 15.5, so points need to move in pairs.
        path.moveTo(8.5, 3);
        path.lineTo(3.5, 5.5);
        path.lineTo(1.8, 10);
        path.lineTo(5.5, 11.3);
        path.lineTo(6.5, 9.5);
        path.lineTo(6.5, 21);
        path.lineTo(17.5, 21);
        path.lineTo(17.5, 9.5);
        path.lineTo(18.5, 11.3);
        path.lineTo(22.2, 10);
        path.lineTo(20.5, 5.5);
        path.lineTo(15.5, 3);
        path.quadTo(12, 7, 8.5, 3);
        path.closeSubpath();
        strokeOrFill(p, path, filled);
    } else if (glyph == QLatin1String("theatermasks")) {
        // Two masks: a smiling one behind, a sad one in front.
        auto mask = [](QRectF r) {
            QPainterPath m;
            m.moveTo(r.left(), r.top() + 1);
            m.quadTo(r.center().x(), r.top() - 1.5, r.right(), r.top() + 1);
            m.cubicTo(r.right(), r.bottom() - 3, r.center().x() + 3, r.bottom(), r.center().x(), r.bottom());
            m.cubicTo(r.center().x() - 3, r.bottom(), r.left(), r.bottom() - 3, r.left(), r.top() + 1);
            m.closeSubpath();
            return m;
        };
        // The two boxes overlap from x 10 to 14 and from y 8 to 16, so the front mask has to hide
        // part of the back one.
        const QPainterPath back = mask(QRectF(2, 3, 12, 13));
        const QPainterPath front = mask(QRectF(10, 8, 12, 13));
        QPainterPath backFeatures;
        backFeatures.addEllipse(QPointF(5.5, 7.5), 0.9, 0.9);
        backFeatures.addEllipse(QPointF(10.5, 7.5), 0.9, 0.9);
        QPainterPath smile;
        smile.moveTo(5.5, 11);
        smile.quadTo(8, 13.5, 10.5, 11);
        QPainterPath frontFeatures;
        frontFeatures.addEllipse(QPointF(13.5, 12.5), 0.9, 0.9);
        frontFeatures.addEllipse(QPointF(18.5, 12.5), 0.9, 0.9);
        QPainterPath frown;
        frown.moveTo(13.5, 18);
        frown.quadTo(16, 15.5, 18.5, 18);
        if (filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(back);
            // Erasing along the front's outline with a pen of 3 clears a gap 1.5 units wide
            // outside it, which separates the two solid masks. The front is painted afterwards and
            // covers the inner half of that line.
            knockOut(p, front, 3.0);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(front);
            p.save();
            // Set by hand because the eyes are erased as whole discs, while knockOut() erases
            // lines only.
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.setBrush(Qt::white);
            p.drawPath(backFeatures);
            p.drawPath(frontFeatures);
            p.restore();
            knockOut(p, smile, 1.4);
            knockOut(p, frown, 1.4);
        } else {
            p.setPen(strokePen(1.5));
            // Subtracting the front keeps the back's outline from showing through it.
            p.drawPath(back.subtracted(front));
            p.drawPath(front);
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawPath(backFeatures.subtracted(front));
            p.drawPath(frontFeatures);
            // Without this the open curves of smile and frown would be filled, since the brush is
            // still white from the eyes.
            p.setBrush(Qt::NoBrush);
            p.setPen(strokePen(1.4));
            p.drawPath(smile);
            p.drawPath(frown);
        }
    } else if (glyph == QLatin1String("sparkles")) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(fourPointStar(QPointF(10, 14), 8));
        p.drawPath(fourPointStar(QPointF(18.5, 5.5), 3.8));
        p.drawPath(fourPointStar(QPointF(19.5, 16.5), 2.4));
    } else if (glyph == QLatin1String("cpu")) {
        QPainterPath chip;
        chip.addRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
        strokeOrFill(p, chip, filled);
        QPainterPath core;
        core.addRoundedRect(QRectF(9.5, 9.5, 5, 5), 1, 1);
        if (filled)
            knockOut(p, core, 1.4);
        else {
            p.setPen(strokePen(1.4));
            p.drawPath(core);
        }
        // The pins lie outside the chip, whose edge is at 6, so they are drawn the same way for
        // both forms.
        p.setPen(strokePen(1.5));
        for (qreal t : {9.0, 12.0, 15.0}) {
            p.drawLine(QPointF(t, 2.5), QPointF(t, 5));
            p.drawLine(QPointF(t, 19), QPointF(t, 21.5));
            p.drawLine(QPointF(2.5, t), QPointF(5, t));
            p.drawLine(QPointF(19, t), QPointF(21.5, t));
        }
    } else if (glyph == QLatin1String("lightbulb")) {
        QPainterPath bulb;
        bulb.moveTo(9, 16);
        bulb.cubicTo(9, 13.5, 5.5, 12, 5.5, 8.5);
        bulb.cubicTo(5.5, 4.9, 8.4, 2.5, 12, 2.5);
        bulb.cubicTo(15.6, 2.5, 18.5, 4.9, 18.5, 8.5);
        bulb.cubicTo(18.5, 12, 15, 13.5, 15, 16);
        bulb.closeSubpath();
        strokeOrFill(p, bulb, filled);
        // The two lines of the base sit below the bulb and are common to the filled and outlined
        // forms.
        p.setPen(strokePen(1.8));
        p.drawLine(QPointF(9.3, 18.5), QPointF(14.7, 18.5));
        p.drawLine(QPointF(10.3, 21.2), QPointF(13.7, 21.2));
    } else if (glyph == QLatin1String("gear")) {
        QPainterPath gear;
        constexpr int teeth = 8;
        // Four points for each of eight teeth, 11.25 degrees apart: two at radius 10, then two at
        // 7.6. The shift of 6 degrees puts the first tooth's outer points at -6 and 5.25, nearly
        // centred on the right.
        for (int i = 0; i < teeth * 4; ++i) {
            const qreal a = (i * 360.0 / (teeth * 4) - 6) * std::numbers::pi / 180.0;
            const qreal r = (i % 4 == 0 || i % 4 == 1) ? 10.0 : 7.6;
            const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
            i == 0 ? gear.moveTo(pt) : gear.lineTo(pt);
        }
        gear.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 12), 3.2, 3.2);
        if (filled) {
            p.setPen(strokePen(1.0));
            p.setBrush(Qt::white);
            p.drawPath(gear);
            p.save();
            // The brush is still white here, so the whole hole is erased; knockOut() would cut
            // just a ring.
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.setPen(Qt::NoPen);
            p.drawPath(hole);
            p.restore();
        } else {
            p.setPen(strokePen(1.5));
            p.drawPath(gear);
            p.drawPath(hole);
        }
    } else if (glyph == QLatin1String("doc") || glyph == QLatin1String("doc.text")) {
        QPainterPath page;
        page.moveTo(6, 2.5);
        page.lineTo(13.5, 2.5);
        page.lineTo(19, 8);
        page.lineTo(19, 21.5);
        page.lineTo(6, 21.5);
        page.closeSubpath();
        QPainterPath fold;
        fold.moveTo(13.5, 2.5);
        fold.lineTo(13.5, 8);
        fold.lineTo(19, 8);
        QPainterPath lines;
        // For plain "doc" the path stays empty, and drawing or erasing it has no effect.
        if (glyph == QLatin1String("doc.text")) {
            for (qreal y : {12.0, 15.0, 18.0}) {
                lines.moveTo(9, y);
                lines.lineTo(16, y);
            }
        }
        strokeOrFill(p, page, filled);
        if (filled) {
            knockOut(p, fold, 1.4);
            knockOut(p, lines, 1.4);
        } else {
            p.setPen(strokePen(1.5));
            p.drawPath(fold);
            p.drawPath(lines);
        }
    } else if (glyph == QLatin1String("hourglass")) {
        QPainterPath glass;
        glass.moveTo(6, 3);
        glass.lineTo(18, 3);
        glass.cubicTo(18, 8, 13, 10, 13, 12);
        glass.cubicTo(13, 14, 18, 16, 18, 21);
        glass.lineTo(6, 21);
        glass.cubicTo(6, 16, 11, 14, 11, 12);
        glass.cubicTo(11, 10, 6, 8, 6, 3);
        glass.closeSubpath();
        strokeOrFill(p, glass, filled);
    } else if (glyph == QLatin1String("pip")) {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(2.5, 4.5, 19, 15), 2.5, 2.5);
        strokeOrFill(p, frame, filled);
        QPainterPath inset;
        inset.addRoundedRect(QRectF(12, 11.5, 7, 5), 1, 1);
        // On a filled frame just the small window's outline is erased, so it still reads as a
        // separate solid panel.
        if (filled) {
            knockOut(p, inset, 1.5);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(inset);
        }
    } else if (glyph == QLatin1String("play.rectangle")) {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(2.5, 4.5, 19, 15), 3, 3);
        QPainterPath tri;
        tri.moveTo(10, 8.5);
        tri.lineTo(15.5, 12);
        tri.lineTo(10, 15.5);
        tri.closeSubpath();
        strokeOrFill(p, frame, filled);
        if (filled) {
            // The triangle is erased as an area, so the solid form shows a see-through play sign.
            p.save();
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(tri);
            p.restore();
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(tri);
        }
    } else if (glyph == QLatin1String("viewfinder")) {
        QPainterPath corners;
        // The edges at 3.5 and 20.5 add up to 24, which centres the frame; each corner has two
        // arms 5 units long.
        const qreal a = 3.5, b = 20.5, l = 5;
        corners.moveTo(a, a + l); corners.lineTo(a, a); corners.lineTo(a + l, a);
        corners.moveTo(b - l, a); corners.lineTo(b, a); corners.lineTo(b, a + l);
        corners.moveTo(b, b - l); corners.lineTo(b, b); corners.lineTo(b - l, b);
        corners.moveTo(a + l, b); corners.lineTo(a, b); corners.lineTo(a, b - l);
        p.setPen(strokePen());
        p.drawPath(corners);
    } else if (glyph == QLatin1String("unknown")) {
        QPen pen = strokePen(1.4);
        pen.setDashPattern({2.0, 2.0});
        p.setPen(pen);
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3.5, 3.5);
        // The font size is in grid units as well, because the caller has scaled the painter.
        QFont f = Typography::systemFont(13, Typography::Weight::Bold);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("?"));
    } else {
        return false;
    }
    return true;
}

void paintText(QPainter& p, const QString& text, const QRectF& box)
{
    // Longer text gets a smaller font so that it fits the width: in a box 24 high, "?" uses 19.68
    // and "Aa" uses 14.88.
    QFont f = Typography::systemFont(box.height() * (text.size() > 1 ? 0.62 : 0.82), Typography::Weight::Semibold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
}

// Draws the white glyph of `recipe` into `box` of `p`.
void paintRecipe(QPainter& p, const Recipe& recipe, const QRectF& box, bool filled, int pixelSize)
{
    p.save();
    // Moving the origin to the box centre and back makes the glyph turn in place.
    if (recipe.rotation != 0) {
        p.translate(box.center());
        p.rotate(recipe.rotation);
        p.translate(-box.center());
    }
    switch (recipe.kind) {
    case Kind::Breeze: {
        // pixelSize selects which drawing of the icon is loaded; the size on screen comes from the
        // box.
        const QByteArray svg = iconSvg(recipe.source, pixelSize);
        QSvgRenderer renderer(svg);
        // When there is no usable SVG nothing is drawn, so the icon stays blank; the placeholder
        // is for names that do not resolve.
        if (renderer.isValid()) {
            QSizeF natural = renderer.defaultSize();
            // An SVG without a size of its own is treated as a 22 by 22 square.
            if (natural.isEmpty())
                natural = QSizeF(22, 22);
            // Scaled to fit with its proportions kept, then centred: a 22 by 11 drawing in a box
            // of 44 becomes 44 by 22.
            const QSizeF fitted = natural.scaled(box.size(), Qt::KeepAspectRatio);
            renderer.render(&p, QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted));
        }
        break;
    }
    case Kind::Glyph:
        // Maps the 24-unit grid onto the box: at 48 pixels the scale is 2 and a 1.8 stroke becomes
        // 3.6 pixels wide.
        p.translate(box.topLeft());
        p.scale(box.width() / 24.0, box.height() / 24.0);
        paintGlyph(p, recipe.source, filled);
        break;
    case Kind::Text:
        paintText(p, recipe.source, box);
        break;
    }
    // The rotation ends here, so the badge stays at the top right even for a turned glyph.
    p.restore();
    if (recipe.badge) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = box.width() * 0.17;
        // The dot touches the top and right edges of the box: width 24 gives a radius of 4.08
        // centred at (19.92, 4.08).
        const QPointF c(box.right() - r, box.top() + r);
        // A circle 1.45 times as large is erased first, so a clear ring separates the dot from the
        // icon beneath it.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(c, r * 1.45, r * 1.45);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawEllipse(c, r, r);
        p.restore();
    }
}

// White mask of the whole symbol (decoration and glyph) at `size` pixels.
QImage renderMask(const std::optional<Resolved>& resolved, int size)
{
    // The image starts transparent because tinting later uses its alpha alone; an opaque
    // background would come out as a solid square.
    QImage mask(size, size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF full(0, 0, size, size);
    // An unresolved name gets the dashed box with a question mark at the same size, so layouts do
    // not shift.
    if (!resolved) {
        p.scale(size / 24.0, size / 24.0);
        paintGlyph(p, QStringLiteral("unknown"), false);
        return mask;
    }
    const Decoration deco = resolved->decoration;
    if (deco == Decoration::None) {
        // Breeze icons carry their own padding; painted glyphs are drawn on
        // the same 24-unit grid with a small margin.
        paintRecipe(p, resolved->recipe, full, resolved->filled, size);
        return mask;
    }
    const qreal stroke = std::max(1.0, size / 14.0);
    // Half the stroke plus half a pixel keeps the line and its smoothed edge inside the image:
    // size 28 gives a stroke of 2 and a shape from 1.5 to 26.5.
    const QRectF shape = full.adjusted(stroke / 2 + 0.5, stroke / 2 + 0.5, -stroke / 2 - 0.5, -stroke / 2 - 0.5);
    const bool solid = deco == Decoration::CircleFill || deco == Decoration::SquareFill;
    const bool round = deco == Decoration::Circle || deco == Decoration::CircleFill;
    QPainterPath outline;
    if (round)
        outline.addEllipse(shape);
    else
        outline.addRoundedRect(shape, shape.width() * 0.22, shape.width() * 0.22);
    if (solid) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
    } else {
        p.setPen(QPen(Qt::white, stroke));
        p.setBrush(Qt::NoBrush);
    }
    p.drawPath(outline);

    // The glyph gets less room in a circle than in a square: at size 28 it is 17.36 or 18.48
    // pixels wide.
    const qreal inner = size * (round ? 0.62 : 0.66);
    const QRectF glyphBox(full.center() - QPointF(inner / 2, inner / 2), QSizeF(inner, inner));
    // Drawn on a layer of its own, because details that erase pixels would otherwise cut into the
    // disc or ring as well, and because the finished glyph has to be cut out in one go.
    QImage glyph(size, size, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter g(&glyph);
        g.setRenderHint(QPainter::Antialiasing);
        g.setRenderHint(QPainter::SmoothPixmapTransform);
        Recipe recipe = resolved->recipe;
        // The dot is left out inside a decoration: "bell.badge.circle" shows a plain bell in a
        // ring.
        recipe.badge = false;
        // Inside a ring the glyph reads better slightly heavier: use its fill.
        paintRecipe(g, recipe, glyphBox, resolved->filled || solid, qRound(inner));
    }
    // On a solid shape the glyph becomes a hole, and the details erased from the glyph stay solid;
    // on an outline it is simply drawn on top.
    p.setCompositionMode(solid ? QPainter::CompositionMode_DestinationOut : QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, glyph);
    return mask;
}

// Finished, tinted images. The mutex covers the hash, while rendering happens outside it in
// SymbolIcon::image().
struct ImageCache {
    QMutex mutex;
    QHash<QString, QImage> images;
};

ImageCache& imageCache()
{
    static ImageCache cache;
    return cache;
}

// Reports each unknown name once per process. The set is separate from the image cache, so
// clearing that cache does not bring the message back.
void warnUnknown(const QString& name)
{
    static QMutex mutex;
    static QSet<QString> warned;
    QMutexLocker lock(&mutex);
    if (warned.contains(name))
        return;
    warned.insert(name);
    qWarning("SymbolIcon: no icon for symbol name \"%s\"; drawing a placeholder", qPrintable(name));
}

// Keeps a name and a tint and renders when asked, so the icon is drawn afresh for each size and
// pixel ratio instead of being stretched. The on/off state is ignored, and modes other than
// Disabled look normal.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor tint) : m_name(std::move(name)), m_tint(std::move(tint)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Symbols are square, so the shorter side counts and the rest is split evenly: in a
        // rectangle 40 by 16 the symbol is 16 wide and starts 12 from the left.
        const int side = std::min(rect.width(), rect.height());
        const QImage img = SymbolIcon::image(m_name, side, colorFor(mode), dpr);
        painter->drawImage(QRectF(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side), img);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // This call carries no pixel ratio, so the image is rendered at 1.
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = std::min(size.width(), size.height());
        QPixmap pm = QPixmap::fromImage(SymbolIcon::image(m_name, side, colorFor(mode), scale));
        return pm;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_tint); }
    QString key() const override { return QStringLiteral("corvallet.symbol"); }
    QString iconName() override { return m_name; }

private:
    QColor colorFor(QIcon::Mode mode) const
    {
        QColor c = m_tint;
        // Dims the tint to 35 % of its own alpha. The changed tint is part of the image key, so
        // normal and disabled forms are cached side by side.
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.35f);
        return c;
    }

    QString m_name;
    QColor m_tint;
};

}  // namespace

QStringList SymbolIcon::iconThemeRoots()
{
    // Order matters: findIconFile() goes through all of the first root before it looks at the
    // second.
    return {QStringLiteral("/usr/share/icons/breeze-dark"), QStringLiteral("/usr/share/icons/breeze")};
}

int SymbolIcon::boxSizeForPointSize(qreal pointSize)
{
    // Size 13 gives 15.6 and so a box of 16; small sizes stop at 8.
    return std::max(8, static_cast<int>(std::lround(pointSize * 1.2)));
}

// Looks in the cache, and on a miss resolves, renders and tints before storing. The lock is not
// held while drawing, so two threads may render the same image at once; the later insert then
// replaces an equal one.
QImage SymbolIcon::image(const QString& name, int pixelSize, const QColor& tint, qreal devicePixelRatio)
{
    // Sizes below 1 and ratios of 0 or less are replaced, so there is always at least one pixel to
    // paint on. Size 16 at ratio 1.5 renders 24 device pixels.
    pixelSize = std::max(1, pixelSize);
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int device = std::max(1, static_cast<int>(std::lround(pixelSize * dpr)));
    // The ratio is needed next to the device size: 16 at ratio 2 and 32 at ratio 1 have the same
    // 32 pixels but must report different logical sizes.
    const QString key = name + QLatin1Char('|') + QString::number(device) + QLatin1Char('|')
        + QString::number(tint.rgba(), 16) + QLatin1Char('|') + QString::number(dpr);
    {
        ImageCache& cache = imageCache();
        QMutexLocker lock(&cache.mutex);
        if (auto it = cache.images.constFind(key); it != cache.images.constEnd())
            return *it;
    }
    const std::optional<Resolved> resolved = resolve(name);
    if (!resolved)
        warnUnknown(name);
    QImage img = renderMask(resolved, device);
    {
        QPainter p(&img);
        // SourceIn gives each pixel the tint's colour with the mask's alpha times the tint's own:
        // a half-covered edge under a half-transparent tint ends up about a quarter opaque.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(img.rect(), tint);
    }
    // Set after tinting, because img.rect() is in device pixels and a ratio would have scaled the
    // fill.
    img.setDevicePixelRatio(dpr);
    ImageCache& cache = imageCache();
    QMutexLocker lock(&cache.mutex);
    // Emptied as a whole once it is past the limit, so at most 1025 images are held. Copies
    // already handed out keep their data.
    if (cache.images.size() > 1024)
        cache.images.clear();
    cache.images.insert(key, img);
    return img;
}

QPixmap SymbolIcon::pixmap(const QString& name, int pixelSize, const QColor& tint, qreal devicePixelRatio)
{
    return QPixmap::fromImage(image(name, pixelSize, tint, devicePixelRatio));
}

QIcon SymbolIcon::icon(const QString& name, const QColor& tint)
{
    // The result is used for the warning alone, so that an unknown name is reported when the icon
    // is made and not at its first paint.
    if (!resolve(name))
        warnUnknown(name);
    // The QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name, tint));
}

void SymbolIcon::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The horizontal scale of the painter. Enlarging raises the resolution so that the symbol
    // stays sharp; below 1 it is ignored and the image is reduced while drawing. Side 16 at device
    // ratio 2 and scale 1.5 renders 48 pixels.
    const qreal scale = painter.transform().m11();
    const int side = static_cast<int>(std::lround(std::min(rect.width(), rect.height())));
    const QImage img = image(name, side, tint, dpr * std::max(scale, 1.0));
    // Centres the square in the rectangle, with the side rounded to whole units.
    const QRectF target(rect.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
    painter.drawImage(target, img);
}

bool SymbolIcon::isMapped(const QString& name)
{
    // Says that a name leads to a recipe, not that an icon file exists for it; missingIconFiles()
    // checks the files.
    return resolve(name).has_value();
}

QStringList SymbolIcon::unmappedNames(const QStringList& names)
{
    QStringList out;
    // Keeps the order of the input, and a name that occurs twice is reported twice.
    for (const QString& n : names) {
        if (!isMapped(n))
            out.append(n);
    }
    return out;
}

QStringList SymbolIcon::missingIconFiles()
{
    QStringList missing;
    for (auto it = table().constBegin(); it != table().constEnd(); ++it) {
        // Checking at 16 covers both buckets, since the two size orders visit the same four
        // folders. Several names can share a source, such as "package", so repeats are dropped.
        if (it->kind == Kind::Breeze && findIconFile(it->source, 16).isEmpty() && !missing.contains(it->source))
            missing.append(it->source);
    }
    // Sorted because a hash has no fixed order, which would make the list vary between runs.
    missing.sort();
    return missing;
}

QStringList SymbolIcon::mappedBaseNames()
{
    // Table names only: single characters and names formed with a suffix resolve as well but are
    // not listed.
    QStringList names = table().keys();
    names.sort();
    return names;
}

}  // namespace corvallet
