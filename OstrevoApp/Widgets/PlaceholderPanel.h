#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

// Stand-in for a panel whose subsystem is not built yet: its name and a line on what will appear there.
class PlaceholderPanel : public QWidget {
    Q_OBJECT

public:
    PlaceholderPanel(const QString& title, const QString& detail, QWidget* parent = nullptr);
    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

// Stand-in for an editor sheet whose subsystem is not built yet: names the editor, shows what it would be
// prefilled with, and closes with "Close" (running onClose, which clears whatever asked for the sheet).
class PlaceholderSheet : public QDialog {
    Q_OBJECT

public:
    PlaceholderSheet(const QString& title, const QString& detail, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString detail() const { return detail_; }

private:
    QString title_;
    QString detail_;
};
