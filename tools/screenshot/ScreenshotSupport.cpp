#include "ScreenshotSupport.h"

#include <QApplication>
#include <QElapsedTimer>

void waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

const char* const kSampleJson = R"({
  "id": 4182,
  "name": "Ostrevo \"preview\"",
  "active": true,
  "archived": false,
  "owner": null,
  "score": -12.5e3,
  "tags": ["http", "proxy", 42],
  "links": {"self": "https://api.example.com/items/4182", "next": null},
  "summary": "A long value that wraps over several lines of the preview, so the wrapping shows whether every glyph stays whole and no sideways scroll bar appears",
  "token": "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MTgyIiwibmFtZSI6Ik9zdHJldm8iLCJpYXQiOjE3NjU1MDAwMDAsImV4cCI6MTc2NTUwMzYwMH0.c2lnbmF0dXJlLXNpZ25hdHVyZS1zaWduYXR1cmU"
})";
