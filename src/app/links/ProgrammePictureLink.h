#pragma once

#include <QPointF>

#include <functional>

class QObject;

namespace corvallet {

class AppState;
struct ImageAdjustment;
class Subscriptions;

// What the take writer receives of the operator's picture settings: the crop
// (zoom 1 to 8, centre 0 to 1 on each axis) and the limited image adjustment.
struct ProgrammePictureTargets {
    std::function<void(double zoom, QPointF centre)> setZoom;
    std::function<void(const ImageAdjustment& limited)> setImageAdjustment;
};

// Hands the targets the current values once now, and again, with the latest
// of each value, whenever the application state publishes one of the zoom or
// image settings anew. The connections go into `subscriptions` and end with
// `context` (main thread).
void linkProgrammePicture(AppState& state, QObject* context, ProgrammePictureTargets targets,
                          Subscriptions& subscriptions);

}  // namespace corvallet
