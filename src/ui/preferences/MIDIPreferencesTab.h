#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace corvallet {

class DisclosureGroup;
class MIDIInputManager;
class RefreshCoalescer;
class Scheduler;
class StatusDot;
class Ticker;

// The grandMA2 page: MIDI Show Control status and help. There is nothing to
// set: the MIDI input opens every source by itself and takes an MSC GO from
// any device and command format. Shows whether a source is present, how
// many, how long ago the last GO came, the sources, the connection guide and
// the message reference.
class MIDIPreferencesTab : public QWidget {
    Q_OBJECT

public:
    struct Options {
        Scheduler* scheduler = nullptr;
        std::function<QDateTime()> now;
    };

    static QString categoryTitle() { return QStringLiteral("grandMA2"); }
    static QStringList guideSteps();

    MIDIPreferencesTab(MIDIInputManager& midi, Options options, QWidget* parent = nullptr);
    explicit MIDIPreferencesTab(MIDIInputManager& midi, QWidget* parent = nullptr)
        : MIDIPreferencesTab(midi, Options{}, parent)
    {
    }

    StatusDot* statusDot() const { return m_dot; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* sourceCountLabel() const { return m_count; }
    QLabel* lastCueLabel() const { return m_lastCue; }
    QWidget* sourcesCard() const { return m_sourcesCard; }
    QStringList sourceRows() const;
    DisclosureGroup* guide() const { return m_guide; }
    DisclosureGroup* reference() const { return m_reference; }
    QLabel* layoutLine() const { return m_layoutLine; }

private:
    void refresh();
    void refreshAge();
    QDateTime now() const;

    MIDIInputManager& m_midi;
    Options m_options;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_lastCue = nullptr;
    QWidget* m_sourcesCard = nullptr;
    QVBoxLayout* m_sourceRows = nullptr;
    QStringList m_shownSources;
    DisclosureGroup* m_guide = nullptr;
    DisclosureGroup* m_reference = nullptr;
    QLabel* m_layoutLine = nullptr;
    Ticker* m_ticker = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
