#pragma once

class QThreadPool;

namespace Platform {

// The threads of the app's background work (runThenOnMain, Scheduler::background). Not Qt's global pool: Qt's
// painting splits large fills over that one and waits for them on the main thread, so work that waits on the
// core there would stall the window until the core answers.
QThreadPool& backgroundPool();
// The threads of passes split in slices (runSlices), apart from the background work: a pass's slices never
// queue behind a job, nor jobs behind a pass that fills every thread.
QThreadPool& slicePool();

} // namespace Platform
