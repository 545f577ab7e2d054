"""The program as a real service under Wine's service control manager, with
the stand-in runtime: install, start, stop through the stop port, the
status reports as the manager received them, and remove."""

import re
import signal
import time

from support import layout, proc, wine
from support.build import BUILD, PROGRAMS
from support.ini import ini_text
from support.system import free_port

STANDIN = PROGRAMS / "jvm.dll"
SVCCTL = PROGRAMS / "svcctl.exe"


class Service:
    """One installed copy of the program in a directory with blanks."""

    def __init__(self, session, name, java_class, extra_params=(), service_keys=None):
        self.session = session
        self.name = name
        self.display = f"{name} Display"
        self.port = free_port()
        home = session.root / f"{name} home" / "app dir"
        bin_dir = home / "bin"
        layout.populate(bin_dir, {"java.dll": "", "hotspot/jvm.dll": STANDIN})
        service = {"appname": name, "servicename": name, "displayname": self.display,
                   "stopport": self.port, **(service_keys or {})}
        self.exe = layout.install(bin_dir, BUILD / "tether.exe", f"{name}.exe",
                                  ini_text(service, [*extra_params, java_class]), "\r\n")
        self.standin_log = bin_dir / "hotspot" / "standin.log"
        # Each optional key that is set is echoed on a line of its own.
        self.key_lines = len(service_keys or {})

    def command(self, command):
        result = self.session.run(self.exe, command, timeout=120)
        # The configuration echo comes first: six lines, no params shown here.
        return result, result.stdout.split("\n", 6 + self.key_lines + self.param_lines())[-1]

    def param_lines(self):
        text = (self.exe.with_suffix(".ini")).read_text()
        return int(re.search(r"params=(\d+)", text).group(1))

    def sc(self, verb, *args):
        return self.session.run("sc", verb, self.name, *args)

    def svcctl(self, *args, timeout=60):
        return self.session.run(SVCCTL, args[0], self.name, *args[1:], timeout=timeout)

    def wait_state(self, state, seconds=60):
        result = self.svcctl("wait", str(state), str(seconds), timeout=seconds + 30)
        if result.returncode != 0:
            raise AssertionError(f"{self.name} did not reach state {state}: {result.stdout}")
        return parse_status(result.stdout)

    def query(self):
        return parse_status(self.svcctl("query").stdout)

    def log(self):
        return self.standin_log.read_text() if self.standin_log.exists() else ""

    def wait_log(self, text, seconds=20):
        deadline = time.monotonic() + seconds
        while text not in self.log():
            if time.monotonic() > deadline:
                raise AssertionError(f"no {text!r} in the stand-in's log: {self.log()!r}")
            time.sleep(0.05)

    def ended_log(self):
        """The log once the exit hook has returned. The stopped report is
        made inside the hook (and before a halt), so the manager says
        stopped while the stand-in's last lines may be still to come."""
        self.wait_log("standin: exit hook returned\n")
        return self.log()


def parse_status(text):
    return {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", text)}


def status_reports(session_log, name):
    """The SetServiceStatus calls of the process that registered name:
    (state, controls, win32, specific, checkpoint, wait) in order."""
    pids = re.findall(r"^([0-9a-f]{4}):[0-9a-f]{4}:trace:service:RegisterServiceCtrlHandlerExW "
                      rf'L"{re.escape(name)}"', session_log, re.M)
    reports = []
    for pid in pids:
        for match in re.finditer(rf"^{pid}:[0-9a-f]{{4}}:trace:service:SetServiceStatus \S+ "
                                 r"(\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+)$", session_log, re.M):
            service_type, *fields = (int(value, 16) for value in match.groups())
            assert service_type == 0x10, match.group(0)
            reports.append(tuple(fields))
    return reports


START_PENDING = [(2, 0, 0, 0, checkpoint, 3000) for checkpoint in range(1, 6)]
# Stop, shutdown and preshutdown are accepted in every state but start-pending.
ACCEPTED = 0x105
RUNNING = (4, ACCEPTED, 0, 0, 0, 0)


def refused_connects(session_log, port):
    """Wine's trace of connects to 127.0.0.1 at port that were refused. A
    service's own standard error is lost under Wine, as on Windows."""
    attempts = re.findall(rf"^([0-9a-f]{{4}}:[0-9a-f]{{4}}):trace:winsock:connect socket \S+, addr "
                          rf"{{ family AF_INET, address 127\.0\.0\.1, port {port} }}, len 16$",
                          session_log, re.M)
    return [thread for thread in attempts
            if re.search(rf"^{thread}:trace:winsock:connect failed, status 0xc0000236\.$",
                         session_log, re.M)]


class ServiceTest(wine.SuiteTestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = wine.Session(
            cls.__name__, "-all,+pid,trace+service,err+eventlog,trace+winsock").start()

    def service(self, name, java_class="standin.StopListener", extra_params=(), service_keys=None):
        service = Service(self.session, name, java_class, extra_params, service_keys)
        result, tail = service.command("-install")
        self.assertEqual(tail, f"{service.display} installed.\n", result)
        self.addCleanup(self.session.run, service.exe, "-remove", timeout=120)
        return service

    def test_install_registers_an_automatic_own_process_service_by_its_quoted_path(self):
        service = self.service("TetherInstall")
        config = dict(line.split("=", 1) for line in service.svcctl("config").stdout.splitlines())
        self.assertEqual(config["binary"], '"' + self.session.windows_path(service.exe) + '"')
        self.assertEqual((config["type"], config["start"], config["error"]), ("16", "2", "1"))
        self.assertEqual(config["account"], "LocalSystem")
        self.assertEqual(config["dependencies"], "")
        self.assertEqual(config["display"], service.display)

    def test_install_twice_names_the_existing_service_error(self):
        service = self.service("TetherTwice")
        result, tail = service.command("-install")
        self.assertRegex(tail, r"^CreateService failed - .* \(0x431\)\n$")
        # A failed command ends with a non-zero status, so that a script can tell.
        self.assertEqual(result.returncode, 1)

    def test_remove_when_not_installed_says_only_so(self):
        service = Service(self.session, "TetherAbsent", "standin.StopListener")
        result, tail = service.command("-remove")
        self.assertRegex(tail, r"^OpenService failed - .* \(0x424\)\n$")
        self.assertEqual(result.returncode, 1)

    def test_start_and_stop_report_the_exact_sequence(self):
        service = self.service("TetherCycle")
        # Start parameters of the manager do not reach the application.
        self.assertEqual(service.sc("start", "extra", "words").returncode, 0)
        service.wait_state(4)
        service.wait_log(f"standin: listening on {service.port}")
        self.assertEqual(service.sc("stop").returncode, 0)
        stopped = service.wait_state(1)
        self.assertEqual((stopped["win32"], stopped["specific"]), (0, 0))
        self.assertIn(f"standin: connection on {service.port}", service.log())
        self.assertIn("standin: destroyed", service.log())
        self.assertNotIn("extra", service.log())
        reports = status_reports(self.session.log(), service.name)
        head = [*START_PENDING, RUNNING]
        self.assertEqual(reports[:len(head)], head)
        # The stand-in ends at once on its request, so that one stop-pending
        # report is the rule; under load its end can take past a second,
        # which gives one more a second, the check point moving on.
        pending, stopped = reports[len(head):-1], reports[-1]
        self.assertGreaterEqual(len(pending), 1, reports)
        self.assertEqual(pending, [(3, ACCEPTED, 0, 0, 6 + i, 5000) for i in range(len(pending))])
        self.assertEqual(stopped, (1, ACCEPTED, 0, 0, 0, 0))

    def test_interrogate_while_running_re_reports_running(self):
        service = self.service("TetherAsk")
        service.sc("start")
        service.wait_state(4)
        answer = parse_status(service.svcctl("interrogate").stdout)
        self.assertEqual((answer["state"], answer["checkpoint"]), (4, 0))
        service.sc("stop")
        service.wait_state(1)
        self.assertEqual(status_reports(self.session.log(), service.name)[5:8],
                         [RUNNING, RUNNING, (3, ACCEPTED, 0, 0, 6, 5000)])

    def test_remove_while_running_stops_then_removes(self):
        service = self.service("TetherQuick")
        service.sc("start")
        service.wait_state(4)
        service.wait_log(f"standin: listening on {service.port}")
        result, tail = service.command("-remove")
        self.assertEqual(tail, f"Stopping {service.display}.\n{service.display} stopped.\n"
                               f"{service.display} removed.\n")

    def test_remove_waits_with_a_dot_a_second_while_the_application_ends(self):
        service = self.service("TetherSlow", "standin.SlowStop", ["-Dstandin.slow.millis=3500"])
        service.sc("start")
        service.wait_state(4)
        service.wait_log(f"standin: listening on {service.port}")
        result, tail = service.command("-remove")
        match = re.fullmatch(rf"Stopping {service.display}\.(\.+)\n{service.display} stopped\.\n"
                             rf"{service.display} removed\.\n", tail)
        self.assertIsNotNone(match, tail)
        self.assertIn(len(match.group(1)), (2, 3, 4))

    def test_remove_when_stopped_only_removes(self):
        service = self.service("TetherIdle")
        result, tail = service.command("-remove")
        self.assertEqual(tail, f"{service.display} removed.\n")

    def stop_reports(self, service):
        """The reports from the first stop-pending one on."""
        reports = status_reports(self.session.log(), service.name)
        return reports[[report[0] for report in reports].index(3):]

    def test_a_stop_with_nothing_listening_ends_the_application_through_runtime_exit(self):
        service = self.service("TetherDeaf", "standin.Deaf", ["-Dstandin.deaf.millis=60000"])
        service.sc("start")
        service.wait_state(4)
        service.wait_log("standin: not listening")
        service.sc("stop")
        self.assertEqual(service.query()["state"], 3)
        stopped = service.wait_state(1, seconds=30)
        self.assertEqual((stopped["win32"], stopped["specific"]), (0, 0))
        log = service.ended_log()
        self.assertIn("standin: Runtime.exit(0) on an attached thread\nstandin: shutdown hooks run\n"
                      "standin: exit hook returned\n", log)
        self.assertNotIn("60000 ms passed", log)
        # The port is bound, and nothing of the process listens on it: no
        # connect is made at all.
        self.assertEqual(len(refused_connects(self.session.log(), service.port)), 0)
        self.assertIn(f'L"Nothing in this process listens on stop port {service.port}; '
                      'calling Runtime.exit(0)."', self.session.log())
        reports = self.stop_reports(service)
        self.assertEqual(reports[0], (3, ACCEPTED, 0, 0, 6, 5000))
        self.assertEqual(reports[-1], (1, ACCEPTED, 0, 0, 0, 0))
        self.assertEqual([report[4] for report in reports[:-1]], list(range(6, 5 + len(reports))))

    def test_stop_pending_check_points_advance_while_the_stop_timeout_runs(self):
        service = self.service("TetherSlowEnd", "standin.SlowStop", ["-Dstandin.slow.millis=3500"],
                               {"stoptimeout": "20"})
        service.sc("start")
        service.wait_state(4)
        service.wait_log(f"standin: listening on {service.port}")
        service.sc("stop")
        service.wait_state(1)
        reports = self.stop_reports(service)
        pending, stopped = reports[:-1], reports[-1]
        self.assertEqual(stopped, (1, ACCEPTED, 0, 0, 0, 0))
        self.assertGreaterEqual(len(pending), 3, reports)
        self.assertEqual([report[:5] for report in pending],
                         [(3, ACCEPTED, 0, 0, 6 + i) for i in range(len(pending))])
        # Each wait hint covers the time still allowed, and a margin.
        hints = [report[5] for report in pending]
        self.assertEqual(hints[0], 25000)
        self.assertEqual(hints, sorted(hints, reverse=True))

    # Without stoptimeout no deadline of tether's runs once the
    # application took the request: it is waited for, and the check point
    # still moves once a second, so that the manager's clients (net stop,
    # the Services console) see the stop go on.
    def test_without_a_stop_timeout_a_taken_request_is_reported_until_it_ends(self):
        service = self.service("TetherPatient", "standin.SlowStop", ["-Dstandin.slow.millis=3500"])
        service.sc("start")
        service.wait_state(4)
        service.wait_log(f"standin: listening on {service.port}")
        service.sc("stop")
        service.wait_state(1)
        self.assertIn("standin: stopping in 3500 ms\n", service.log())
        reports = self.stop_reports(service)
        pending, stopped = reports[:-1], reports[-1]
        self.assertEqual(stopped, (1, ACCEPTED, 0, 0, 0, 0))
        # One at the request and one a second while it ends, 3.5 s or
        # longer under load.
        self.assertGreaterEqual(len(pending), 4, reports)
        self.assertEqual(pending, [(3, ACCEPTED, 0, 0, 6 + i, 5000) for i in range(len(pending))])

    def test_stoptimeout_ends_an_application_that_took_the_request_but_runs_on(self):
        service = self.service("TetherStubborn", "standin.SlowStop", ["-Dstandin.slow.millis=60000"],
                               {"stoptimeout": "1"})
        service.sc("start")
        service.wait_state(4)
        service.wait_log(f"standin: listening on {service.port}")
        service.sc("stop")
        stopped = service.wait_state(1, seconds=30)
        self.assertEqual((stopped["win32"], stopped["specific"]), (0, 0))
        log = service.log()
        self.assertIn("standin: stopping in 60000 ms\n", log)
        self.assertIn("standin: Runtime.exit(0) on an attached thread\n", log)
        self.assertIn('L"The application did not end within 1 seconds of the stop request; '
                      'calling Runtime.exit(0)."', self.session.log())
        self.assertEqual(self.stop_reports(service)[0], (3, ACCEPTED, 0, 0, 6, 6000))

    # main has returned, and a thread that is no daemon keeps the runtime
    # alive while DestroyJavaVM waits: the stop still ends it.
    def test_a_stop_after_main_returned_ends_the_runtime(self):
        service = self.service("TetherReturned", "standin.Returns")
        service.sc("start")
        service.wait_state(4)
        service.wait_log("standin: destroy waits for a thread that is no daemon")
        service.sc("stop")
        stopped = service.wait_state(1, seconds=30)
        self.assertEqual((stopped["win32"], stopped["specific"]), (0, 0))
        self.assertIn("standin: Runtime.exit(0) on an attached thread\nstandin: shutdown hooks run\n"
                      "standin: exit hook returned\n", service.ended_log())
        self.assertEqual(status_reports(self.session.log(), service.name)[-1],
                         (1, ACCEPTED, 0, 0, 0, 0))

    # A shutdown hook that never returns: once exitgrace has run out the
    # runtime is halted, and the service stops with a failure of its own.
    def test_a_hook_that_hangs_is_halted_with_its_own_exit_code(self):
        service = self.service("TetherHalted", "standin.Returns", ["-Dstandin.hook=hang"],
                               {"exitgrace": "2"})
        service.sc("start")
        service.wait_state(4)
        service.wait_log("standin: destroy waits for a thread that is no daemon")
        service.sc("stop")
        stopped = service.wait_state(1, seconds=30)
        self.assertEqual((stopped["win32"], stopped["specific"]), (1066, 257))
        self.assertIn("standin: shutdown hooks run\nstandin: a shutdown hook hangs\n"
                      "standin: daemon attached\nstandin: Runtime.halt(257) on an attached thread\n"
                      "standin: exit hook returned\n", service.ended_log())
        self.assertIn('L"The Java virtual machine did not end within exitgrace, 2 seconds, of '
                      'Runtime.exit(0); calling Runtime.halt(257)."', self.session.log())
        reports = self.stop_reports(service)
        self.assertEqual(reports[-1], (1, ACCEPTED, 1066, 257, 0, 0))
        # While the grace ran: reports whose wait hints cover it, no more.
        self.assertTrue(all(report[5] <= 7000 for report in reports[1:-1]), reports)

    # System.exit ends the process inside the runtime: the exit hook reports
    # first, with the rule of a returned result.
    def test_system_exit_reports_stopped_before_the_process_ends(self):
        rows = [("TetherExit3", 3, (1, ACCEPTED, 1066, 3, 0, 0),
                 'L"The Java application ended with exit code 3."'),
                ("TetherExit0", 0, (1, ACCEPTED, 0, 0, 0, 0), None)]
        for name, code, final, event in rows:
            with self.subTest(name):
                service = self.service(name, "standin.Exits", [f"-Dstandin.exit.code={code}"])
                service.sc("start")
                stopped = service.wait_state(1)
                self.assertEqual((stopped["win32"], stopped["specific"]), final[2:4])
                self.assertEqual(status_reports(self.session.log(), service.name)[-1], final)
                self.assertIn(f"standin: System.exit({code})\nstandin: shutdown hooks run\n"
                              "standin: exit hook returned\n", service.ended_log())
                if event:
                    self.assertIn(event, self.session.log())

    # Out of memory. With -XX:+ExitOnOutOfMemoryError the runtime ends the
    # process at once with 3, past the exit hook, so no stopped report
    # comes: Windows' service manager takes the end of the service's
    # process for a failure (1067), and its recovery actions (restart) act.
    # Wine 8's keeps such a service running: -debug shows the exit status.
    # Without the option the error ends main, a failure tether reports.
    def test_an_out_of_memory_end_is_a_failure(self):
        service = self.service("TetherOom", "standin.RunsOutOfMemory")
        service.sc("start")
        stopped = service.wait_state(1)
        self.assertEqual((stopped["win32"], stopped["specific"]), (1066, 1))
        self.assertIn("standin: filling the heap\n", service.log())
        exits = Service(self.session, "TetherOomExits", "standin.RunsOutOfMemory",
                        ["-XX:+ExitOnOutOfMemoryError"])
        result = self.session.run(exits.exe, "-debug")
        self.assertTrue(result.stdout.endswith(
            "standin: filling the heap\n"
            "Terminating due to java.lang.OutOfMemoryError: Java heap space\n"), result)
        self.assertEqual(result.returncode, 3, result)

    def test_an_abort_during_creation_reports_its_own_service_specific_code(self):
        service = self.service("TetherAbort", "standin.PrintArgs", ["-Xstandin:abort"])
        service.sc("start")
        stopped = service.wait_state(1)
        self.assertEqual((stopped["win32"], stopped["specific"]), (1066, 256))
        self.assertEqual(status_reports(self.session.log(), service.name)[-1],
                         (1, ACCEPTED, 1066, 256, 0, 0))
        self.assertIn("standin: aborting\n", service.log())
        self.assertNotIn("standin: created", service.log())
        self.assertIn('L"The Java virtual machine aborted."', self.session.log())

    # The service manager takes a stop some milliseconds after running,
    # before the application listens: the stop is kept or retried, never
    # lost, and the service stops with 0.
    def test_a_stop_as_early_as_the_manager_takes_it_still_stops_the_service(self):
        service = self.service("TetherEarly")
        service.sc("start")
        deadline = time.monotonic() + 20
        while service.sc("stop").returncode != 0:
            self.assertLess(time.monotonic(), deadline, "the stop was never accepted")
        stopped = service.wait_state(1, seconds=30)
        self.assertEqual((stopped["win32"], stopped["specific"]), (0, 0))
        self.assertEqual(status_reports(self.session.log(), service.name)[-1],
                         (1, ACCEPTED, 0, 0, 0, 0))

    def test_a_failed_application_stops_with_a_service_specific_exit_code(self):
        service = self.service("TetherMissing", "standin.NoSuchClass")
        service.sc("start")
        stopped = service.wait_state(1)
        self.assertEqual((stopped["win32"], stopped["specific"]), (1066, 1))
        self.assertEqual(status_reports(self.session.log(), service.name)[-1],
                         (1, ACCEPTED, 1066, 1, 0, 0))
        self.assertIn(f"{service.name} error: 1066", self.session.log())
        self.assertIn('L"The Java application ended with exit code 1."', self.session.log())


class DebugModeTest(wine.SuiteTestCase):
    """-debug in a console: Ctrl-C (SIGINT to the Wine process) asks the
    application to stop through its stop port."""

    def debug(self, name, java_class, extra_params=()):
        service = Service(self.session, name, java_class, extra_params)
        program = proc.RunningProgram(self.session.start_program(service.exe, "-debug"),
                                      wine.program_line)
        self.addCleanup(program.kill)
        return service, program

    def test_ctrl_c_stops_the_application_and_the_process_ends_with_zero(self):
        service, program = self.debug("DebugStop", "standin.StopListener")
        program.wait_for_text(f"standin: listening on {service.port}")
        program.popen.send_signal(signal.SIGINT)
        self.assertEqual(program.finish(), 0)
        out = program.out()
        self.assertIn(f"Debugging {service.display}.\n", out)
        trace = f"{service.port:x} 100007f {((service.port & 0xff) << 8) | (service.port >> 8):x} \n"
        self.assertIn(f"Stopping {service.display}.\n{trace}", out)
        self.assertLess(out.index("Stopping"), out.index("standin: connection on"))
        self.assertTrue(out.endswith("standin: destroyed\n"), out)
        # The runtime added its console handler during creation; tether's
        # was put in front again.
        self.assertNotIn("runtime console handler", out)
        self.assertEqual(program.err(), "")

    def test_ctrl_c_while_nothing_listens_ends_the_application_through_runtime_exit(self):
        service, program = self.debug("DebugDeaf", "standin.Deaf", ["-Dstandin.deaf.millis=60000"])
        program.wait_for_text("standin: not listening")
        program.popen.send_signal(signal.SIGINT)
        self.assertEqual(program.finish(), 0)
        self.assertEqual(program.err(), f"Nothing in this process listens on stop port "
                                        f"{service.port}; calling Runtime.exit(0).\n")
        self.assertEqual(program.out().count(f"Stopping {service.display}.\n"), 1)
        self.assertIn("standin: Runtime.exit(0) on an attached thread\n", program.out())
        self.assertNotIn("60000 ms passed", program.out())

    def test_ctrl_c_after_main_returned_ends_the_runtime(self):
        service, program = self.debug("DebugReturned", "standin.Returns")
        program.wait_for_text("standin: destroy waits for a thread that is no daemon")
        program.popen.send_signal(signal.SIGINT)
        self.assertEqual(program.finish(), 0)
        self.assertIn("standin: Runtime.exit(0) on an attached thread\n", program.out())
        self.assertEqual(program.err(), f"Nothing in this process listens on stop port "
                                        f"{service.port}; calling Runtime.exit(0).\n")

    # Without -Xrs the runtime adds its console handler while it is being
    # created: a Ctrl-C then is tether's all the same, kept, and main never
    # starts.
    def test_ctrl_c_during_creation_is_kept_without_xrs(self):
        service, program = self.debug("DebugEarly", "standin.StopListener",
                                      ["-Xstandin:slowcreate"])
        program.wait_for_text("standin: creating slowly")
        program.popen.send_signal(signal.SIGINT)
        self.assertEqual(program.finish(), 0)
        out = program.out()
        self.assertIn(f"Stopping {service.display}.\n", out)
        self.assertIn("standin: created\n", out)
        self.assertNotIn("runtime console handler", out)
        self.assertNotIn("main standin/StopListener begins", out)
        self.assertTrue(out.endswith("standin: destroyed\n"), out)
