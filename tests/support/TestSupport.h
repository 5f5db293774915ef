#pragma once

// Small helpers every app test may share.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <utility>

class QPushButton;

// Processes Qt events until the predicate holds (true) or the deadline passes (false). The default deadline
// is for a loaded machine (a 2-core runner beside sanitizer builds): a wait ends as soon as the predicate
// holds, so only a failing test waits it out.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 30000);

// Waits until the app's background work (Scheduler::standard().background) and Qt's global pool are idle;
// what they post to the main thread is still to be processed.
void waitForBackgroundWork();

// The data folder of this test process (OSTREVO_DATA_DIR, set by the test runner before anything starts).
QString testDataDir();

// Whole-file helpers; readFile gives an empty array for a missing file.
QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& contents);

// A folder of its own for one test, removed with the object.
class TempFolder {
public:
    TempFolder();
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// How far a button's label is drawn from its left and right edges: the dark columns inside it, drawn black on
// white, its outline left out.
std::pair<int, int> labelClearance(QPushButton* button);
