"""What the stand-in runtime says about a run: its own lines on standard
output, the options it was created with, the arguments main received, the
JarFiles it opened and closed."""

import re

PREFIX = "standin: "

# tether's own options come last: the command that monitoring tools show
# (when an application runs), the launcher's name, the exit and abort hooks.
LAUNCHER = "-Dsun.java.launcher=tether"
END_HOOKS = [LAUNCHER, "exit", "abort"]


def without_own_options(options):
    """The options before tether's own, which must be there."""
    assert options[-3:] == END_HOOKS, options
    options = options[:-3]
    if options and options[-1].startswith("-Dsun.java.command="):
        options = options[:-1]
    return options


def lines(result):
    return [line[len(PREFIX):] for line in result.stdout.splitlines() if line.startswith(PREFIX)]


def launcher_stdout(result):
    """Standard output without the stand-in's lines."""
    return "".join(line for line in result.stdout.splitlines(keepends=True)
                   if not line.startswith(PREFIX))


def vm_options(result):
    """The options the virtual machine was created with, in order, without
    tether's own."""
    options = []
    for line in lines(result):
        match = re.fullmatch(r"option\[(\d+)\]=(.*)", line)
        if match:
            assert int(match.group(1)) == len(options), line
            options.append(match.group(2))
    return without_own_options(options) if options else options


def main_arguments(result):
    return [line.split("=", 1)[1] for line in lines(result) if line.startswith("arg[")]


def jar_files(result):
    """("opened" or "closed", path) for each JarFile event, in order."""
    events = []
    for line in lines(result):
        match = re.fullmatch(r"JarFile (.*) (opened|closed)", line)
        if match:
            events.append((match.group(2), match.group(1)))
    return events


def each_closed_at_once(paths):
    """The events of JarFiles of these paths, each closed before the next
    one opens."""
    return [(event, path) for path in paths for event in ("opened", "closed")]
