/*
 * Pushes the zoom and image settings of the application state to two callbacks, in two groups. A
 * change to one setting resends its whole group, read afresh from the state, so a callback gets a
 * complete set of values. Either callback may be empty, and its group is then skipped.
 */
#include "app/links/ProgrammePictureLink.h"

#include "appstate/AppState.h"
#include "foundation/Subscriptions.h"
#include "video/ImageAdjustment.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvallet {

namespace {

// The finite test has to come before the clamp, because NaN compares false with both bounds and
// would pass through it. With the zoom's 1 to 8 and fallback 1, 12 gives 8, 0.5 gives 1, and NaN
// or infinity gives 1.
double programmePictureLimit(double value, double low, double high, double fallback)
{
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

}  // namespace

void linkProgrammePicture(AppState& state, QObject* context, ProgrammePictureTargets targets,
                          Subscriptions& subscriptions)
{
    // Both lambdas, copied into six connections, share this one set of targets, which lives until
    // the last copy is gone.
    const auto shared = std::make_shared<ProgrammePictureTargets>(std::move(targets));
    const QPointer<AppState> source(&state);
    const auto pushZoom = [source, shared] {
        if (!source || !shared->setZoom)
            return;
        shared->setZoom(programmePictureLimit(source->videoZoom(), 1.0, 8.0, 1.0),
                        QPointF(programmePictureLimit(source->videoZoomCenterX(), 0.0, 1.0, 0.5),
                                programmePictureLimit(source->videoZoomCenterY(), 0.0, 1.0, 0.5)));
    };
    const auto pushImage = [source, shared] {
        if (!source || !shared->setImageAdjustment)
            return;
        shared->setImageAdjustment(
            ImageAdjustment::clamped(source->imageBrightness(), source->imageContrast(), source->imageSaturation()));
    };
    subscriptions += QObject::connect(&state, &AppState::videoZoomChanged, context, pushZoom);
    subscriptions += QObject::connect(&state, &AppState::videoZoomCenterXChanged, context, pushZoom);
    subscriptions += QObject::connect(&state, &AppState::videoZoomCenterYChanged, context, pushZoom);
    subscriptions += QObject::connect(&state, &AppState::imageBrightnessChanged, context, pushImage);
    subscriptions += QObject::connect(&state, &AppState::imageContrastChanged, context, pushImage);
    subscriptions += QObject::connect(&state, &AppState::imageSaturationChanged, context, pushImage);
    pushZoom();
    pushImage();
}

}  // namespace corvallet
