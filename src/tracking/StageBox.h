#pragma once

#include "tracking/SafeZone.h"

#include <QUuid>

#include <concepts>

namespace corvallet {

// A box on the stage that the plan and section canvas moves and resizes: safe
// zones and stage objects. Axes are the stage's (metres, z up).
template <typename T>
concept StageBox = requires(T box, const T constBox, SafeZone::Axis axis, float value) {
    { constBox.id } -> std::convertible_to<QUuid>;
    { constBox.center(axis) } -> std::convertible_to<float>;
    { box.setCenter(axis, value) };
    { constBox.halfExtent(axis) } -> std::convertible_to<float>;
    { box.setHalfExtent(axis, value) };
};

static_assert(StageBox<SafeZone>);

}  // namespace corvallet
