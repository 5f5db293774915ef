#pragma once

#include "ApiClient/Execution/PostmanRequestWorkspace.h"
#include "ApiClient/Model/PostmanTabState.h"
#include "ApiClient/Views/SaveRequestSheet.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class PostmanWorkspaceViewModel;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSplitter;
class QToolButton;
class RequestEditorView;
class ResponsePaneView;

// One open request: the URL bar (method, URL, Send, Save) over the request editor and the response pane.
// Everything edits the tab in place; Send hands the tab to the send pipeline.
class RequestWorkspaceView : public QWidget {
    Q_OBJECT

public:
    static inline const QStringList methods{"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"};
    static inline const QString defaultFolder = QStringLiteral("My Collection");

    RequestWorkspaceView(PostmanTabRef tab, PostmanWorkspaceViewModel& vm,
                         PostmanRequestWorkspace::Services services, QWidget* parent = nullptr);
    ~RequestWorkspaceView() override;

    const PostmanTabRef& tab() const { return tab_; }
    // The proposed name and folder of the Save sheet.
    struct SaveProposal {
        QString name;
        QString folder;
    };
    static SaveProposal proposeSave(const PostmanTabState& tab);
    // Proposes afresh and opens the Save sheet.
    void prepareSave();
    void sendRequest();

    QToolButton* methodMenu() const { return methodMenu_; }
    QLineEdit* urlField() const { return urlField_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* saveButton() const { return save_; }
    QWidget* progressIndicator() const { return progress_; }
    QSplitter* splitter() const { return splitter_; }
    RequestEditorView* editor() const { return editor_; }
    ResponsePaneView* responsePane() const { return response_; }
    SaveRequestSheet* saveSheet() const { return saveSheet_; }
    PostmanRequestWorkspace* pipeline() const { return pipeline_; }

private:
    void buildMethodMenu();
    void buildUrlField();
    // Send, with its progress inside it, and Save.
    void addSendAndSave(QHBoxLayout* bar);
    // Save and Send from the keyboard.
    void addShortcuts();
    void refresh();

    PostmanTabRef tab_;
    PostmanWorkspaceViewModel& vm_;
    PostmanRequestWorkspace* pipeline_ = nullptr;
    QToolButton* methodMenu_ = nullptr;
    QLineEdit* urlField_ = nullptr;
    bool typingUrl_ = false;
    // The URL field's text as last typed, and the tab's URL text it read as.
    struct TypedUrl {
        QString text;
        QString reads;
    };
    std::optional<TypedUrl> typedUrl_;
    QPushButton* send_ = nullptr;
    QWidget* progress_ = nullptr;
    QPushButton* save_ = nullptr;
    QSplitter* splitter_ = nullptr;
    RequestEditorView* editor_ = nullptr;
    ResponsePaneView* response_ = nullptr;
    QPointer<SaveRequestSheet> saveSheet_;
};
