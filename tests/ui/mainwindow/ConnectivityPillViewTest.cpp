// The rack display's link pill: the strip's colours, sized by its scale.
#include "ui/mainwindow/ConnectivityPillView.h"

#include "support/TestSupport.h"
#include "ui/mainwindow/ConnectivityPipCell.h"

#include <QImage>

#include <gtest/gtest.h>

namespace ConnectivityPillViewTest_cpp {

using namespace corvallet;

namespace {

// Pixels close to `colour` in the pill as drawn.
int pixelsNear(ConnectivityPillView& pill, const QColor& colour)
{
    pill.resize(pill.sizeHint());
    const QImage image = pill.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40
                && std::abs(c.blue() - colour.blue()) < 40;
        }
    return count;
}

}  // namespace

TEST(ConnectivityPillView, DrawsTheStripsColoursAndGrowsWithItsScale)
{
    ConnectivityPip down{QStringLiteral("OSCIN"), QStringLiteral("OSC IN"), QStringLiteral("53000")};
    down.critical = true;
    ConnectivityPip up = down;
    up.critical = false;
    up.online = true;
    for (const ConnectivityPip& pip : {down, up}) {
        SCOPED_TRACE(pip.online ? "online" : "critical");
        ConnectivityPillView pill(pip, 130, 1.0);
        const QColor value = ConnectivityPipCell::valueColor(pip);
        const QColor other = ConnectivityPipCell::valueColor(pip.online ? down : up);
        EXPECT_GT(pixelsNear(pill, value), 10);
        EXPECT_EQ(pixelsNear(pill, other), 0);
    }
    ConnectivityPillView small(up, 130, 1.0);
    ConnectivityPillView large(up, 130, 2.0);
    EXPECT_GT(large.sizeHint().width(), small.sizeHint().width() * 3 / 2);
    EXPECT_GT(large.sizeHint().height(), small.sizeHint().height() * 3 / 2);

    // A longer value widens the pill in place.
    const int before = small.sizeHint().width();
    ConnectivityPip longer = up;
    longer.value = QStringLiteral("53000 \u00B7 8000");
    small.setPip(longer);
    EXPECT_GT(small.sizeHint().width(), before);
    EXPECT_EQ(small.pip(), longer);
}

}  // namespace ConnectivityPillViewTest_cpp
