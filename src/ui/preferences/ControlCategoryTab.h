#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/DMXInterfacePicker.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace corvallet {

class SegmentedControl;

// The "Control" category of the settings: the ways other systems drive
// recording, one tab each: "OSC" (the remote-control input), "Companion",
// "DMX" (record trigger and tally) and "Record on Timecode". It starts at
// "OSC"; only the chosen tab's view exists, made anew each time it is
// chosen, so text typed and not applied in a tab is gone once it is left.
class ControlCategoryTab : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // The interfaces the DMX cards offer; none: listNetworkInterfaces().
        DMXInterfacePicker::Lister interfaces;
        // The Companion tab's view; none: a pointer to where the Companion
        // settings are edited today.
        std::function<QWidget*(QWidget* parent)> companion;
    };

    static QString categoryTitle() { return QStringLiteral("Control"); }
    static QString categorySymbol() { return QStringLiteral("slider.horizontal.3"); }
    static QStringList tabNames();

    ControlCategoryTab(Environment& env, Options options, QWidget* parent = nullptr);
    explicit ControlCategoryTab(Environment& env, QWidget* parent = nullptr) : ControlCategoryTab(env, Options{}, parent) {}

    void selectTab(const QString& name);
    QString currentTab() const;
    QWidget* currentContent() const { return m_content; }
    SegmentedControl* tabBar() const { return m_bar; }

private:
    QWidget* makeContent(const QString& name);
    // Where the Companion integration tab goes.
    QWidget* makeCompanionTab();

    Environment& m_env;
    Options m_options;
    SegmentedControl* m_bar = nullptr;
    QWidget* m_content = nullptr;
};

}  // namespace corvallet
