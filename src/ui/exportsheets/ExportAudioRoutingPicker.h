#pragma once

#include "export/ExportAudioRouting.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace corvallet {

class ExportSheetModel;

// The AUDIO block of the clip export sheet: which audio goes into the clip,
// down to single tracks for "Choose tracks…". Holds no state: everything is
// the sheet model's, refreshed when it changes.
class ExportAudioRoutingPicker : public QWidget {
    Q_OBJECT

public:
    explicit ExportAudioRoutingPicker(ExportSheetModel& model, QWidget* parent = nullptr);

    // The routings offered for a file, in menu order.
    static QList<ExportAudioRouting::Choice> offeredRoutings(int trackCount, const QStringList& names);
    static QString label(ExportAudioRouting::Choice choice);
    static QString helpText(ExportAudioRouting::Choice choice);
    // The name as stored when it holds more than spaces, else "Track n".
    static QString trackLabel(int index, const QStringList& names);

    QComboBox* menu() const { return m_menu; }
    QLabel* help() const { return m_help; }
    QLabel* noAudioLine() const { return m_noAudio; }
    QLabel* nothingSelectedWarning() const { return m_warning; }
    QList<QCheckBox*> trackBoxes() const { return m_boxes; }
    bool showsSpinner() const;

private:
    void refresh();

    ExportSheetModel& m_model;
    QStackedWidget* m_stack = nullptr;
    QComboBox* m_menu = nullptr;
    QLabel* m_help = nullptr;
    QLabel* m_noAudio = nullptr;
    QLabel* m_warning = nullptr;
    QWidget* m_customColumn = nullptr;
    QVBoxLayout* m_boxesLayout = nullptr;
    QList<QCheckBox*> m_boxes;
    QList<ExportAudioRouting::Choice> m_offered;
};

}  // namespace corvallet
