#pragma once

#include <QMainWindow>

class ContentView;
struct MainWindowServices;

// The main window: the content view and the menu bar. Closing it asks the delegate for an orderly
// termination instead of ending at once.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(const MainWindowServices& services, QWidget* parent = nullptr);
    static constexpr QSize defaultSize{1600, 1000};

    ContentView* contentView() const { return content_; }
    // Shows the window as a launch opens it: at its size, or maximized on a screen too small for it.
    void showAtLaunch();
    // Lets the next close go through (the termination has finished).
    void allowClose() { closeAllowed_ = true; }

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ContentView* content_ = nullptr;
    bool closeAllowed_ = false;
};
