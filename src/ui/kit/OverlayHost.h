#pragma once

#include "AnimatedVisibility.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace corvallet {

// Floating cards, banners and toasts over a window's content. Each overlay
// is a child of the host widget placed by its alignment, distance from the
// aligned edge and width; overlays do not push each other, and the order of
// adding is the drawing order (later ones above). Presenting and dismissing
// run the overlay's transition (AnimatedVisibility). The host re-places its
// overlays when it is resized or when an overlay's size hint changes.
//
// For a SurfaceWidget overlay, distances and widths are those of the painted
// shape: the room its shadow needs is added around it.
class OverlayHost : public QObject {
    Q_OBJECT

public:
    struct Placement {
        Qt::Alignment alignment = Qt::AlignTop | Qt::AlignHCenter;
        int edgeDistance = 0;  // from the top or bottom edge it is aligned to
        int sideDistance = 0;  // from the left or right edge when aligned to one (also the minimum side gap)
        int width = -1;        // fixed width of the shape; -1 for the overlay's natural width
    };

    explicit OverlayHost(QWidget* host);
    ~OverlayHost() override;

    QWidget* host() const { return m_host; }

    // Takes `overlay` into the host (reparented, hidden) and returns its
    // visibility controller, owned by the host.
    AnimatedVisibility* addOverlay(QWidget* overlay, const Placement& placement,
                                   AnimatedVisibility::Transition transition = AnimatedVisibility::fade(),
                                   const Motion::Animation& animation = Motion::easeInOut020());
    // Stops managing `overlay` (it stays the caller's, hidden).
    void removeOverlay(QWidget* overlay);
    bool contains(QWidget* overlay) const;

    void present(QWidget* overlay) { setPresented(overlay, true); }
    void dismiss(QWidget* overlay) { setPresented(overlay, false); }
    void setPresented(QWidget* overlay, bool presented);
    bool isPresented(QWidget* overlay) const;
    AnimatedVisibility* visibility(QWidget* overlay) const;

    // The resting geometry of `overlay` in host coordinates.
    QRect restingGeometry(QWidget* overlay) const;
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QPointer<QWidget> widget;
        Placement placement;
        AnimatedVisibility* visibility = nullptr;
    };
    const Item* find(QWidget* overlay) const;
    QRect computeGeometry(const Item& item) const;
    void restack();

    QPointer<QWidget> m_host;
    QList<Item> m_items;
    bool m_inLayout = false;
};

}  // namespace corvallet
