#pragma once

class QThreadPool;

namespace Platform {

// The threads of the app's background work (runThenOnMain, Scheduler::background). Not Qt's global pool: Qt's
// painting splits large fills over that one and waits for them on the main thread, so work that waits on the
// core there would stall the window until the core answers.
QThreadPool& backgroundPool();

} // namespace Platform
