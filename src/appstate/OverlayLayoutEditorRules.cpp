/*
 * Turns values into values for the layout editor and keeps no state of its own, so the functions
 * need no order of calls. The palette part filters a fixed list of kinds by category and sorts
 * those already placed to the end. The selection part picks a widget id that the active preset
 * holds. Frames are fractions of the picture: moves and resizes divide canvas distances by the
 * canvas size, while alignmentGuides() multiplies back to canvas units. The remainder bounds or
 * completes single settings and builds names and paths for picture files.
 */
#include "appstate/OverlayLayoutEditorRules.h"

#include "overlays/OverlayLayerOrder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

using Kind = OverlayWidgetKind;

// Needed ahead of std::clamp and the min/max chains: NaN compares false with everything, so
// std::clamp would hand it back unchanged. Infinities take the fallback too, not the nearest
// limit.
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Halves away from zero, as the guide labels round.
QString roundedPoints(double value)
{
    return QString::number(static_cast<long long>(std::round(value)));
}

}  // namespace

// widgetCategoryFromName() searches this list, so a category left out here cannot be found by its
// name.
QList<WidgetCategory> allWidgetCategories()
{
    return {WidgetCategory::all, WidgetCategory::show, WidgetCategory::cues, WidgetCategory::time,
            WidgetCategory::custom};
}

QString widgetCategoryName(WidgetCategory category)
{
    switch (category) {
    case WidgetCategory::all: return QStringLiteral("All");
    case WidgetCategory::show: return QStringLiteral("Show");
    case WidgetCategory::cues: return QStringLiteral("Cues");
    case WidgetCategory::time: return QStringLiteral("Time");
    case WidgetCategory::custom: return QStringLiteral("Custom");
    }
    return {};
}

// The match is exact, including case: "Cues" is found, while "cues" gives nullopt.
std::optional<WidgetCategory> widgetCategoryFromName(const QString& name)
{
    for (WidgetCategory category : allWidgetCategories()) {
        if (widgetCategoryName(category) == name)
            return category;
    }
    return std::nullopt;
}

// Every kind in paletteCollectionOrder() belongs to exactly one category besides `all`. A new kind
// needs an entry in both places: missing here it shows under "All" alone, missing there it does
// not reach the palette.
bool widgetCategoryHolds(WidgetCategory category, OverlayWidgetKind kind)
{
    switch (category) {
    case WidgetCategory::all: return true;
    case WidgetCategory::show: return kind == Kind::showName || kind == Kind::showType || kind == Kind::showNumber;
    case WidgetCategory::cues:
        return kind == Kind::cueNumber || kind == Kind::cueLabel || kind == Kind::cueLine
            || kind == Kind::secondaryCueLine || kind == Kind::cueElapsed || kind == Kind::prevCueDuration
            || kind == Kind::cueProgress || kind == Kind::qlabRunningCues || kind == Kind::theatremixCue
            || kind == Kind::audioScene;
    case WidgetCategory::time:
        return kind == Kind::ltc || kind == Kind::timecodeSource || kind == Kind::recordingStatus
            || kind == Kind::wallClock || kind == Kind::showState;
    case WidgetCategory::custom:
        return kind == Kind::customText || kind == Kind::pngImage || kind == Kind::numberLine
            || kind == Kind::videoSource || kind == Kind::positionData;
    }
    return false;
}

// paletteKinds() starts from this order and sorts it stably, so the order here decides only
// between kinds whose display names compare equal.
QList<OverlayWidgetKind> paletteCollectionOrder()
{
    return {Kind::showName,        Kind::showType,        Kind::showNumber,   Kind::ltc,
            Kind::timecodeSource,  Kind::recordingStatus, Kind::cueNumber,    Kind::cueLabel,
            Kind::cueLine,         Kind::secondaryCueLine, Kind::audioScene,  Kind::cueElapsed,
            Kind::prevCueDuration, Kind::cueProgress,     Kind::customText,   Kind::pngImage,
            Kind::wallClock,       Kind::numberLine,      Kind::qlabRunningCues, Kind::showState,
            Kind::theatremixCue,   Kind::videoSource,     Kind::positionData};
}

QList<OverlayWidgetKind> placedKinds(const OverlayLayoutPreset& preset)
{
    QList<OverlayWidgetKind> placed;
    for (const OverlayWidgetConfig& widget : preset.widgets) {
        // A preset may hold several secondary cue lines, so that kind does not count as placed;
        // otherwise the palette would move it to the end although it can still be added.
        if (widget.kind != Kind::secondaryCueLine && !placed.contains(widget.kind))
            placed.append(widget.kind);
    }
    return placed;
}

namespace {

bool precedes(OverlayWidgetKind a, OverlayWidgetKind b, const QList<OverlayWidgetKind>& placed, const QCollator& collator)
{
    const bool pa = placed.contains(a);
    const bool pb = placed.contains(b);
    // When just one of the two is placed, the other comes first whatever their names: an unplaced
    // "Wall" precedes a placed "Cue". Names decide only within the same group.
    if (pa != pb)
        return !pa;
    return collator.compare(overlayWidgetKindDisplayName(a), overlayWidgetKindDisplayName(b)) < 0;
}

QCollator paletteCollator()
{
    // Names are compared by the default locale's rules, so the palette order can differ between
    // languages.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

}  // namespace

bool paletteKindPrecedes(OverlayWidgetKind a, OverlayWidgetKind b, const QList<OverlayWidgetKind>& placed)
{
    return precedes(a, b, placed, paletteCollator());
}

void sortPaletteKinds(QList<OverlayWidgetKind>& kinds, const QList<OverlayWidgetKind>& placed)
{
    // One collator serves the whole sort. paletteKindPrecedes() builds a new one per call, so it
    // suits single comparisons better than sorting.
    const QCollator collator = paletteCollator();
    std::stable_sort(kinds.begin(), kinds.end(),
                     [&](OverlayWidgetKind a, OverlayWidgetKind b) { return precedes(a, b, placed, collator); });
}

QList<OverlayWidgetKind> paletteKinds(WidgetCategory category, const OverlayLayoutPreset& active)
{
    QList<OverlayWidgetKind> kinds;
    for (OverlayWidgetKind kind : paletteCollectionOrder()) {
        if (widgetCategoryHolds(category, kind))
            kinds.append(kind);
    }
    sortPaletteKinds(kinds, placedKinds(active));
    return kinds;
}

QList<OverlayWidgetConfig> widgetsInDrawOrder(const OverlayLayoutLibrary& library)
{
    const std::optional<OverlayLayoutPreset> preset = library.selectedPreset();
    // There is no fallback to the built-in default here, unlike in activeOf(): without a selected
    // preset the list is empty.
    return preset ? sortedByLayerOrder(preset->widgets) : QList<OverlayWidgetConfig>{};
}

std::optional<QUuid> firstWidgetSelection(const OverlayLayoutPreset& active)
{
    if (active.widgets.isEmpty())
        return std::nullopt;
    // First in the preset's stored order, which need not be the order in which widgets are drawn.
    return active.widgets.first().id;
}

namespace {

bool presetHolds(const OverlayLayoutPreset& preset, const QUuid& id)
{
    return std::any_of(preset.widgets.begin(), preset.widgets.end(),
                       [&](const OverlayWidgetConfig& widget) { return widget.id == id; });
}

OverlayLayoutPreset activeOf(const OverlayLayoutLibrary& library)
{
    // The same fallback as OverlayLayoutEditor::activePreset(), so both agree on which preset is
    // active.
    return library.selectedPreset().value_or(OverlayLayoutPreset::builtInDefault());
}

}  // namespace

// Keeps the selection as long as the active preset holds that widget. After a change of preset or
// a removal it falls to the first widget, or to none if the preset is empty.
std::optional<QUuid> normalizedSelection(const std::optional<QUuid>& selected, const OverlayLayoutPreset& active)
{
    if (selected && presetHolds(active, *selected))
        return selected;
    return firstWidgetSelection(active);
}

std::optional<QUuid> selectionAfterRestore(const OverlayLayoutLibrary& before, const OverlayLayoutLibrary& restored,
                                           const std::optional<QUuid>& selected)
{
    const OverlayLayoutPreset active = activeOf(restored);
    if (active.widgets.isEmpty())
        return std::nullopt;
    // A widget whose id is in no preset of `before` came in with the restore and gets the
    // selection: with A and C before and A, B and C restored, B is selected. Looking through all
    // earlier presets, not just the active one, keeps a mere change of the selected preset from
    // making its widgets look new.
    for (const OverlayWidgetConfig& widget : active.widgets) {
        const bool known = std::any_of(before.presets.begin(), before.presets.end(),
                                       [&](const OverlayLayoutPreset& preset) { return presetHolds(preset, widget.id); });
        if (!known)
            return widget.id;
    }
    return normalizedSelection(selected, active);
}

std::optional<QUuid> lastWidgetOfKind(const OverlayLayoutPreset& preset, OverlayWidgetKind kind)
{
    // addWidget() appends, so searching from the back finds the newest widget of the kind, which
    // matters for secondary cue lines.
    for (auto it = preset.widgets.crbegin(); it != preset.widgets.crend(); ++it) {
        if (it->kind == kind)
            return it->id;
    }
    return std::nullopt;
}

NormalizedRect clampedWidgetFrame(const NormalizedRect& frame)
{
    // The size is settled first because the limits of the position depend on it. A frame at x =
    // 0.9 with a width of 0.3 keeps its width and moves to x = 0.7. A size that is not finite
    // becomes the full picture.
    const double w = std::clamp(finiteOr(frame.width, 1.0), kMinimumWidgetSize, 1.0);
    const double h = std::clamp(finiteOr(frame.height, 1.0), kMinimumWidgetSize, 1.0);
    const double x = std::max(0.0, std::min(finiteOr(frame.x, 0.0), 1.0 - w));
    const double y = std::max(0.0, std::min(finiteOr(frame.y, 0.0), 1.0 - h));
    return {x, y, w, h};
}

NormalizedRect movedWidgetFrame(const NormalizedRect& origin, QPointF translation, QSizeF canvas, bool unbounded)
{
    // A canvas narrower than 1 counts as 1, which avoids a division by zero before it has a size.
    // On a canvas 1920 wide, a move of 96 adds 0.05.
    const double x = origin.x + translation.x() / std::max(canvas.width(), 1.0);
    const double y = origin.y + translation.y() / std::max(canvas.height(), 1.0);
    // This result may lie outside the picture. OverlayLayoutEditor::setWidgetFrame() without
    // `clamp` still limits such a position to -1...2.
    if (unbounded)
        return {x, y, origin.width, origin.height};
    return clampedWidgetFrame({x, y, origin.width, origin.height});
}

NormalizedRect resizedWidgetFrame(int corner, const NormalizedRect& origin, QPointF translation, QSizeF canvas)
{
    const double dx = translation.x() / std::max(canvas.width(), 1.0);
    const double dy = translation.y() / std::max(canvas.height(), 1.0);
    double left = origin.x;
    double right = origin.x + origin.width;
    double top = origin.y;
    double bottom = origin.y + origin.height;
    // Corners count row by row: 0 is top left, 1 top right, 2 bottom left, and other values act as
    // bottom right. The two edges that do not meet at the corner stay where they are.
    const bool movesLeft = corner == 0 || corner == 2;
    const bool movesTop = corner == 0 || corner == 1;
    (movesLeft ? left : right) += dx;
    (movesTop ? top : bottom) += dy;
    const auto unit = [](double v) { return std::clamp(finiteOr(v, 0.0), 0.0, 1.0); };
    left = unit(left);
    right = unit(right);
    top = unit(top);
    bottom = unit(bottom);
    // A corner dragged past the opposite edge stops at the minimum size instead of turning the
    // frame over. With a minimum of 0.02, a left edge dragged to 0.7 while the right one is at 0.5
    // ends at 0.48.
    if (right - left < kMinimumWidgetSize) {
        if (movesLeft)
            left = std::max(right - kMinimumWidgetSize, 0.0);
        else
            right = std::min(left + kMinimumWidgetSize, 1.0);
    }
    if (bottom - top < kMinimumWidgetSize) {
        if (movesTop)
            top = std::max(bottom - kMinimumWidgetSize, 0.0);
        else
            bottom = std::min(top + kMinimumWidgetSize, 1.0);
    }
    // Catches a fixed edge that lies closer to the border than the minimum size. A right edge at
    // 0.01 leaves left at 0 and a width of 0.01, which is widened to 0.02 here; at the other
    // border the frame is shifted back inside.
    const double width = std::min(std::max(right - left, kMinimumWidgetSize), 1.0);
    const double height = std::min(std::max(bottom - top, kMinimumWidgetSize), 1.0);
    return {std::max(std::min(left, 1.0 - width), 0.0), std::max(std::min(top, 1.0 - height), 0.0), width, height};
}

std::optional<NormalizedRect> nudgedWidgetFrame(const NormalizedRect& frame, double dx, double dy, QSizeF canvas)
{
    // Without a canvas size a step cannot be turned into a fraction. Counting the size as 1, as a
    // drag does, would make a nudge of 1 jump a whole picture.
    if (canvas.width() <= 0 || canvas.height() <= 0)
        return std::nullopt;
    const double x = std::max(std::min(frame.x + dx / canvas.width(), 1.0 - frame.width), 0.0);
    const double y = std::max(std::min(frame.y + dy / canvas.height(), 1.0 - frame.height), 0.0);
    return NormalizedRect{x, y, frame.width, frame.height};
}

double frameRowValue(const NormalizedRect& frame, FrameRow row, bool centerOrigin)
{
    switch (row) {
    // With the centre as origin, the value is the distance from the picture's centre to the
    // widget's: x = 0.4 with a width of 0.2 reads 0.
    case FrameRow::x: return centerOrigin ? frame.x + frame.width / 2 - 0.5 : frame.x;
    case FrameRow::y: return centerOrigin ? frame.y + frame.height / 2 - 0.5 : frame.y;
    case FrameRow::width: return frame.width;
    case FrameRow::height: return frame.height;
    }
    return 0;
}

// The inverse of frameRowValue(): 0 with a width of 0.2 gives x = 0 + 0.5 - 0.1 = 0.4. A new width
// or height leaves x and y alone, so the frame grows from its top left corner. No limits are
// applied here.
NormalizedRect frameWithRowValue(const NormalizedRect& frame, FrameRow row, double value, bool centerOrigin)
{
    NormalizedRect next = frame;
    switch (row) {
    case FrameRow::x: next.x = centerOrigin ? value + 0.5 - frame.width / 2 : value; break;
    case FrameRow::y: next.y = centerOrigin ? value + 0.5 - frame.height / 2 : value; break;
    case FrameRow::width: next.width = value; break;
    case FrameRow::height: next.height = value; break;
    }
    return next;
}

EditorColumnWidths editorColumnWidths(double tabWidth)
{
    // A tab 1700 wide gives columns of 272 and 374; narrower or wider tabs soon reach the fixed
    // limits.
    return {std::clamp(tabWidth * 0.16, 250.0, 290.0), std::clamp(tabWidth * 0.22, 330.0, 390.0)};
}

AlignmentGuides alignmentGuides(const OverlayWidgetConfig& selected, const QList<OverlayWidgetConfig>& widgets,
                                QSizeF canvas)
{
    const double W = canvas.width();
    const double H = canvas.height();
    const auto rectOf = [&](const NormalizedRect& f) { return QRectF(f.x * W, f.y * H, f.width * W, f.height * H); };
    const QRectF s = rectOf(selected.frame);
    QList<double> xs;
    QList<double> ys;
    for (const OverlayWidgetConfig& widget : widgets) {
        // The selected widget would align with itself at distance 0, and hidden ones show nothing
        // to align with.
        if (widget.id == selected.id || !widget.isVisible)
            continue;
        const QRectF r = rectOf(widget.frame);
        xs << r.left() << r.center().x() << r.left() + r.width();
        ys << r.top() << r.center().y() << r.top() + r.height();
    }
    // The tolerance grows with the canvas but stays at 4 or more: 1920 by 1080 gives 6.48, while
    // 400 by 300 would give 1.8 and so gets 4.
    const double tolerance = std::max(std::min(W, H) * 0.006, 4.0);
    const auto guide = [&](double v, double centre, const QList<double>& others) {
        AlignmentGuide g;
        g.position = v;
        // The centre is tested first, so a line that meets both the canvas centre and another
        // widget shows the centre tone. A line that meets neither keeps the tone AlignmentGuide
        // starts with.
        if (std::abs(v - centre) <= tolerance)
            g.tone = AlignmentGuide::Tone::centre;
        else if (std::any_of(others.begin(), others.end(), [&](double p) { return std::abs(p - v) <= tolerance; }))
            g.tone = AlignmentGuide::Tone::aligned;
        return g;
    };
    AlignmentGuides guides;
    for (double v : {s.left(), s.center().x(), s.left() + s.width()})
        guides.vertical.append(guide(v, W * 0.5, xs));
    for (double v : {s.top(), s.center().y(), s.top() + s.height()})
        guides.horizontal.append(guide(v, H * 0.5, ys));
    const auto placed = [&](double x, double y) {
        // Keeps labels away from the canvas border. The inner max is needed on small canvases:
        // std::clamp requires low <= high, and a width of 50 would give an upper limit of 14 below
        // the lower limit of 36.
        return QPointF(std::clamp(x, 36.0, std::max(W - 36, 36.0)), std::clamp(y, 14.0, std::max(H - 14, 14.0)));
    };
    guides.labels = {
        {QStringLiteral("L ") + roundedPoints(s.left()), placed(s.left(), s.top() - 14)},
        {QStringLiteral("C ") + roundedPoints(s.center().x()), placed(s.center().x(), s.center().y())},
        {QStringLiteral("T ") + roundedPoints(s.top()), placed(s.left() + 26, s.top())},
    };
    return guides;
}

double fontPointsForScale(double scale)
{
    return finiteOr(scale, 1.0) * 20;
}

double fontScaleForPoints(double points)
{
    // A scale of 1 is 20 points, so 30 points give 1.5. The limits mean that 100 points are held
    // at scale 4 and read back as 80.
    return std::clamp(finiteOr(points, 20.0) / 20, 0.4, 4.0);
}

int boundedMaxCues(int count)
{
    return std::clamp(count, 1, 8);
}

double boundedValue(double value, double low, double high, double fallback)
{
    // The fallback stands in only for a value that is not finite and is returned without being
    // clamped, so callers should pass one within the range.
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

QString customTextOrDefault(const QString& text)
{
    // Keep this text equal to the one in OverlayLayoutEditor::setWidgetText().
    return text.isEmpty() ? QStringLiteral("CUSTOM TEXT") : text;
}

QString wallClockFormatOrDefault(const QString& format)
{
    return format.isEmpty() ? QStringLiteral("dd/MM/yyyy - HH:mm:ss") : format;
}

QStringList wallClockFormatPresets()
{
    // The first entry is the format wallClockFormatOrDefault() falls back to.
    return {QStringLiteral("dd/MM/yyyy - HH:mm:ss"), QStringLiteral("MM/dd/yyyy - HH:mm:ss"), QStringLiteral("dd/MM/yyyy"),
            QStringLiteral("MM/dd/yyyy"), QStringLiteral("dd/MM/yy"), QStringLiteral("yyyy-MM-dd"),
            QStringLiteral("HH:mm:ss")};
}

NumberLineConfiguration withNumberLineMode(NumberLineConfiguration line, NumberLineConfiguration::DisplayMode mode)
{
    line.displayMode = mode;
    // showCenter follows the mode in both directions, so leaving the centred mode also switches
    // the centre mark off.
    line.showCenter = mode == NumberLineConfiguration::DisplayMode::centered;
    return line;
}

NumberLineConfiguration withNumberLineUnits(NumberLineConfiguration line, NumberLineConfiguration::Units units)
{
    line.units = units;
    // Only the centred mode gets a new step with the units, 1 for metres and 2 otherwise; in other
    // modes the step stays as it was.
    if (line.displayMode == NumberLineConfiguration::DisplayMode::centered)
        line.step = units == NumberLineConfiguration::Units::meters ? 1 : 2;
    return line;
}

NumberLineConfiguration withTheatreStageMarks(NumberLineConfiguration line)
{
    // The mode and showCenter are set as a pair, as withNumberLineMode() does. Units and spacing
    // stay as they were, and both 4s lie within the limits of boundedNumberLine().
    line.labelStyle = NumberLineConfiguration::LabelStyle::stageSides;
    line.marksPerSide = 4;
    line.step = 4;
    line.showCenter = true;
    line.displayMode = NumberLineConfiguration::DisplayMode::centered;
    line.showBackground = false;
    return line;
}

NumberLineConfiguration boundedNumberLine(NumberLineConfiguration line)
{
    // The explicit qint64 gives the three arguments one type, which std::clamp needs.
    line.marksPerSide = std::clamp<qint64>(line.marksPerSide, 1, 8);
    line.step = std::clamp<qint64>(line.step, 1, 20);
    line.spacing = boundedValue(line.spacing, 0.6, 2.0, 1.0);
    return line;
}

QString layoutAssetName(const QString& chosenFileName, const QString& suffix)
{
    QString base = chosenFileName;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not taken for the start of an extension, so ".png" is not cut to
    // nothing here; it loses its dot below and becomes "png".
    if (dot > 0)
        base.truncate(dot);
    base.remove(QChar(u'\0'));
    // Separators are replaced so that the result stays a single path component. With the suffix
    // "7", "Stage: Left.v2.jpg" becomes "Stage-_Left.v2-7.png".
    base.replace(QLatin1Char('/'), QLatin1Char('-'));
    base.replace(QLatin1Char(':'), QLatin1Char('-'));
    base.replace(QLatin1Char(' '), QLatin1Char('_'));
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    // A name made of dots ends up empty: "..." is cut to ".." and then stripped.
    if (base.isEmpty())
        base = QStringLiteral("picture");
    return base + QLatin1Char('-') + suffix + QStringLiteral(".png");
}

std::optional<QString> relativePathUnderFolder(const QString& file, const QString& folder)
{
    QString prefix = folder;
    // The closing slash makes the match end at a folder boundary; without it "/a/layouts2/x.png"
    // would count as lying under "/a/layouts". Paths are compared as text, so both must be written
    // in the same form.
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    if (!file.startsWith(prefix))
        return std::nullopt;
    return file.mid(prefix.size());
}

}  // namespace corvallet
