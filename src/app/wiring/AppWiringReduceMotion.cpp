#include "app/wiring/AppWiringReduceMotion.h"

#include "ui/kit/Motion.h"

#include <QGuiApplication>

#include <memory>

namespace corvallet {

void wireReduceMotion(QObject* context, const DesktopMotionPreference::Options& options)
{
    // Only the newest reading counts, whichever child answers first.
    auto newest = std::make_shared<quint64>(0);
    const auto read = [context, options, newest] {
        const quint64 reading = ++*newest;
        DesktopMotionPreference::read(
            context,
            [newest, reading](std::optional<bool> reduce) {
                if (reading == *newest)
                    Motion::setReduceMotion(reduce.value_or(false));
            },
            options);
    };
    read();
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, context, [read](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            read();
    });
}

}  // namespace corvallet
