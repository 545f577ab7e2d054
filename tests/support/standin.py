"""What the stand-in runtime says about a run: its own lines on standard
output, the options it was created with, the arguments main received, the
JarFiles it opened and closed."""

import re

PREFIX = "standin: "

# tether gives the runtime its exit and abort hooks, always last.
END_HOOKS = ["exit", "abort"]


def lines(result):
    return [line[len(PREFIX):] for line in result.stdout.splitlines() if line.startswith(PREFIX)]


def launcher_stdout(result):
    """Standard output without the stand-in's lines."""
    return "".join(line for line in result.stdout.splitlines(keepends=True)
                   if not line.startswith(PREFIX))


def vm_options(result):
    """The options the virtual machine was created with, in order, without
    the exit and abort hooks."""
    options = []
    for line in lines(result):
        match = re.fullmatch(r"option\[(\d+)\]=(.*)", line)
        if match:
            assert int(match.group(1)) == len(options), line
            options.append(match.group(2))
    if options:
        assert options[-2:] == END_HOOKS, options
        options = options[:-2]
    return options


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
