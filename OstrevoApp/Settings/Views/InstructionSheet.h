#pragma once

#include <QStringList>

class QDialog;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The frame the instruction sheets share: a Done button that closes the sheet, over a scrolled column.
class InstructionSheet {
public:
    // Lays the frame out on the dialog; the caller fills column() with children of content(), then calls
    // finish().
    explicit InstructionSheet(QDialog* dialog);

    QPushButton* doneButton() const { return done_; }
    // The widget the column is laid out on.
    QWidget* content() const;
    QVBoxLayout* column() const { return column_; }

    // A numbered step for each text, in this platform's words.
    void addSteps(QVBoxLayout* steps, const QStringList& texts) const;
    // Ends the column with stretch and puts it in its scroll area.
    void finish();

private:
    QPushButton* done_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};
