/*
 * Turns a list of step strings into a column widget with one row per string, a number label beside
 * a wrapping text label, in two styles. Both builders get the text label from one helper, which
 * marks it with a dynamic property. stepLabels() relies on that mark to pick the texts out again,
 * since the number labels are QLabels of the same parent.
 */
#include "ui/preferences/SetupGuideSteps.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const char* const kStepTextProperty = "guideStepText";

QLabel* guideStepText(const QString& text, qreal size, QWidget* parent)
{
    QLabel* label = PreferenceWidgets::label(text, Typography::systemFont(size), Palette::secondary(), parent);
    // A long step grows downwards instead of widening the page.
    label->setWordWrap(true);
    label->setProperty(kStepTextProperty, true);
    return label;
}

}  // namespace

QWidget* SetupGuideSteps::badgeColumn(const QStringList& steps, int spacing, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The label's parent is the column, not the row: a layout is no widget, so number and text
        // both end up as direct children of the column. stepLabels() depends on that.
        QLabel* badge = PreferenceWidgets::label(QString::number(i + 1),
                                                 Typography::monospacedFont(10, Typography::Weight::Bold),
                                                 Palette::primary(), column);
        badge->setFixedSize(18, 18);
        badge->setAlignment(Qt::AlignCenter);
        // The radius is half of the 18-point side, which makes the square a circle; change the two
        // together.
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px;")
                                 .arg(Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.12))));
        // Stretch 0 here and 1 for the text gives all spare width to the text, and the top
        // alignment keeps the badge by the first line of a wrapped step.
        row->addWidget(badge, 0, Qt::AlignTop);
        row->addWidget(guideStepText(steps[i], 12, column), 1, Qt::AlignTop);
        layout->addLayout(row);
    }
    return column;
}

QWidget* SetupGuideSteps::numberedColumn(const QStringList& steps, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(10);
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* number = PreferenceWidgets::label(QString::number(i + 1) + QLatin1Char('.'),
                                                  Typography::monospacedFont(11, Typography::Weight::Semibold),
                                                  Palette::accentBlue(), column);
        number->setFixedWidth(16);
        number->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(guideStepText(steps[i], 11, column), 1, Qt::AlignTop);
        layout->addLayout(row);
    }
    return column;
}

QList<QLabel*> SetupGuideSteps::stepLabels(QWidget* column)
{
    QList<QLabel*> labels;
    if (!column)
        return labels;
    // Children are listed in the order they were created, so the result follows the steps. A
    // number label has no such property; the invalid QVariant it returns reads as false.
    for (QLabel* label : column->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->property(kStepTextProperty).toBool())
            labels.append(label);
    return labels;
}

}  // namespace corvallet
