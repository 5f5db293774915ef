#pragma once

#include "ApiClient/Model/PostmanTabState.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class PlainTextEditor;

// The left pane of a request tab: Params, Headers, Body, Authorization and Scripts over the tab's own fields.
// The selected tab is a field of the request tab itself.
class RequestEditorView : public QWidget {
    Q_OBJECT

public:
    static inline const QStringList titles{"Params", "Headers", "Body", "Authorization", "Scripts"};

    explicit RequestEditorView(PostmanTabRef tab, QWidget* parent = nullptr);

    QPushButton* tabButton(int index) const { return buttons_.value(index); }
    // The dot a tab label carries, if any, and its opacity.
    std::optional<QColor> dotColor(int index) const;
    double dotOpacity(int index) const;
    bool isUnderlined(int index) const;
    // The widget showing the selected tab's content.
    QWidget* content() const { return content_; }
    // Present while the Body content is shown.
    QComboBox* bodyTypePicker() const { return bodyPicker_; }
    PlainTextEditor* bodyEditor() const { return bodyEditor_; }

private:
    void refreshBar();
    void rebuildContent();
    QWidget* makeBodyEditor();

    PostmanTabRef tab_;
    QList<QPushButton*> buttons_;
    QList<QLabel*> titleLabels_;
    QList<QLabel*> dots_;
    QList<QWidget*> bars_;
    QVBoxLayout* contentHost_ = nullptr;
    QWidget* content_ = nullptr;
    qint64 shownTab_ = -1;
    QComboBox* bodyPicker_ = nullptr;
    PlainTextEditor* bodyEditor_ = nullptr;
};
