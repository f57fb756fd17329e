/*
 * Replaces the accessible interface of plain scroll areas with one that checks each index. The
 * factory makes the interface, whose child methods all work from one list, built afresh at each
 * call. Nothing is cached, so the answers follow scroll bars and corner widgets as they come and
 * go.
 */
#include "ui/kit/ScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

#include <mutex>

namespace corvallet {

namespace {

class ScrollAreaAccessibleInterface final : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessibleInterface(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return int(accessibleChildren().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QWidgetList children = accessibleChildren();
        // With just the vertical bar showing, index 0 is the viewport and 1 the bar's container.
        // Once the bar hides, index 1 is out of range and gives null.
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The type check must come before the static_cast below, as an accessible object need not
        // be a widget.
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(accessibleChildren().indexOf(static_cast<QWidget*>(child->object())));
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QAbstractScrollArea* shown = area();
        if (!shown || !shown->isVisible())
            return nullptr;
        for (QWidget* child : accessibleChildren()) {
            // Accessibility passes screen coordinates, so each child's rectangle is mapped to the
            // screen before the test.
            if (QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(child);
        }
        return nullptr;
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(object()); }

    // As Qt lists them: the viewport, each scroll bar's container while the
    // bar shows, the corner widget while it shows.
    QWidgetList accessibleChildren() const
    {
        QWidgetList children;
        const QAbstractScrollArea* shown = area();
        // The object is null once the area has been destroyed; the list is then empty.
        if (!shown)
            return children;
        if (QWidget* viewport = shown->viewport())
            children.append(viewport);
        for (const QScrollBar* bar : {shown->horizontalScrollBar(), shown->verticalScrollBar()}) {
            if (bar && bar->isVisible() && bar->parentWidget())
                children.append(bar->parentWidget());
        }
        if (QWidget* corner = shown->cornerWidget(); corner && corner->isVisible())
            children.append(corner);
        return children;
    }
};

QAccessibleInterface* scrollAreaAccessible(const QString& className, QObject* object)
{
    // Asked for each class of the object from the most derived one up: an
    // item view or a text edit is answered by Qt at its own class first.
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    // A null result lets Qt go on to its other factories.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(object))
        return new ScrollAreaAccessibleInterface(area);
    return nullptr;
}

}  // namespace

void ScrollAreaAccessible::install()
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(scrollAreaAccessible); });
}

}  // namespace corvallet
