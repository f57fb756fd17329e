#pragma once

#include "tracking/StageBox.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <algorithm>
#include <array>
#include <concepts>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace corvallet {

// The rules of the two-dimensional box editor (the stage visualiser's plan
// and section views): boxes projected onto two stage axes over fixed world
// ranges, selected, moved, resized by their handles and drawn anew by
// dragging on empty space. Works on the host's list directly; keeps only the
// gesture under way.
template <StageBox T>
class StageBoxEditor {
public:
    struct Range {
        float low = 0;
        float high = 1;
    };
    struct Config {
        SafeZone::Axis hAxis = SafeZone::Axis::x;
        SafeZone::Axis vAxis = SafeZone::Axis::y;
        Range hRange;
        Range vRange;
        bool lockHorizontal = false;
        double handle = 7.0;
        std::function<T()> makeNew;  // none: no drawing of new boxes
    };
    struct Handle {
        QPointF point;
        enum class Mode { resizeV, resizeH, resizeCorner, move } mode = Mode::move;
        float sx = 0;  // +1: the upper edge along the axis moves
        float sy = 0;
    };

    explicit StageBoxEditor(Config config) : m_config(std::move(config)) {}
    const Config& config() const { return m_config; }
    bool isDragging() const { return m_drag.has_value(); }

    QPointF viewPoint(float h, float v, const QSizeF& size) const
    {
        const float fh = (h - m_config.hRange.low) / (m_config.hRange.high - m_config.hRange.low);
        const float fv = (v - m_config.vRange.low) / (m_config.vRange.high - m_config.vRange.low);
        return QPointF(size.width() * double(fh), size.height() - size.height() * double(fv));
    }

    std::pair<float, float> worldPoint(const QPointF& point, const QSizeF& size) const
    {
        const float fx = float(point.x() / std::max(size.width(), 1.0));
        const float fy = float((size.height() - point.y()) / std::max(size.height(), 1.0));
        return {m_config.hRange.low + (m_config.hRange.high - m_config.hRange.low) * fx,
                m_config.vRange.low + (m_config.vRange.high - m_config.vRange.low) * fy};
    }

    QRectF itemRect(const T& item, const QSizeF& size) const
    {
        const SafeZone::Axis h = m_config.hAxis;
        const SafeZone::Axis v = m_config.vAxis;
        const QPointF a = viewPoint(item.center(h) - item.halfExtent(h), item.center(v) - item.halfExtent(v), size);
        const QPointF b = viewPoint(item.center(h) + item.halfExtent(h), item.center(v) + item.halfExtent(v), size);
        return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
    }

    std::vector<Handle> handles(const QRectF& rect) const
    {
        using Mode = typename Handle::Mode;
        if (m_config.lockHorizontal) {
            return {Handle{QPointF(rect.center().x(), rect.top()), Mode::resizeV, 0, +1},
                    Handle{QPointF(rect.center().x(), rect.bottom()), Mode::resizeV, 0, -1}};
        }
        return {Handle{rect.topLeft(), Mode::resizeCorner, -1, +1}, Handle{rect.topRight(), Mode::resizeCorner, +1, +1},
                Handle{rect.bottomLeft(), Mode::resizeCorner, -1, -1},
                Handle{rect.bottomRight(), Mode::resizeCorner, +1, -1}};
    }

    // One pointer event of a gesture that started at `start`. Returns true
    // when `items` or `selected` changed.
    bool dragChanged(QList<T>& items, std::optional<QUuid>& selected, const QPointF& start, const QPointF& now,
                     const QSizeF& size)
    {
        const auto [hNow, vNow] = worldPoint(now, size);
        if (!m_drag && !beginDrag(items, selected, start, size))
            return m_selectionChanged ? (m_selectionChanged = false, true) : false;
        return applyDrag(items, hNow, vNow);
    }

    void dragEnded() { m_drag.reset(); }

private:
    struct Drag {
        typename Handle::Mode mode;
        float sx = 0;
        float sy = 0;
        QUuid itemID;
        float startH = 0;
        float startV = 0;
        T orig;
    };

    static int indexOf(const QList<T>& items, const QUuid& id)
    {
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].id == id)
                return i;
        }
        return -1;
    }

    bool beginDrag(QList<T>& items, std::optional<QUuid>& selected, const QPointF& start, const QSizeF& size)
    {
        const auto [hS, vS] = worldPoint(start, size);
        if (selected) {
            if (const int at = indexOf(items, *selected); at >= 0) {
                const QRectF rect = itemRect(items[at], size);
                for (const Handle& handle : handles(rect)) {
                    if (std::hypot(handle.point.x() - start.x(), handle.point.y() - start.y()) <= 1.8 * m_config.handle) {
                        m_drag = Drag{handle.mode, handle.sx, handle.sy, items[at].id, hS, vS, items[at]};
                        return true;
                    }
                }
                if (rect.contains(start)) {
                    m_drag = Drag{Handle::Mode::move, 0, 0, items[at].id, hS, vS, items[at]};
                    return true;
                }
            }
        }
        for (int i = items.size() - 1; i >= 0; --i) {
            if (itemRect(items[i], size).contains(start)) {
                // Selecting only; the gesture's next event starts the move.
                m_selectionChanged = selected != items[i].id;
                selected = items[i].id;
                return false;
            }
        }
        if (m_config.lockHorizontal || !m_config.makeNew)
            return false;
        T item = m_config.makeNew();
        item.setCenter(m_config.hAxis, hS);
        item.setHalfExtent(m_config.hAxis, 0.1f);
        item.setCenter(m_config.vAxis, vS);
        item.setHalfExtent(m_config.vAxis, 0.1f);
        items.append(item);
        selected = item.id;
        m_drag = Drag{Handle::Mode::resizeCorner, +1, +1, item.id, hS, vS, item};
        return true;
    }

    // The fixed edge is the one opposite the dragged edge as it stood when
    // the gesture began, so a box drawn leftwards or downwards grows from it
    // (rather than from wherever the last event left it).
    void resizeAxis(T& item, const T& orig, SafeZone::Axis axis, float factor, float target) const
    {
        const float fixed = orig.center(axis) + factor * orig.halfExtent(axis);
        const float lo = std::min(target, fixed);
        const float hi = std::max(target, fixed);
        item.setCenter(axis, (lo + hi) * 0.5f);
        item.setHalfExtent(axis, (hi - lo) * 0.5f);
    }

    // A round item (a cylinder zone) seen from above, where both axes lie on
    // the floor: its two half-extents are one radius.
    bool isRoundHere(const T& item) const
    {
        if constexpr (requires { { item.isRound() } -> std::convertible_to<bool>; }) {
            return item.isRound() && m_config.hAxis != SafeZone::Axis::z && m_config.vAxis != SafeZone::Axis::z;
        } else {
            return false;
        }
    }

  public:
    // Whether the item is drawn as a circle in this editor's view.
    bool drawsRound(const T& item) const { return isRoundHere(item); }

  private:
    // A corner drag of a round item keeps it round: the square between the
    // fixed corner and the pointer's farther coordinate bounds the circle.
    void resizeRound(T& item, const Drag& drag, float hNow, float vNow) const
    {
        const SafeZone::Axis h = m_config.hAxis;
        const SafeZone::Axis v = m_config.vAxis;
        const float fixedH = drag.orig.center(h) - drag.sx * drag.orig.halfExtent(h);
        const float fixedV = drag.orig.center(v) - drag.sy * drag.orig.halfExtent(v);
        const float dh = hNow - fixedH;
        const float dv = vNow - fixedV;
        const float half = std::max(std::abs(dh), std::abs(dv)) * 0.5f;
        const float signH = dh != 0 ? std::copysign(1.0f, dh) : drag.sx;
        const float signV = dv != 0 ? std::copysign(1.0f, dv) : drag.sy;
        item.setCenter(h, fixedH + signH * half);
        item.setCenter(v, fixedV + signV * half);
        item.setHalfExtent(h, half);
    }

    bool applyDrag(QList<T>& items, float hNow, float vNow)
    {
        const int at = indexOf(items, m_drag->itemID);
        if (at < 0)
            return false;
        T item = items[at];
        const Drag& drag = *m_drag;
        switch (drag.mode) {
        case Handle::Mode::resizeV:
            resizeAxis(item, drag.orig, m_config.vAxis, -drag.sy, vNow);
            break;
        case Handle::Mode::resizeH:
            resizeAxis(item, drag.orig, m_config.hAxis, -drag.sx, hNow);
            break;
        case Handle::Mode::resizeCorner:
            if (isRoundHere(item)) {
                resizeRound(item, drag, hNow, vNow);
                break;
            }
            resizeAxis(item, drag.orig, m_config.hAxis, -drag.sx, hNow);
            resizeAxis(item, drag.orig, m_config.vAxis, -drag.sy, vNow);
            break;
        case Handle::Mode::move:
            if (!m_config.lockHorizontal)
                item.setCenter(m_config.hAxis, drag.orig.center(m_config.hAxis) + (hNow - drag.startH));
            item.setCenter(m_config.vAxis, drag.orig.center(m_config.vAxis) + (vNow - drag.startV));
            break;
        }
        items[at] = item;
        return true;
    }

    Config m_config;
    std::optional<Drag> m_drag;
    bool m_selectionChanged = false;
};

}  // namespace corvallet
