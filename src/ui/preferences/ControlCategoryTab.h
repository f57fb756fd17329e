#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/DMXInterfacePicker.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace corvallet {

class DeviceCategoryTab;

// The "Control" category of the settings: the ways other systems drive
// recording, one tab each: "OSC" (the remote-control input), "Companion",
// "DMX" (record trigger and tally) and "Record on Timecode". It starts at
// "OSC"; the tabs are a DeviceCategoryTab: only the chosen tab's view
// exists, made anew each time it is chosen, so text typed and not applied
// in a tab is gone once it is left.
class ControlCategoryTab : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // The interfaces the DMX cards offer; none: listNetworkInterfaces().
        DMXInterfacePicker::Lister interfaces;
        // The Companion tab's view, made in `parent`; none: a
        // CompanionPreferencesTab that reads no overlay texts.
        std::function<QWidget*(QWidget* parent)> companion;
    };

    static QString categoryTitle() { return QStringLiteral("Control"); }
    static QString categorySymbol() { return QStringLiteral("slider.horizontal.3"); }
    static QStringList tabNames();

    ControlCategoryTab(Environment& env, Options options, QWidget* parent = nullptr);
    explicit ControlCategoryTab(Environment& env, QWidget* parent = nullptr) : ControlCategoryTab(env, Options{}, parent) {}

    void selectTab(const QString& name);
    QString currentTab() const;
    QWidget* currentContent() const;
    DeviceCategoryTab* tabs() const { return m_tabs; }

private:
    QWidget* makeContent(const QString& name, QWidget* parent);
    // Where the Companion integration tab goes.
    QWidget* makeCompanionTab(QWidget* parent);

    Environment& m_env;
    Options m_options;
    DeviceCategoryTab* m_tabs = nullptr;
};

}  // namespace corvallet
