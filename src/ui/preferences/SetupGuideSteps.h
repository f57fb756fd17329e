#pragma once

#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace corvallet {

// The numbered steps of the connection and setup guides of the settings
// pages. A step's text is plain: addresses and ports in it come from the
// managers, never markup.
class SetupGuideSteps {
public:
    // A column of steps, each an 18-point round badge with its number (white
    // at 12 %) and the wrapping text in 12 points, secondary: the guides of
    // the lighting-console pages.
    static QWidget* badgeColumn(const QStringList& steps, int spacing, QWidget* parent = nullptr);
    // A column of steps "1." … in 11-point semibold monospaced accent blue,
    // right-aligned in 16 points, then the text in 11 points: the console
    // setup guide.
    static QWidget* numberedColumn(const QStringList& steps, QWidget* parent = nullptr);
    // The text labels of a column made by either builder, in order.
    static QList<QLabel*> stepLabels(QWidget* column);
};

}  // namespace corvallet
