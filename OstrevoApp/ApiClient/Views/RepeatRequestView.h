#pragma once

#include "ApiClient/Execution/PostmanRequestWorkspace.h"
#include "ApiClient/Model/PostmanTabState.h"

#include <QDialog>

class PostmanWorkspaceViewModel;
class QLabel;
class QPushButton;
class RequestWorkspaceView;

// A captured request opened in the full request editor and sent again, in a tab of its own that is not
// one of the API client's tabs and goes away with the sheet.
class RepeatRequestView : public QDialog {
    Q_OBJECT

public:
    RepeatRequestView(PostmanTabRef tab, PostmanWorkspaceViewModel& vm,
                      PostmanRequestWorkspace::Services services, QWidget* parent = nullptr);

    const PostmanTabRef& tab() const { return tab_; }
    RequestWorkspaceView* workspace() const { return workspace_; }
    QPushButton* closeButton() const { return close_; }
    // Shown when the captured body was not text and was left out.
    QLabel* binaryNote() const { return binaryNote_; }

private:
    PostmanTabRef tab_;
    RequestWorkspaceView* workspace_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* binaryNote_ = nullptr;
};
