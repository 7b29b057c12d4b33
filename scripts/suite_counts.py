"""The counts of one suite of scripts/test.sh, from what its runs left in
its folder: the JUnit files of CTest (*.xml) and the output of Python's
unittest run directly (*.unittest.log).

A skip is never a pass: a CTest test that GoogleTest or unittest skipped
whole is counted skipped, one that skipped some of its cases is named with
them, and unittest's own skips are counted as such. Prints the suite's note
(empty when nothing ran) and exits 3 when nothing but skips ran.

Usage: suite_counts.py FOLDER
"""
import glob
import re
import sys
import xml.etree.ElementTree as tree

# unittest's last words: "Ran 3 tests in 1.2s" then "OK", "OK (skipped=1)" or
# "FAILED (failures=1, errors=2, skipped=1)".
RAN = re.compile(r"^Ran (\d+) tests? in ", re.M)
VERDICT = re.compile(r"^(OK|FAILED)(?: \((.*)\))?$", re.M)
# unittest -v: "test_x (module.Class.test_x) ... skipped 'why'", also for a
# whole class ("setUpClass (module.Class) ... skipped 'why'").
UNITTEST_SKIP = re.compile(r"^(\S+ \([\w.]+\)) \.\.\. skipped '(.*)'$", re.M)
# GoogleTest: "[  SKIPPED ] Suite.Case (0 ms)", and its list at the end.
GTEST_RAN = re.compile(r"^\[==========\] (\d+) tests? from .* ran\.", re.M)
GTEST_SKIP = re.compile(r"^\[  SKIPPED \] (\S+\.\S+)", re.M)


def unittest_runs(output):
    """(cases run, cases skipped, cases failed) of each unittest run in output."""
    runs = []
    for ran in RAN.finditer(output):
        verdict = VERDICT.search(output, ran.end())
        if not verdict:
            continue
        parts = dict(part.split("=") for part in (verdict.group(2) or "").split(", ") if "=" in part)
        failed = int(parts.get("failures", 0)) + int(parts.get("errors", 0)) + int(parts.get("unexpected successes", 0))
        runs.append((int(ran.group(1)), int(parts.get("skipped", 0)), failed))
    return runs


def inner_skips(output):
    """(cases run, names of those skipped) of the GoogleTest and unittest runs
    in a CTest test's output."""
    names = {match.group(1) + ": " + match.group(2) for match in UNITTEST_SKIP.finditer(output)}
    names |= {match.group(1) for match in GTEST_SKIP.finditer(output)}
    ran = sum(int(match.group(1)) for match in GTEST_RAN.finditer(output))
    skipped = len({match.group(1) for match in GTEST_SKIP.finditer(output)})
    for cases, unittest_skipped, _ in unittest_runs(output):
        ran += cases
        skipped += unittest_skipped
    while len(names) < skipped:  # a run without -v names none
        names.add(f"{skipped - len(names)} more, unnamed")
    return ran, skipped, sorted(names)


def main(folder):
    passed = failed = skipped = 0
    partly = []  # (test, cases skipped in it)
    for path in sorted(glob.glob(folder + "/*.xml")):
        for case in tree.parse(path).getroot().iter("testcase"):
            reason = case.find("skipped")
            output = case.findtext("system-out") or ""
            if case.get("status") == "run":
                ran, inside, names = inner_skips(output)
                if inside and inside >= ran:
                    skipped += 1
                    partly.append((case.get("name"), names, True))
                else:
                    passed += 1
                    if inside:
                        partly.append((case.get("name"), names, False))
            elif reason is not None and (reason.get("message", "").startswith("SKIP_") or
                                         reason.get("message") == "Disabled"):
                skipped += 1
            else:
                failed += 1
    notes = []
    if passed + failed + skipped:
        notes.append(f"{passed + failed + skipped} CTest tests: {passed} passed, {failed} failed, {skipped} skipped")
    for name, names, whole in partly:
        notes.append(f"{name} {'skipped whole' if whole else 'skipped in part'}: {'; '.join(names)}")
    cases_passed = 0
    for path in sorted(glob.glob(folder + "/*.unittest.log")):
        with open(path, encoding="utf-8", errors="replace") as log:
            output = log.read()
        runs = unittest_runs(output)
        if not runs:
            notes.append(f"{path}: no unittest summary (the run ended early)")
            continue
        ran = sum(run[0] for run in runs)
        inside = sum(run[1] for run in runs)
        broken = sum(run[2] for run in runs)
        cases_passed += ran - inside - broken
        names = sorted(match.group(1) + ": " + match.group(2) for match in UNITTEST_SKIP.finditer(output))
        notes.append(f"{ran} unittest cases: {ran - inside - broken} passed, {broken} failed, {inside} skipped"
                     + (f" ({'; '.join(names)})" if names else ""))
        skipped += inside
        failed += broken
    print("".join("; " + note for note in notes))
    return 3 if skipped and not passed and not cases_passed and not failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
