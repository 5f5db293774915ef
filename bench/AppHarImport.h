// A large HAR file imported through the app's menu code with its window shown and its own engine running.
#pragma once

// bench_appload harimport <file.har> [<entries>]: prints "<name> <value> <unit>" lines:
//   har_import_peak_rss_mb        the most resident memory seen (every 20 ms) from the import until the
//                                 file's entries are listed and its copy is kept as a session
//   har_import_peak_rss_ratio     that peak over the file's size (goal: <= 3)
//   har_import_longest_stall_ms   the longest gap of a 5 ms timer on the main thread meanwhile
//   har_import_total_ms           from the import until then
// <entries>: the number the list must reach (every entry of the file); without it, until the import ends.
int runHarImportBench(int argc, char** argv);
