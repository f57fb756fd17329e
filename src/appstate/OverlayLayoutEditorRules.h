#pragma once

#include "overlays/OverlayLayoutLibrary.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvallet {

// The layout editor's rules that need no widget: the palette's categories
// and order, the canvas order, which widget is selected after a change, the
// arithmetic of moving, resizing and nudging a frame, the alignment guides
// and the normalising of inspector values. Plain functions, any thread.

// ---- Palette ----
enum class WidgetCategory { all, show, cues, time, custom };
QList<WidgetCategory> allWidgetCategories();
// "All", "Show", "Cues", "Time", "Custom": the chip labels.
QString widgetCategoryName(WidgetCategory category);
// Exact, case-sensitive.
std::optional<WidgetCategory> widgetCategoryFromName(const QString& name);
bool widgetCategoryHolds(WidgetCategory category, OverlayWidgetKind kind);
// The order in which the palette collects its candidates.
QList<OverlayWidgetKind> paletteCollectionOrder();
// The kinds on the preset, less secondary cue lines (which may be added again).
QList<OverlayWidgetKind> placedKinds(const OverlayLayoutPreset& preset);
// Kinds not placed first; then by display name, compared case-insensitively
// in the user's locale.
bool paletteKindPrecedes(OverlayWidgetKind a, OverlayWidgetKind b, const QList<OverlayWidgetKind>& placed);
void sortPaletteKinds(QList<OverlayWidgetKind>& kinds, const QList<OverlayWidgetKind>& placed);
// The palette's rows for a category and the active preset.
QList<OverlayWidgetKind> paletteKinds(WidgetCategory category, const OverlayLayoutPreset& active);

// ---- Canvas order and selection ----
// The selected preset's widgets in drawing order (empty without a preset).
QList<OverlayWidgetConfig> widgetsInDrawOrder(const OverlayLayoutLibrary& library);
// The first widget of the preset, or none.
std::optional<QUuid> firstWidgetSelection(const OverlayLayoutPreset& active);
// The selection kept when the widget is in the active preset, else the
// first widget (the selection repair after any change of the library).
std::optional<QUuid> normalizedSelection(const std::optional<QUuid>& selected, const OverlayLayoutPreset& active);
// The selection after an undo or redo put `restored` back: a widget of the
// active preset that no preset of `before` had (an undone deletion), else the
// current one when it is still there, else the first.
std::optional<QUuid> selectionAfterRestore(const OverlayLayoutLibrary& before, const OverlayLayoutLibrary& restored,
                                           const std::optional<QUuid>& selected);
// The last widget of that kind in the preset (the palette selects it).
std::optional<QUuid> lastWidgetOfKind(const OverlayLayoutPreset& preset, OverlayWidgetKind kind);

// ---- Frames ----
inline constexpr double kMinimumWidgetSize = 0.02;
// A frame kept at least 0.02 and at most 1 in each direction, inside the picture.
NormalizedRect clampedWidgetFrame(const NormalizedRect& frame);
// A move by `translation` points from the frame at the drag's start on a
// canvas of `canvas` points; unbounded for video feeds.
NormalizedRect movedWidgetFrame(const NormalizedRect& origin, QPointF translation, QSizeF canvas, bool unbounded);
// A resize from corner `corner` (0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right) by `translation` points from the frame at the drag's start.
NormalizedRect resizedWidgetFrame(int corner, const NormalizedRect& origin, QPointF translation, QSizeF canvas);
// An arrow-key nudge by (dx, dy) canvas points; none before the canvas has a size.
std::optional<NormalizedRect> nudgedWidgetFrame(const NormalizedRect& frame, double dx, double dy, QSizeF canvas);

// The "Position & Size" rows: X and Y read from the picture's centre while
// `centerOrigin` is on.
enum class FrameRow { x, y, width, height };
double frameRowValue(const NormalizedRect& frame, FrameRow row, bool centerOrigin);
NormalizedRect frameWithRowValue(const NormalizedRect& frame, FrameRow row, double value, bool centerOrigin);

// Column widths of the editor for the tab's width.
struct EditorColumnWidths {
    double left = 0;
    double right = 0;
};
EditorColumnWidths editorColumnWidths(double tabWidth);

// ---- Alignment guides ----
struct AlignmentGuide {
    enum class Tone { plain, centre, aligned };
    double position = 0;  // canvas points
    Tone tone = Tone::plain;
    bool emphasized() const { return tone != Tone::plain; }
};
struct AlignmentLabel {
    QString text;
    QPointF centre;
};
struct AlignmentGuides {
    QList<AlignmentGuide> vertical;    // left edge, centre, right edge
    QList<AlignmentGuide> horizontal;  // top edge, centre, bottom edge
    QList<AlignmentLabel> labels;      // "L", "C", "T"
};
AlignmentGuides alignmentGuides(const OverlayWidgetConfig& selected, const QList<OverlayWidgetConfig>& widgets,
                                QSizeF canvas);

// ---- Inspector values ----
// The font size row shows the scale times 20; a written size is kept to 8 … 80.
double fontPointsForScale(double scale);
double fontScaleForPoints(double points);
int boundedMaxCues(int count);
// Within [low, high]; a value that is not finite gives `fallback`.
double boundedValue(double value, double low, double high, double fallback);
QString customTextOrDefault(const QString& text);
QString wallClockFormatOrDefault(const QString& format);
QStringList wallClockFormatPresets();
// Mode and units carry their couplings: a centred line shows its centre and
// steps by 1 m or 2 ft.
NumberLineConfiguration withNumberLineMode(NumberLineConfiguration line, NumberLineConfiguration::DisplayMode mode);
NumberLineConfiguration withNumberLineUnits(NumberLineConfiguration line, NumberLineConfiguration::Units units);
// "Theatre stage marks": 16R 12R 8R 4R CL 4L 8L 12L 16L.
NumberLineConfiguration withTheatreStageMarks(NumberLineConfiguration line);
// A number line held to the editor's ranges (marks 1 … 8, step 1 … 20,
// spacing 0.6 … 2), as a file may bring any number.
NumberLineConfiguration boundedNumberLine(NumberLineConfiguration line);

// ---- PNG pictures ----
// The name of a picture's copy in "Layout Assets": the chosen name without
// its extension, "/" and ":" as "-", spaces as "_", a leading "." dropped,
// NUL removed, then "-", `suffix` and ".png".
QString layoutAssetName(const QString& chosenFileName, const QString& suffix);
// The path of `file` under `folder` ("Layout Assets/x.png"), or none.
std::optional<QString> relativePathUnderFolder(const QString& file, const QString& folder);

}  // namespace corvallet
