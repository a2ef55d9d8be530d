#!/usr/bin/python3
"""The Windows workflow does what it is for, through its script:

    workflow_test.py SOURCE-DIR

Every `run:` of .github/workflows/windows.yml is one call of tools/windows-ci/windows-ci.sh
with a step the script has; the builds cover the presets msvc-x86 and msvc-x64 and mingw-w64;
the tests run for both MSVC builds and the mingw-w64 one, the client library's 32- and 64-bit;
windows-check runs without --service and with it, after the program's install; the artifact
keeps the script's output folder, also when a step failed. Exits 1 on any miss.
"""
import os
import re
import sys


def main():
    source = sys.argv[1]
    workflow = open(os.path.join(source, ".github", "workflows", "windows.yml"), encoding="utf-8").read()
    script = open(os.path.join(source, "tools", "windows-ci", "windows-ci.sh"), encoding="utf-8").read()
    known = set(re.findall(r"^  ([a-z-]+)\) ", script, re.M))
    runs = re.findall(r"^\s+run: (.+)$", workflow, re.M)
    failures = []
    calls = []
    for run in runs:
        match = re.fullmatch(r"tools/windows-ci/windows-ci\.sh ([a-z-]+)(.*)", run.strip())
        if not match:
            failures.append("a step runs something else than the script: %s" % run)
        elif match.group(1) not in known:
            failures.append("the script has no step %s" % match.group(1))
        else:
            calls.append((match.group(1), match.group(2).split()))
    wanted = [
        ("build-msvc", lambda a: a[:1] == ["msvc-x86"], "an MSVC x86 build"),
        ("build-msvc", lambda a: a[:1] == ["msvc-x64"], "an MSVC x64 build"),
        ("build-mingw", lambda a: len(a) >= 1, "a mingw-w64 build"),
        ("test", lambda a: a[:1] == ["build/msvc-x86"] and "'^gtest-client$'" not in a, "the x86 test programs"),
        ("test", lambda a: a[:1] == ["build/msvc-x86"] and "'^gtest-client$'" in a, "the client tests, 32-bit"),
        ("test", lambda a: a[:1] == ["build/msvc-x64"] and "'^gtest-client$'" in a, "the client tests, 64-bit"),
        ("test", lambda a: a[:1] == ["build/mingw"], "the mingw-w64 test programs"),
        ("install", lambda a: len(a) == 1, "the program's install"),
        ("windows-check", lambda a: "--service" not in a, "windows-check without --service"),
        ("windows-check", lambda a: "--service" in a, "windows-check --service"),
    ]
    for step, test, what in wanted:
        if not any(name == step and test(arguments) for name, arguments in calls):
            failures.append("no step runs %s" % what)
    order = [name for name, _ in calls]
    if "install" in order and "windows-check" in order and order.index("install") > order.index("windows-check"):
        failures.append("windows-check runs before the program's install")
    if not re.search(r"if: always\(\)\s+uses: actions/upload-artifact@\S+\s+with:(?:\s+\S.*)*?\s+path: ci-out/", workflow):
        failures.append("no artifact keeps ci-out/ whatever the steps gave")
    if "VESKEL_CI_OUT" in workflow or 'out=${VESKEL_CI_OUT:-$root/ci-out}' not in script:
        failures.append("the script's output folder is not the artifact's ci-out/")
    for failure in failures:
        print("FAILED  " + failure)
    print("ok      %d steps, each a call of the script, cover the builds, tests and checks" % len(calls)
          if not failures else "%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
