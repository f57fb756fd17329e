/*
 * Pictures a widget off screen and measures the result, and searches a widget tree for layout
 * faults. A grab lays the widget out and yields an image; a child's place is then turned into that
 * image's pixels, where a colour can be counted, if need be one first blended onto its background.
 * The layout checks read the widgets' geometry and not the picture, so the root's layouts must
 * have run before, as they have after a grab. Each check returns one text per finding and an empty
 * list when it has none.
 */
#include "WidgetGrab.h"

#include "TestSupport.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPoint>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace corvallet::test {

QImage grabToPng(QWidget& widget, const QString& name, QSize size)
{
    // A default QSize is invalid (-1 by -1) and leaves the widget to its own size hint; 0 by 0 is
    // valid and is applied.
    if (size.isValid())
        widget.resize(size);
    else
        widget.adjustSize();
    // Must come before show(), which then lays the widget out and makes it visible to Qt without
    // putting a window on the screen.
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.show();
    // show() leaves layout and other events queued; a grab before they run could catch children at
    // stale places.
    processEvents();
    const QImage image = widget.grab().toImage();
    QString folder = qEnvironmentVariable("CORVALLET_TEST_PICTURES");
    if (folder.isEmpty())
        folder = isolatedRoot() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

QRect rectIn(const QWidget& root, const QWidget& child, const QImage& picture)
{
    // Widgets measure in logical units, the picture in device pixels: at ratio 2 a child at 10,5
    // sized 40x20 becomes 20,10 sized 80x40. `child` must be a descendant of `root`, as mapTo()
    // requires.
    const qreal scale = picture.devicePixelRatio();
    const QRect logical(child.mapTo(&root, QPoint(0, 0)), child.size());
    const QRect scaled(QPoint(qRound(logical.left() * scale), qRound(logical.top() * scale)),
                       QSize(qRound(logical.width() * scale), qRound(logical.height() * scale)));
    // A child wholly outside the picture gives an empty rectangle, in which pixelsNear counts 0.
    return scaled & picture.rect();
}

QColor composited(const QColor& ink, const QColor& background)
{
    // The background counts as opaque: black ink at alpha 0.25 over white gives about 0.75 in each
    // channel.
    const qreal a = ink.alphaF();
    return QColor::fromRgbF(float(ink.redF() * a + background.redF() * (1 - a)),
                            float(ink.greenF() * a + background.greenF() * (1 - a)),
                            float(ink.blueF() * a + background.blueF() * (1 - a)));
}

int pixelsNear(const QImage& picture, const QRect& area, const QColor& colour, int tolerance)
{
    int count = 0;
    const QRect inside = area & picture.rect();
    // QRect's bottom() and right() are the last row and column inside, hence <=; an empty area
    // runs no turn.
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = picture.pixel(x, y);
            // Each channel must match by itself, bounds included: with tolerance 8, a red of 100
            // takes 92 to 108. Alpha is not compared.
            if (std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance
                && std::abs(qBlue(p) - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

namespace {

QString describe(const QWidget& widget)
{
    QString name = widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                                 : widget.objectName();
    if (const auto* label = qobject_cast<const QLabel*>(&widget); label && !label->text().isEmpty())
        name += QStringLiteral(" \u201C") + label->text().left(40) + QStringLiteral("\u201D");
    return name;
}

bool shown(const QWidget& widget, const QWidget& root)
{
    // isVisibleTo() asks as if the root were shown, so the root itself may be hidden. Child
    // windows are left out because their geometry is not in their parent's coordinates.
    return widget.isVisibleTo(&root) && !widget.isWindow() && widget.width() > 0 && widget.height() > 0;
}

// Whether `layout` (or a layout inside it) places `widget`.
bool places(const QLayout& layout, const QWidget* widget)
{
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem* item = layout.itemAt(i);
        if (item->widget() == widget)
            return true;
        // Goes down nested layouts but not into the layouts of placed widgets, so a match means
        // that this parent's own layout places the widget.
        if (const QLayout* inner = item->layout(); inner && places(*inner, widget))
            return true;
    }
    return false;
}

// Inside a scroll area's viewport (scrolling brings it into view).
bool scrolls(const QWidget& widget)
{
    // Comparing with the viewport keeps an area's own scroll bars from counting as its content.
    // The walk goes on past the checked root up to the window.
    for (const QWidget* at = widget.parentWidget(); at; at = at->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(at->parentWidget());
            area && area->viewport() == at)
            return true;
        if (at->isWindow())
            return false;
    }
    return false;
}

}  // namespace

QStringList cutLabels(const QWidget& root)
{
    QStringList cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!shown(*label, root) || label->text().isEmpty())
            continue;
        const QSize needs = label->minimumSizeHint();
        // A wrapping label can give up width for height, so its height at the present width
        // decides; any other label is judged by width alone. Both allow one pixel for rounding:
        // needing 100, 99 passes and 98 is named.
        if (label->wordWrap()) {
            const int height = label->heightForWidth(label->width());
            if (label->height() + 1 < height)
                cut << QStringLiteral("%1: %2x%3, its lines need %4 high")
                           .arg(describe(*label))
                           .arg(label->width())
                           .arg(label->height())
                           .arg(height);
        } else if (label->width() + 1 < needs.width()) {
            cut << QStringLiteral("%1: %2 wide, its text needs %3").arg(describe(*label)).arg(label->width()).arg(needs.width());
        }
    }
    return cut;
}

QStringList overlappingWidgets(const QWidget& root)
{
    QStringList overlaps;
    QList<const QWidget*> parents{&root};
    for (const QWidget* child : root.findChildren<QWidget*>())
        parents.append(child);
    for (const QWidget* parent : parents) {
        // The root is exempt from shown(), which would refuse it when it is a window.
        if (!parent->layout() || (parent != &root && !shown(*parent, root)))
            continue;
        QList<const QWidget*> placed;
        for (const QObject* object : parent->children()) {
            const auto* child = qobject_cast<const QWidget*>(object);
            // Comparing siblings alone keeps both geometries in one coordinate system; children
            // placed by hand may overlap.
            if (child && shown(*child, root) && places(*parent->layout(), child))
                placed.append(child);
        }
        for (qsizetype i = 0; i < placed.size(); ++i) {
            for (qsizetype j = i + 1; j < placed.size(); ++j) {
                const QRect both = placed[i]->geometry() & placed[j]->geometry();
                // A shared edge one pixel wide or high is let pass; an overlap of 2x2 is named.
                if (both.width() > 1 && both.height() > 1)
                    overlaps << QStringLiteral("%1 overlaps %2 in %3")
                                    .arg(describe(*placed[i]), describe(*placed[j]), describe(*parent));
            }
        }
    }
    return overlaps;
}

QStringList unreachableWidgets(const QWidget& root)
{
    // Each shown widget a layout places lies within its parent (which lies
    // within its own, or is named itself), unless a scroll area brings it
    // into view. Widgets placed by hand (a canvas's selection frame) may
    // stand out on purpose.
    QStringList unreachable;
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        const QWidget* parent = child->parentWidget();
        if (!parent || !shown(*child, root) || scrolls(*child) || !parent->layout() || !places(*parent->layout(), child))
            continue;
        // One pixel of grace on each side: in a parent 100 wide, a child 20 wide may start at 81
        // but not at 82.
        if (parent->rect().adjusted(-1, -1, 1, 1).contains(child->geometry()))
            continue;
        unreachable << QStringLiteral("%1 at %2,%3 %4x%5 lies outside %6 (%7x%8)")
                           .arg(describe(*child))
                           .arg(child->x())
                           .arg(child->y())
                           .arg(child->width())
                           .arg(child->height())
                           .arg(describe(*parent))
                           .arg(parent->width())
                           .arg(parent->height());
    }
    return unreachable;
}

}  // namespace corvallet::test
