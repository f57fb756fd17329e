#pragma once

#include <QColor>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

namespace corvallet {

// Painted backgrounds of cards, banners, toasts, chips and popovers: the
// platform's materials as translucent fills (there is no blur behind a widget
// here), rounded rectangles and capsules with strokes, and shadows drawn from
// cached pre-blurred images (no QGraphicsEffect, no per-paint blur).
class Surface {
public:
    enum class Material { None, UltraThin, Thin, Regular, Thick, UltraThick, Bar, Popover };

    struct Shadow {
        QColor color = QColor(0, 0, 0, 89);
        qreal radius = 24;  // blur radius
        QPointF offset{0, 10};
        bool operator==(const Shadow&) const = default;
    };

    struct Style {
        Material material = Material::Regular;
        std::optional<QColor> fill;  // drawn over the material (or instead, with Material::None)
        qreal cornerRadius = 12;
        bool capsule = false;         // radius = half the shorter side
        std::optional<QColor> stroke;
        qreal strokeWidth = 1;
        std::optional<Shadow> shadow;
        bool operator==(const Style&) const = default;
    };

    // The floating card: regular material, radius 16, white 12 % stroke,
    // shadow of black 35 % radius 24 offset (0, 10).
    static Style card();
    // Ultra-thin material capsule (toasts, chips).
    static Style capsuleToast();

    // The translucent fill that stands for a material over dark content.
    static QColor materialColor(Material material);

    // Paints `style` into `rect` (the shape itself; the shadow spills outside).
    static void paint(QPainter& painter, const QRectF& rect, const Style& style);
    static void paintShadow(QPainter& painter, const QRectF& rect, qreal cornerRadius, const Shadow& shadow);

    // Room a shadow needs around a shape: widgets hosting a shadowed surface
    // keep this as content margins so the shadow is not clipped.
    static QMarginsF shadowMargins(const Shadow& shadow);

    // How many distinct shadow images are cached (tests check reuse).
    static int cachedShadowCount();
    static void clearShadowCache();
};

}  // namespace corvallet
