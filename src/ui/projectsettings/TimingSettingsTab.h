#pragma once

#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace corvallet {

// The Timing tab: today's curtain times, the show's start and end cues, its
// intervals and the show state switches (all staged), the "Start and stop
// recording with these cues" switch and the cuepoint caller (both written to
// the project at once).
class TimingSettingsTab : public QWidget {
    Q_OBJECT
public:
    TimingSettingsTab(ProjectSettingsDraft& draft, const ProjectSettingsSheet::Managers& managers,
                      QWidget* parent = nullptr);

    // Today at the start of the hour of `now`.
    static QDateTime newShowTime(const QDateTime& now);
    // The caller lead as the field shows it: at most one decimal, in the
    // system locale.
    static QString leadText(double seconds, const QLocale& locale);
    // What the field's text gives: a finite number in that locale, else none.
    static std::optional<double> leadFromText(const QString& text, const QLocale& locale);

    void addShowTime();
    void removeShowTime(const QUuid& id);
    void addInterval();
    void removeInterval(int position);
    void setHasIntervals(bool on);

    QCheckBox* intervalsBox() const { return m_hasIntervals; }
    QCheckBox* recordWithCuesBox() const { return m_recordWithCues; }
    QCheckBox* callerBox() const { return m_caller; }
    QLineEdit* leadField() const { return m_lead; }
    QLineEdit* startField() const { return m_start; }
    QLineEdit* endField() const { return m_end; }
    QWidget* showTimesBox() const { return m_showTimesBox; }
    QWidget* intervalsList() const { return m_intervalsBox; }

    // The present moment; tests set their own.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

private:
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    void rebuildShowTimes();
    void rebuildIntervals();
    void refreshCaller();

    ProjectSettingsDraft& m_draft;
    ProjectSettingsSheet::Managers m_managers;
    QWidget* m_showTimesBox = nullptr;
    QWidget* m_intervalsBox = nullptr;
    QCheckBox* m_hasIntervals = nullptr;
    QCheckBox* m_recordWithCues = nullptr;
    QCheckBox* m_caller = nullptr;
    QCheckBox* m_thirty = nullptr;
    QWidget* m_leadRow = nullptr;
    QLineEdit* m_lead = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
};

}  // namespace corvallet
