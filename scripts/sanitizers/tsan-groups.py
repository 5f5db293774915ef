#!/usr/bin/env python3
"""Groups ThreadSanitizer reports (the files a run with log_path= writes) by the first frame of each access
outside the sanitizer's own interceptors, most frequent first, so a run with halt_on_error=0 can be judged group
by group.

usage: tsan-groups.py [--top N] [--show K] [--race-lines FILE] LOG_FILE_OR_FOLDER...
--show K prints one whole report of each of the K largest groups. --race-lines FILE leaves out the reports that
FILE's race: lines would quiet, matched as ThreadSanitizer matches them: against the function, file and module of
every frame of both accesses and of the threads' creation stacks, as a substring with * wildcards."""
import argparse
import collections
import fnmatch
import os
import re
import sys

FRAME = re.compile(r"^\s+#\d+ (.*?) (<null>|\S+) \((\S+?)\+0x[0-9a-f]+\)$")


def report_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                yield os.path.join(path, name)
        else:
            yield path


def reports(text):
    for chunk in text.split("==================\n"):
        if "WARNING: ThreadSanitizer:" in chunk:
            yield chunk


def stacks(report):
    """(heading, frames) for each stack of the report in order; frames are (function, file, module)."""
    result = []
    heading = ""
    current = None
    for line in report.splitlines():
        match = FRAME.match(line)
        if match:
            if current is None:
                current = []
                result.append((heading, current))
            current.append(match.groups())
            continue
        current = None
        if line.strip():
            heading = line.strip()
    return result


def first_own_frame(frames):
    """The interceptor (if any), the first frame outside it and, when that one has no name, the first named
    frame below it."""
    interceptor = ""
    for index, (function, _, module) in enumerate(frames):
        if "libtsan" in module:
            interceptor = interceptor or function + " < "
            continue
        text = f"{interceptor}{function} [{os.path.basename(module)}]"
        if function == "<null>":
            named = next((f for f, _, _ in frames[index + 1 :] if f != "<null>"), "?")
            text += f" < {named}"
        return text
    return "?"


def accesses(report):
    return [frames for heading, frames in stacks(report) if not heading.startswith(("Location", "Thread", "Mutex"))]


def key_of(report):
    kind = re.search(r"WARNING: ThreadSanitizer: ([^(\n]*)", report).group(1).strip()
    return (kind, *[first_own_frame(frames) for frames in accesses(report)[:2]])


def race_lines(path):
    with open(path) as f:
        return [line.strip()[len("race:") :] for line in f if line.strip().startswith("race:")]


def matches(pattern, text):
    if not text or text == "<null>":
        return False
    glob = ("" if pattern.startswith("^") else "*") + pattern.strip("^$") + ("" if pattern.endswith("$") else "*")
    return fnmatch.fnmatchcase(text, glob)


def quieted_by(report, patterns):
    for heading, frames in stacks(report):
        if heading.startswith("Location"):
            continue
        for frame in frames:
            for pattern in patterns:
                if any(matches(pattern, part) for part in frame):
                    return pattern
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--top", type=int, default=40)
    parser.add_argument("--show", type=int, default=0)
    parser.add_argument("--race-lines")
    args = parser.parse_args()
    patterns = race_lines(args.race_lines) if args.race_lines else []
    groups = collections.Counter()
    quieted = collections.Counter()
    sample = {}
    for path in report_files(args.paths):
        with open(path, errors="replace") as f:
            text = f.read()
        for report in reports(text):
            pattern = quieted_by(report, patterns)
            if pattern:
                quieted[pattern] += 1
                continue
            key = key_of(report)
            groups[key] += 1
            sample.setdefault(key, (path, report))
    for pattern, count in quieted.most_common():
        print(f"quieted {count:6d}  race:{pattern}")
    print(f"{sum(groups.values())} reports in {len(groups)} groups")
    for key, count in groups.most_common(args.top):
        print(f"{count:6d}  " + "  |  ".join(key))
    for key, _ in groups.most_common(args.show):
        path, report = sample[key]
        print("\n" + "#" * 100 + "\n" + "  |  ".join(key) + f"\n{path}\n" + report)
    return 0


if __name__ == "__main__":
    sys.exit(main())
