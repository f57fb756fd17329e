#include "WidgetGrab.h"

#include "TestSupport.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace corvallet::test {

QImage grabToPng(QWidget& widget, const QString& name, QSize size)
{
    if (size.isValid())
        widget.resize(size);
    else
        widget.adjustSize();
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.show();
    processEvents();
    const QImage image = widget.grab().toImage();
    QString folder = qEnvironmentVariable("CORVALLET_TEST_PICTURES");
    if (folder.isEmpty())
        folder = isolatedRoot() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

}  // namespace corvallet::test
