#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// A centred symbol, title and detail on the text background: the player's "No media to preview" and
// "Cannot play media" panels.
class MessagePanel : public QWidget {
    Q_OBJECT

public:
    MessagePanel(const QString& symbol, const QString& title, const QString& detail,
                 QWidget* parent = nullptr);
    QString title() const;
    QString detail() const;

private:
    QLabel* title_;
    QLabel* detail_;
};
