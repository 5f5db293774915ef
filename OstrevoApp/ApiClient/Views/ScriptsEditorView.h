#pragma once

#include "ApiClient/Model/PostmanTabState.h"

#include <QWidget>

class PlainTextEditor;
class QLabel;
class QPushButton;

// The Scripts tab: the pre-request and post-response scripts of a tab, with a commented template of the pm
// API shown over the editor while the script is empty.
class ScriptsEditorView : public QWidget {
    Q_OBJECT

public:
    static const QString preRequestTemplate;
    static const QString postResponseTemplate;

    explicit ScriptsEditorView(PostmanTabRef tab, QWidget* parent = nullptr);

    int scriptSubTab() const { return subTab_; }
    QPushButton* subTabButton(int index) const { return index == 0 ? preButton_ : postButton_; }
    PlainTextEditor* editor() const { return editor_; }
    // The template shown over the editor; hidden while the script holds any text.
    QLabel* templateLabel() const { return template_; }

private:
    void setSubTab(int index);
    void refresh();
    QString script() const;

    PostmanTabRef tab_;
    int subTab_ = 0;
    QPushButton* preButton_ = nullptr;
    QPushButton* postButton_ = nullptr;
    PlainTextEditor* editor_ = nullptr;
    QLabel* template_ = nullptr;
};
