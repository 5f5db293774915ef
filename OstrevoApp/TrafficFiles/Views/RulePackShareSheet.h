#pragma once

#include "Navigation/NavigationManager.h"
#include "Platform/Workspace.h"

#include <QDialog>
#include <QPointer>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

// The sheet shown for an exported rule pack: what the file holds, its name and size, and the ways to pass
// it on (the share menu under the wide button, the file manager, the path on the clipboard).
class RulePackShareSheet : public QDialog {
    Q_OBJECT

public:
    RulePackShareSheet(NavigationManager& navigation, const RulePackShareSession& session,
                       Platform::Workspace& workspace, QWidget* parent = nullptr);

    const RulePackShareSession& session() const { return session_; }
    // A newer export takes the place of the one shown.
    void setSession(const RulePackShareSession& session);

    void revealInFinder();
    void copyPath();
    // Clears the share session, which closes the sheet.
    void dismiss();

    // What the desktop offers for the one file; opened under the wide button.
    QMenu* shareMenu();
    void showShareMenu();
    QPushButton* shareButton() const { return shareButton_; }

private:
    // Build steps of the constructor, in the order the widgets are made.
    QHBoxLayout* buildTitleBar();
    QHBoxLayout* buildIntro(QWidget* content);
    QVBoxLayout* buildFacts(QWidget* content);
    QVBoxLayout* buildSend(QWidget* content);
    QHBoxLayout* buildFileButtons(QWidget* content);

    QString filePath() const;
    void emailFile();
    void copyFile();

    NavigationManager& navigation_;
    Platform::Workspace& workspace_;
    RulePackShareSession session_;
    QLabel* fileName_ = nullptr;
    QLabel* size_ = nullptr;
    QPushButton* shareButton_ = nullptr;
    QPointer<QMenu> menu_;
};
