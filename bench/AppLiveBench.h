// The app kept live at a large list: what a new exchange, a trickle, a search, a sidebar group, a body rule
// and a quit cost once it holds N exchanges.
#pragma once

// bench_appload live [<exchanges>] (and its child, live-app).
int runLiveBench(int argc, char** argv);
