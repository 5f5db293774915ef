// Time to first paint of the response body previews for large JSON bodies, and the longest gap between ticks
// of a 5 ms timer on the GUI thread while they load; the same for the request Raw tab. Offscreen; prints
// "<name> <value> <unit>" lines.

#include "BodyPreview/BodyFormatter.h"
#include "BodyPreview/Views/ExpandedBodyView.h"
#include "BodyPreview/Views/JSONSyntaxHighlighter.h"
#include "BodyPreview/Views/JsonTreeView.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "Inspector/RawPreviewText.h"
#include "Inspector/Views/RequestPane.h"
#include "Inspector/Views/RequestRawPreviewView.h"
#include "Inspector/Views/TrafficDetailViewInline.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"
#include "Traffic/EntryReader.h"
#include "Traffic/TrafficFeed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

QElapsedTimer sinceStart;
qint64 lastTick = 0;
qint64 longestStall = 0;
// The longest stall of each phase: inline, expanded, tree, closing.
qint64 phaseStall[4] = {0, 0, 0, 0};
int phase = 0;

// CPU time of the calling thread, in milliseconds.
qint64 threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void waitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The same, sleeping until the next event rather than spinning, so that the GUI thread's CPU time is the
// work of what is measured (the 5 ms ticker wakes it at least that often).
void waitSleeping(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Processes events until a paint reached the widget or one of its children.
struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
    void watch(QWidget* w) {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>()) {
            child->installEventFilter(this);
        }
    }
};

QByteArray prettyJson(size_t targetBytes) {
    nlohmann::json array = nlohmann::json::array();
    size_t size = 0;
    for (int i = 0; size < targetBytes; ++i) {
        nlohmann::json item = {{"id", i},
                               {"name", "item " + std::to_string(i)},
                               {"active", i % 2 == 0},
                               {"score", i * 1.5},
                               {"tags", {"a", "b", nullptr}},
                               {"url", "https://example.com/items/" + std::to_string(i)}};
        size += item.dump(2).size() + 4;
        array.push_back(std::move(item));
    }
    return QByteArray::fromStdString(array.dump(2));
}

QByteArray minifiedJson(size_t targetBytes) {
    nlohmann::json array = nlohmann::json::array();
    size_t size = 0;
    for (int i = 0; size < targetBytes; ++i) {
        nlohmann::json item = {
            {"id", i}, {"name", "item " + std::to_string(i)}, {"ok", true}, {"v", nullptr}};
        size += item.dump().size() + 1;
        array.push_back(std::move(item));
    }
    return QByteArray::fromStdString(array.dump());
}

// The expanded sheet of the view's body: its pretty text's first paint, then its tree's first rows.
void measureExpanded(const char* name, ResponseBodyViewInline& view) {
    QElapsedTimer t;
    t.start();
    phase = 1;
    view.openExpandedView();
    ExpandedBodyView* sheet = view.expandedView();
    if (auto* editor = sheet->findChild<JSONSyntaxHighlighter*>()) {
        bool coloured = false;
        QObject::connect(editor, &JSONSyntaxHighlighter::visibleColoured, [&] { coloured = true; });
        waitFor([&] { return editor->isReady() && coloured; });
        PaintWatch p;
        p.watch(editor->viewport());
        editor->viewport()->update();
        waitFor([&] { return p.painted; });
        std::printf("%s_expanded_pretty_first_paint %lld ms\n", name, t.elapsed());
    }
    if (!sheet->modeButtons().isEmpty()) {
        t.restart();
        phase = 2;
        sheet->setMode(ExpandedJsonMode::tree);
        waitFor([&] { return sheet->hasTree() || !sheet->errorTexts().isEmpty(); });
        if (auto* tree = sheet->findChild<JsonTreeView*>()) {
            PaintWatch p;
            p.watch(tree->viewport());
            tree->viewport()->update();
            waitFor([&] { return p.painted; });
        }
        std::printf("%s_tree_first_rows %lld ms\n", name, t.elapsed());
    }
}

// The inspector's path: the body arrives decoded (the core's decoder ran on its own queue).
void measureDecodedInline(const char* name, const QByteArray& body, const ResponseBodyInputs& in) {
    const FormattedBody f = formatBodyForDisplay(body, in.response.headers, 200);
    ResponseBodyInputs decoded = in;
    decoded.entryId += QStringLiteral("-decoded");
    decoded.decoded = DisplayedBody{f.text, f.isJson, f.isBinary};
    ResponseBodyViewInline inspector(Platform::Scheduler::standard());
    inspector.resize(1200, 800);
    inspector.show();
    QElapsedTimer d;
    d.start();
    inspector.setInputs(decoded);
    waitFor([&] {
        return inspector.isSettled() && inspector.presentation().branch != ResponseBodyBranch::DecodingBlank;
    });
    PaintWatch p;
    p.watch(&inspector);
    inspector.update();
    waitFor([&] { return p.painted; });
    std::printf("%s_inline_first_paint_decoded %lld ms\n", name, d.elapsed());
}

void run(const char* name, const QByteArray& body) {
    longestStall = 0;
    phaseStall[0] = phaseStall[1] = phaseStall[2] = phaseStall[3] = 0;
    phase = 0;
    lastTick = sinceStart.elapsed();
    ResponseBodyInputs in;
    in.response.statusCode = 200;
    in.response.headers = {{"content-type", "application/json"}};
    in.response.body = body;
    in.entryId = QString::fromLatin1(name);
    in.requestMethod = "GET";
    in.tunnelHost = "api.example.com";
    in.scheme = "http";

    ResponseBodyViewInline view(Platform::Scheduler::standard());
    view.resize(1200, 800);
    view.show();
    QElapsedTimer t;
    t.start();
    view.setInputs(in);
    waitFor([&] {
        return view.isBodyMeasured() && view.presentation().branch != ResponseBodyBranch::DecodingBlank;
    });
    PaintWatch inlinePaint;
    inlinePaint.watch(&view);
    view.update();
    waitFor([&] { return inlinePaint.painted; });
    std::printf("%s_inline_first_paint %lld ms\n", name, t.elapsed());

    measureExpanded(name, view);
    phase = 3;
    view.closeExpandedView();
    QElapsedTimer closing;
    closing.start();
    while (closing.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf("%s_longest_main_thread_stall %lld ms\n", name, longestStall);
    std::printf("%s_stall_inline %lld ms\n%s_stall_expanded %lld ms\n%s_stall_tree %lld ms\n%s_stall_closing "
                "%lld ms\n",
                name, phaseStall[0], name, phaseStall[1], name, phaseStall[2], name, phaseStall[3]);
    measureDecodedInline(name, body, in);
}

// The request Raw tab of a large body: time to its first paint, to the whole text, and the longest stall.
void runRequestRaw(const char* name, const QByteArray& body) {
    HttpRequest request;
    request.method = "POST";
    request.path = "/upload";
    request.version = "HTTP/1.1";
    request.headers = {{"content-type", "application/json"}};
    request.body = body;
    const QString host = QStringLiteral("api.example.com");
    const qsizetype expectedLines = lineNumberCount(requestRawText(request, host));

    QWidget window;
    window.resize(1200, 800);
    auto* layout = new QVBoxLayout(&window);
    window.show();
    waitSleeping([] { return false; }, 100);
    longestStall = 0;
    lastTick = sinceStart.elapsed();
    QElapsedTimer t;
    t.start();
    const qint64 cpuAtOpen = threadCpuMs();
    auto* raw = new RequestRawPreviewView(request, host, &window);
    layout->addWidget(raw);
    PaintWatch p;
    p.watch(raw->viewport());
    raw->viewport()->update();
    waitSleeping([&] { return p.painted; });
    std::printf("%s_request_raw_first_paint %lld ms\n", name, t.elapsed());
    waitSleeping([&] { return raw->isComplete() && raw->lineCount() == expectedLines; });
    std::printf("%s_request_raw_complete %lld ms\n", name, t.elapsed());
    waitSleeping([] { return false; }, 100);
    std::printf("%s_request_raw_longest_stall %lld ms\n", name, longestStall);
    // The GUI thread's own work for the open, the idle 100 ms after it included.
    std::printf("%s_request_raw_gui_cpu %lld ms\n", name, threadCpuMs() - cpuAtOpen);
}

// The same Raw tab inside the inspector, as a click on a captured POST opens it: the list's copy first, the
// core's full copy read in the background, then the body's text and line index.
void runInspectorRequestRaw(const char* name, const QByteArray& body) {
    TrafficEntry entry;
    // Made here (as an import is), so its full copy is read from the feed rather than from an engine.
    entry.id = QStringLiteral("har-e1");
    entry.host = QStringLiteral("api.example.com");
    entry.scheme = QStringLiteral("https");
    entry.request.method = "POST";
    entry.request.path = "/upload";
    entry.request.version = "HTTP/1.1";
    entry.request.headers = {{"content-type", "application/json"}};
    entry.request.body = body;
    HttpResponse response;
    response.statusCode = 200;
    response.statusText = QStringLiteral("OK");
    response.version = QStringLiteral("HTTP/1.1");
    response.body = "{}";
    entry.response = response;
    TrafficEntry listed = entry;
    listed.request.body.clear();
    const qsizetype expectedLines = lineNumberCount(requestRawText(entry.request, entry.host));

    QWidget window;
    window.resize(1200, 800);
    auto* layout = new QVBoxLayout(&window);
    TrafficDetailViewInline::Inputs inputs;
    QThreadPool pool;
    TrafficFeed feed(pool);
    feed.insertLocalEntries({entry});
    waitSleeping([&] { return feed.localEntry(entry.id).has_value(); });
    const EntryReader reader(Platform::Scheduler::standard(), &feed);
    inputs.reader = &reader;
    auto* inspector = new TrafficDetailViewInline(inputs, Platform::Scheduler::standard(),
                                                 Platform::UserDefaults::standard(), &window);
    layout->addWidget(inspector);
    window.show();
    inspector->requestPane()->selectTab(RequestDetailTab::raw);
    waitSleeping([] { return false; }, 100);
    longestStall = 0;
    lastTick = sinceStart.elapsed();
    QElapsedTimer t;
    t.start();
    const qint64 cpuAtOpen = threadCpuMs();
    inspector->setEntry(listed);
    // The tab shown; one it replaced may linger hidden until deleted.
    const auto shownRaw = [&]() -> RequestRawPreviewView* {
        for (auto* raw : inspector->requestPane()->findChildren<RequestRawPreviewView*>()) {
            if (raw->isVisible()) {
                return raw;
            }
        }
        return nullptr;
    };
    waitSleeping([&] {
        RequestRawPreviewView* raw = shownRaw();
        return raw && raw->isComplete() && raw->lineCount() == expectedLines;
    });
    std::printf("%s_inspector_request_raw_complete %lld ms\n", name, t.elapsed());
    waitSleeping([] { return false; }, 1500);
    std::printf("%s_inspector_request_raw_longest_stall %lld ms\n", name, longestStall);
    std::printf("%s_inspector_request_raw_gui_cpu %lld ms\n", name, threadCpuMs() - cpuAtOpen);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    sinceStart.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [] {
        const qint64 now = sinceStart.elapsed();
        longestStall = std::max(longestStall, now - lastTick);
        phaseStall[phase] = std::max(phaseStall[phase], now - lastTick);
        lastTick = now;
    });
    ticker.start(5);

    const QByteArray big = prettyJson(10 * 1024 * 1024);
    const QByteArray line = minifiedJson(5 * 1024 * 1024);
    QByteArray invalid = line;
    invalid.chop(1);
    run("json_10mb", big);
    run("json_5mb_single_line", line);
    run("json_5mb_invalid", invalid);
    runRequestRaw("json_10mb", big);
    runRequestRaw("json_5mb_single_line", line);
    runInspectorRequestRaw("json_10mb", big);
    runInspectorRequestRaw("json_5mb_single_line", line);
    return 0;
}
