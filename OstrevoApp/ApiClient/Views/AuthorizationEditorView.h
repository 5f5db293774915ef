#pragma once

#include "ApiClient/Model/PostmanTabState.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QVBoxLayout;

// The Authorization tab: the auth kind and the fields of that kind, each stored under its own key of the
// tab's authConfig, so values typed for one kind survive switching to another.
class AuthorizationEditorView : public QWidget {
    Q_OBJECT

public:
    explicit AuthorizationEditorView(PostmanTabRef tab, QWidget* parent = nullptr);

    QComboBox* kindMenu() const { return kindMenu_; }
    // The field stored under key in the current form, or null.
    QLineEdit* field(const QString& key) const;

private:
    void rebuildForm();
    void syncFields();
    void store(const QString& key, const QString& text);

    PostmanTabRef tab_;
    QComboBox* kindMenu_ = nullptr;
    QWidget* form_ = nullptr;
    QVBoxLayout* formHost_ = nullptr;
    AuthType shownKind_ = AuthType::none;
};
