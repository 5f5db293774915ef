#pragma once

#include "Platform/FileDialogs.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <optional>

// Answers the app's save and open panels and its alerts as a test scripts them, and keeps what was asked.
// Queued answers are used first, then the standing one; unscripted panels are cancelled and unscripted
// alerts answer -1.
class FakeFileDialogs : public Platform::FileDialogs {
public:
    std::deque<std::optional<QString>> saveAnswers;
    std::optional<QString> saveAnswer;
    std::deque<QStringList> openAnswers;
    QStringList openAnswer;
    std::deque<int> alertAnswers;
    int alertAnswer = -1;

    QList<Platform::SavePanelOptions> savePanels;
    QList<Platform::OpenPanelOptions> openPanels;
    QList<Platform::AlertOptions> alerts;
    // Called as each panel or alert is shown, before it is answered (for a test's own log of events).
    std::function<void()> onSavePanel;
    std::function<void(const Platform::AlertOptions&)> onAlert;

    void runSavePanel(const Platform::SavePanelOptions& options,
                      std::function<void(std::optional<QString>)> done) override {
        savePanels.append(options);
        if (onSavePanel) {
            onSavePanel();
        }
        done(next(saveAnswers, saveAnswer));
    }
    void runOpenPanel(const Platform::OpenPanelOptions& options,
                      std::function<void(QStringList)> done) override {
        openPanels.append(options);
        done(next(openAnswers, openAnswer));
    }
    void showAlert(const Platform::AlertOptions& options) override {
        alerts.append(options);
        if (onAlert) {
            onAlert(options);
        }
    }
    void runAlert(const Platform::AlertOptions& options, std::function<void(int)> done) override {
        showAlert(options);
        done(next(alertAnswers, alertAnswer));
    }

    // Each alert's message, or its message and informative text joined by separator.
    QStringList alertMessages() const {
        QStringList out;
        for (const Platform::AlertOptions& alert : alerts) {
            out << alert.messageText;
        }
        return out;
    }
    QStringList alertTexts(const QString& separator) const {
        QStringList out;
        for (const Platform::AlertOptions& alert : alerts) {
            out << alert.messageText + separator + alert.informativeText;
        }
        return out;
    }

private:
    template <class T> static T next(std::deque<T>& queued, const T& standing) {
        if (queued.empty()) {
            return standing;
        }
        T answer = std::move(queued.front());
        queued.pop_front();
        return answer;
    }
};
