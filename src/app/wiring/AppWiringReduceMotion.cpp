#include "app/wiring/AppWiringReduceMotion.h"

#include "ui/kit/Motion.h"

#include <QGuiApplication>

#include <memory>

namespace corvallet {

void wireReduceMotion(QObject* context, const DesktopMotionPreference::Options& options)
{
    struct Readings {
        quint64 newest = 0;
        // The newest reading has not answered yet.
        bool underWay = false;
    };
    // Only the newest reading counts, whichever child answers first.
    auto readings = std::make_shared<Readings>();
    const auto read = [context, options, readings] {
        const quint64 reading = ++readings->newest;
        readings->underWay = true;
        DesktopMotionPreference::read(
            context,
            [readings, reading](std::optional<bool> reduce) {
                if (reading != readings->newest)
                    return;
                readings->underWay = false;
                Motion::setReduceMotion(reduce.value_or(false));
            },
            options);
    };
    read();
    // An activation while a reading is under way (the application's first,
    // just after the one above) starts no second one: that reading, begun
    // moments before and bounded by its child's limit, answers for it.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, context,
                     [read, readings](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive && !readings->underWay)
                             read();
                     });
}

}  // namespace corvallet
