#pragma once

#include "model/CueExportFormat.h"

#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

class SegmentedControl;
class UserDefaults;

// The cue list export sheet: the target (a spreadsheet, grandMA2/3 macros,
// an Eos ASCII show file, CuePoints sheets) and the numbering of the
// exported cuepoints, remembered in the user defaults ("cueExport.*").
// "Export…" hands the clamped values over once, then closes the sheet.
class CueListExportSheet : public QDialog {
    Q_OBJECT

public:
    using Export = std::function<void(CueExportFormat format, qint64 sequence, double firstCue, double step, double fade)>;

    CueListExportSheet(int cuepointCount, UserDefaults& defaults, Export onExport, QWidget* parent = nullptr);

    // The stored format; a raw value naming none reads as the spreadsheet.
    CueExportFormat format() const;
    qint64 sequence() const;
    double firstCue() const;
    double step() const;
    double fade() const;

    static QString label(CueExportFormat format);
    static QString description(CueExportFormat format);
    static std::optional<QString> importInstruction(CueExportFormat format);
    // "Builds 12 empty cues for you to program into. …"
    static QString destinationNote(CueExportFormat format, int cuepointCount);
    static QString countText(int cuepointCount);
    // A typed number in the user's locale; none when it does not read as a
    // finite number.
    static std::optional<double> parseField(const QString& text);
    // The sequence a typed value stores: whole, at least 1; none past the int range.
    static std::optional<qint64> sequenceFromTyped(double value);

    SegmentedControl* formatControl() const { return m_format; }
    QLineEdit* sequenceField() const { return m_sequence; }
    QLabel* sequenceLabel() const { return m_sequenceLabel; }
    QLineEdit* firstCueField() const { return m_firstCue; }
    QLineEdit* stepField() const { return m_step; }
    QLineEdit* fadeField() const { return m_fade; }
    QLabel* descriptionLabel() const { return m_description; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* instructionLabel() const { return m_instruction; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The fields' visibility as the format asks, without showing the sheet.
    bool showsSequence() const;
    bool showsFade() const;

private:
    void refresh();
    QLineEdit* numberField(const QString& key, double fallback, bool isSequence);

    int m_count = 0;
    UserDefaults& m_defaults;
    Export m_onExport;
    SegmentedControl* m_format = nullptr;
    QWidget* m_sequenceColumn = nullptr;
    QLabel* m_sequenceLabel = nullptr;
    QLineEdit* m_sequence = nullptr;
    QLineEdit* m_firstCue = nullptr;
    QLineEdit* m_step = nullptr;
    QWidget* m_fadeColumn = nullptr;
    QLineEdit* m_fade = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_instruction = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_export = nullptr;
};

}  // namespace corvallet
