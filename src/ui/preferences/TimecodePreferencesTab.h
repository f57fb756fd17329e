/*
 * Declares a widget that owns the view state of the timecode preferences and gives access to the
 * cards working on it. The environment and the interface lister come in through the constructor,
 * and the lister can be substituted to supply a different set of interfaces. Showing the widget
 * leads through showEvent() to onAppearAction(), which brings the state up to date.
 */
#pragma once

#include "platform/net/NetworkInterfaces.h"
#include "ui/environment/Environment.h"
#include "ui/kit/State.h"

#include <QWidget>

#include <functional>

class QScrollArea;
class QStackedWidget;

namespace corvallet {

class ArtNetTimecodeCard;
class DisguiseTimecodeCard;
class LTCInputCard;
class MTCInputCard;
class NDITimecodeCard;
class SACNTimecodeCard;
class SegmentedControl;
class SourcePriorityCard;
class TimecodeOutputSection;
class TimecodeStatusHeader;

// The timecode tab of the preferences window: "Input" (live status, one card
// per source, the source priority) and "Output" (the timecode output).
class TimecodePreferencesTab : public QWidget {
    Q_OBJECT

public:
    using InterfaceLister = std::function<QList<NetworkInterfaceOption>()>;

    // `listInterfaces` enumerates the receiving interfaces (by default the
    // machine's, up and not loopback, with IPv4).
    explicit TimecodePreferencesTab(Environment& env, QWidget* parent = nullptr, InterfaceLister listInterfaces = {});
    ~TimecodePreferencesTab() override;

    // Run each time the tab appears.
    void onAppearAction();
    // Forwards to the LTC card, which holds the actual selection logic; onAppearAction() calls it
    // too.
    void applyLTCInputSelection();

    SegmentedControl* subTabs() const { return m_tabs; }
    QString selectedSubTab() const;
    void selectSubTab(const QString& name);

    TimecodeStatusHeader* statusHeader() const { return m_header; }
    LTCInputCard* ltcCard() const { return m_ltcCard; }
    SACNTimecodeCard* sacnCard() const { return m_sacnCard; }
    DisguiseTimecodeCard* disguiseCard() const { return m_disguiseCard; }
    NDITimecodeCard* ndiCard() const { return m_ndiCard; }
    ArtNetTimecodeCard* artNetCard() const { return m_artNetCard; }
    MTCInputCard* mtcCard() const { return m_mtcCard; }
    SourcePriorityCard* sourcePriorityCard() const { return m_priorityCard; }
    TimecodeOutputSection* outputSection() const { return m_outputSection; }

    // View state of the tab.
    State<QString>& universeText() { return m_universeText; }
    State<double>& freewheelSeconds() { return m_freewheelSeconds; }
    State<QList<NetworkInterfaceOption>>& interfaces() { return m_interfaces; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QScrollArea* scrollPage(QWidget* content);

    // Held by reference, so the environment must outlive the tab.
    Environment& m_env;
    InterfaceLister m_listInterfaces;
    // Empty until the first appearance, then overwritten with the manager's sACN universe at each
    // one.
    State<QString> m_universeText;
    // Read once from the decoder at construction; appearing does not read it again.
    State<double> m_freewheelSeconds;
    // Starts empty and is shared by the sACN card and the output section, so one enumeration
    // serves both.
    State<QList<NetworkInterfaceOption>> m_interfaces;

    // The widgets below belong to the Qt parent tree; these pointers only refer to them and are
    // set once in the constructor.
    SegmentedControl* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    TimecodeStatusHeader* m_header = nullptr;
    LTCInputCard* m_ltcCard = nullptr;
    SACNTimecodeCard* m_sacnCard = nullptr;
    DisguiseTimecodeCard* m_disguiseCard = nullptr;
    NDITimecodeCard* m_ndiCard = nullptr;
    ArtNetTimecodeCard* m_artNetCard = nullptr;
    MTCInputCard* m_mtcCard = nullptr;
    SourcePriorityCard* m_priorityCard = nullptr;
    TimecodeOutputSection* m_outputSection = nullptr;
};

}  // namespace corvallet
