#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QLayout;
class QWidget;

namespace corvallet {

// The shared styles of the meters' track and bus panels.
class MeterPopoverStyle {
public:
    static QLabel* title(const QString& text);
    static QLabel* value(const QString& text);
    static QLabel* detail(const QString& text);
    // A caption with its symbol in one colour ("INPUT", "OUTPUT", ...).
    static QWidget* caption(const QString& text, const QString& symbol, const QColor& colour);
    static QWidget* separator();
    static void clear(QLayout* layout);
};

}  // namespace corvallet
