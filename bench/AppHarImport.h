// A large HAR file imported through the app's menu code with its window shown and its own engine running.
#pragma once

// bench_appload harimport <file.har> [<entries> [<second.har> <new entries>]]: prints "<name> <value> <unit>"
// lines:
//   har_import_peak_rss_mb        the most resident memory seen (every 20 ms) from the import until the
//                                 file's entries are listed and its copy is kept as a session
//   har_import_peak_rss_ratio     that peak over the file's size (goal: <= 3)
//   har_import_longest_stall_ms   the longest gap of a 5 ms timer on the main thread meanwhile
//   har_import_total_ms           from the import until then
// <entries>: the number the list must reach (every entry of the file); without it, until the import ends.
// With a second file, opened a second after the first is listed, until the list holds <new entries> more
// (none for the same file opened again) and that import has ended:
//   har_import_second_peak_rss_mb       the most resident memory seen meanwhile
//   har_import_second_longest_stall_ms  the longest gap of the 5 ms timer meanwhile
//   har_import_second_total_ms          from the second import until then
int runHarImportBench(int argc, char** argv);
