"""What an administrator meets under Wine's service control manager, with
the stand-in runtime: the service's output in rotated log files, the
install settings as the manager stores them, the event source and its
message table, the working directory, -start, -stop, -status and the
commands' exit statuses."""

import re

from support import layout
from support.build import BUILD, PROGRAMS
from support.ini import ini_text
from support.system import free_port
from support import wine

from test_service import Service, parse_status

SVCCTL = PROGRAMS / "svcctl.exe"
EVENT_LOG_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
MIB = 1024 * 1024


def configured(session, name, java_class="standin.StopListener", params=(), **keys):
    """A Service whose INI file also has the [service] keys given."""
    service = Service(session, name, java_class, params)
    entries = {"appname": name, "servicename": name, "displayname": service.display,
               "stopport": service.port, **keys}
    service.exe.with_suffix(".ini").write_text(
        ini_text(entries, [*params, java_class]).replace("\n", "\r\n"))
    service.bin_dir = service.exe.parent
    service.echoed_keys = len(keys)
    return service


def tail_of(service, result):
    """The command's own lines, after the configuration echo, which shows
    each further key that is set."""
    echoed = 6 + service.param_lines() + getattr(service, "echoed_keys", 0)
    return result.stdout.split("\n", echoed)[-1]


def log_lines(directory, name, kind):
    """Every line of the stream's logs, the oldest file first."""
    older = sorted(directory.glob(f"{name}.{kind}.*.log"),
                   key=lambda path: -int(path.name.split(".")[-2]))
    files = [*older, directory / f"{name}.{kind}.log"]
    return files, [line for path in files for line in path.read_bytes().split(b"\r\n")[:-1]]


class AdministrationCommands:
    """What the administration suites ask of a service."""

    def run_command(self, service, command, timeout=120):
        result = self.session.run(service.exe, command, timeout=timeout)
        return result, tail_of(service, result)

    def install(self, service):
        result, tail = self.run_command(service, "-install")
        self.assertEqual((tail, result.returncode), (f"{service.display} installed.\n", 0), result)
        self.addCleanup(self.session.run, service.exe, "-remove", timeout=120)

    def config(self, service, which="config"):
        text = self.session.run(SVCCTL, which, service.name).stdout
        return dict(line.split("=", 1) for line in text.splitlines())


class OperationsTest(AdministrationCommands, wine.SuiteTestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = wine.Session(cls.__name__, "-all,+pid,trace+service,err+eventlog").start()

    def assertNotRegistered(self, name):
        # Wine passes on only the low 8 bits of an exit code: read the line.
        self.assertEqual(self.session.run(SVCCTL, "query", name).stdout,
                         "OpenService failed: 1060\n")

    def reg_query(self, key, value):
        return self.session.run("reg", "query", key, "/v", value)

    def test_the_logs_hold_every_line_once_across_rotations_and_all_of_it_at_stop(self):
        lines, width = 2500, 1000
        service = configured(self.session, "TetherLogs", "standin.Chatter",
                             [f"-Dstandin.chatter.lines={lines}",
                              f"-Dstandin.chatter.width={width}"],
                             logsize=1, logkeep=9)
        self.install(service)
        result, tail = self.run_command(service, "-start")
        self.assertEqual(result.returncode, 0, result)
        service.wait_log("standin: chatter done", seconds=300)
        result, tail = self.run_command(service, "-stop")
        self.assertEqual(result.returncode, 0, result)
        out_files, out = log_lines(service.bin_dir, service.name, "out")
        err_files, err = log_lines(service.bin_dir, service.name, "err")
        chatter = [line for line in out if line.startswith(b"out ")]
        expected = [f"out {n} {'.' * width}".encode() for n in range(lines)]
        self.assertEqual(chatter, expected)
        self.assertEqual([line for line in err if line.startswith(b"err ")],
                         [f"err {n}".encode() for n in range(lines)])
        self.assertGreaterEqual(len(out_files), 3, out_files)
        for path in out_files[:-1]:
            self.assertGreaterEqual(path.stat().st_size, MIB, path)
        # Written right before the runtime was destroyed, so before the
        # stopped report: in the log by the time -stop has returned.
        self.assertEqual(out[-1], b"standin: destroyed")
        self.assertIn(f"standin: connection on {service.port}".encode(), out)
        # tether's own lines too: the stop request's trace.
        trace = f"{service.port:x} 100007f {((service.port & 0xff) << 8) | (service.port >> 8):x} "
        self.assertIn(trace.encode(), out)

    def test_each_start_begins_its_part_of_the_log_with_the_configuration_echo(self):
        service = configured(self.session, "TetherEchoed", description="Echoed in the log")
        self.install(service)
        result, tail = self.run_command(service, "-status")
        echo = result.stdout[:len(result.stdout) - len(tail)].encode().splitlines()
        self.assertEqual(echo[0], str(self.session.windows_path(service.exe.with_suffix(".ini")))
                         .encode(), result)
        for start in range(2):
            self.assertEqual(self.run_command(service, "-start")[0].returncode, 0)
            service.wait_log(f"standin: listening on {service.port}")
            self.assertEqual(self.run_command(service, "-stop")[0].returncode, 0)
            service.standin_log.unlink()
        _, out = log_lines(service.bin_dir, service.name, "out")
        self.assertEqual(out[:len(echo)], echo)
        second = out.index(echo[0], 1)
        self.assertEqual(out[second:second + len(echo)], echo)
        self.assertEqual(out[second - 1], b"standin: destroyed")

    def test_each_start_begins_its_error_log_with_the_configurations_warnings(self):
        service = configured(self.session, "TetherWarned")
        ini = service.exe.with_suffix(".ini")
        text = ini.read_text()
        self.assertIn("params=1\n", text)
        # Clamped to 100: the stand-in gets 99 empty arguments after its class.
        ini.write_text(text.replace("params=1\n", "params=150\n"))
        installed = self.session.run(service.exe, "-install", timeout=120)
        self.assertTrue(installed.stdout.endswith(f"\n{service.display} installed.\n"), installed)
        self.addCleanup(self.session.run, service.exe, "-remove", timeout=120)
        self.assertEqual(self.run_command(service, "-start")[0].returncode, 0)
        service.wait_log(f"standin: listening on {service.port}")
        self.assertEqual(self.run_command(service, "-stop")[0].returncode, 0)
        _, err = log_lines(service.bin_dir, service.name, "err")
        self.assertEqual(err[:1], [b"Warning: params=150 is outside 0 to 100; reading 100 params."])

    def test_an_unwritable_log_folder_is_an_error_event_and_the_service_runs(self):
        service = configured(self.session, "TetherNoLogs", logdir="no such folder")
        self.install(service)
        self.assertEqual(self.run_command(service, "-start")[0].returncode, 0)
        service.wait_log(f"standin: listening on {service.port}")
        self.assertEqual(self.run_command(service, "-stop")[0].returncode, 0)
        self.assertRegex(self.session.log(), r'ReportEventW L"Opening the log .*no such folder'
                                             r'\\\\TetherNoLogs\.out\.log failed\."')
        self.assertEqual(parse_status(self.session.run(SVCCTL, "query", service.name).stdout)
                         ["win32"], 0)

    def test_each_install_setting_is_stored(self):
        cases = [
            # keys, QueryServiceConfig's start and account
            ({}, "2", "LocalSystem"),
            ({"starttype": "manual", "account": "LocalService"}, "3",
             "NT AUTHORITY\\LocalService"),
            ({"starttype": "Disabled", "account": "networkservice"}, "4",
             "NT AUTHORITY\\NetworkService"),
            ({"starttype": "auto", "account": "virtual"}, "2", "NT SERVICE\\TetherSet3"),
        ]
        for index, (keys, start, account) in enumerate(cases):
            with self.subTest(keys=keys):
                service = configured(self.session, f"TetherSet{index}", **keys)
                self.install(service)
                config = self.config(service)
                self.assertEqual((config["start"], config["account"]), (start, account))

    def test_description_dependencies_and_shutdown_timeout(self):
        service = configured(self.session, "TetherMore", description="Runs the echo server",
                             depends="Tcpip, Dnscache", stoptimeout=20)
        self.install(service)
        config2 = self.config(service, "config2")
        self.assertEqual(config2["description"], "Runs the echo server")
        # stoptimeout, the default exitgrace and a margin.
        self.assertEqual(config2["preshutdown"], str((20 + 30 + 15) * 1000))
        # Wine's QueryServiceConfig gives no dependencies: its registry has
        # them, whole, as the wide call stores them (Wine's CreateServiceA
        # would keep only the first name of the list).
        depends = self.session.run(SVCCTL, "depends", service.name)
        self.assertEqual(depends.stdout, "depends=Tcpip,Dnscache\n")

    def test_a_setting_the_system_refuses_leaves_nothing_registered(self):
        # Wine 8 refuses delayed start and the restart's settings (the
        # failure actions or their non-crash flag) with ERROR_INVALID_LEVEL
        # (Windows takes them): -install names the
        # call and takes the service it has just created away again. What
        # is asked of the system is checked by the unit tests.
        for index, keys in enumerate([{"starttype": "delayed"}, {"restart": 30}]):
            with self.subTest(keys=keys):
                service = configured(self.session, f"TetherRefused{index}", **keys)
                result, tail = self.run_command(service, "-install")
                self.assertEqual((tail, result.returncode),
                                 ("ChangeServiceConfig2 failed - Invalid level. (0x7c)\n", 1))
                self.assertNotRegistered(service.name)
                self.assertNotEqual(
                    self.reg_query(EVENT_LOG_KEY + service.name, "EventMessageFile").returncode, 0)

    def test_an_unknown_value_is_refused_and_nothing_is_registered(self):
        cases = [
            ({"starttype": "sometimes"},
             "starttype=sometimes is not allowed: use auto, delayed, manual or disabled."),
            ({"account": "Administrator"}, "account=Administrator is not allowed: use "
             "LocalSystem, LocalService, NetworkService, virtual, NT SERVICE\\<name> or a "
             "group managed service account DOMAIN\\<name>$."),
            ({"restart": "soon"},
             "restart=soon is not allowed: use a whole number of seconds from 0 to 4000000."),
            ({"logsize": "big"},
             "logsize=big is not allowed: use a whole number from 0 to 4095."),
            ({"stopport": -5}, "stopport=-5 is not allowed: use a whole number from 1 to 65535."),
            ({"exitgrace": "half"},
             "exitgrace=half is not allowed: use a whole number of seconds from 0 to 4000000."),
            ({"displayname": "d" * 102400}, "displayname is 102400 characters long: use at most 256."),
        ]
        for index, (keys, message) in enumerate(cases):
            with self.subTest(keys=keys):
                service = configured(self.session, f"TetherBad{index}", **keys)
                result = self.session.run(service.exe, "-install")
                # The names and the stop port are echoed whatever their value.
                self.assertEqual((result.stdout.splitlines(keepends=True)[-1], result.returncode),
                                 (f"Unable to install: {message}\n", 1))
                self.assertNotRegistered(service.name)

    def test_install_without_a_configuration_refuses(self):
        service = Service(self.session, "TetherNoIni", "standin.StopListener")
        ini = service.exe.with_suffix(".ini")
        ini.unlink()
        result = self.session.run(service.exe, "-install")
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.endswith(
            f"Unable to install: the configuration file {self.session.windows_path(ini)} "
            "cannot be read.\n"), result)
        self.assertNotRegistered("servicename")

    def test_the_event_source_is_registered_with_the_message_table_and_removed(self):
        service = configured(self.session, "TetherSource")
        self.install(service)
        key = EVENT_LOG_KEY + service.name
        found = self.reg_query(key, "EventMessageFile")
        self.assertIn(self.session.windows_path(service.exe), found.stdout)
        rendered = self.session.run(SVCCTL, "message", service.exe,
                                    "TetherSource error: 6", "SetServiceStatus")
        self.assertEqual(wine.normalise(rendered.stdout), "TetherSource error: 6\nSetServiceStatus\n")
        result, tail = self.run_command(service, "-remove")
        self.assertEqual((tail, result.returncode), (f"{service.display} removed.\n", 0))
        self.assertNotEqual(self.reg_query(key, "EventMessageFile").returncode, 0)

    def test_the_service_runs_in_its_folder_or_in_workdir(self):
        cases = [({}, False), ({"workdir": ".."}, True), ({"workdir": "C:\\windows"}, None)]
        for index, (keys, above) in enumerate(cases):
            with self.subTest(keys=keys):
                service = configured(self.session, f"TetherDir{index}", "standin.Chatter",
                                     ["-Dstandin.chatter.lines=1"], **keys)
                self.install(service)
                self.run_command(service, "-start")
                service.wait_log(f"standin: listening on {service.port}")
                self.run_command(service, "-stop")
                folder = service.bin_dir.parent if above else service.bin_dir
                expected = "C:\\windows" if above is None else self.session.windows_path(folder)
                self.assertIn(f"standin: directory={expected}\n", service.log())

    def test_debug_keeps_the_directory_it_was_started_in(self):
        service = configured(self.session, "TetherDebugDir", "standin.PrintArgs", workdir="..")
        result = self.session.run(service.exe, "-debug", cwd=str(self.session.root))
        self.assertEqual(result.returncode, 0, result)
        self.assertFalse((self.session.root / "TetherDebugDir.out.log").exists())

    def test_start_status_stop_and_their_exit_statuses(self):
        service = configured(self.session, "TetherCommands")
        self.install(service)
        result, tail = self.run_command(service, "-status")
        # 1077: the service has not been started since it was installed.
        self.assertEqual((tail, result.returncode), (
            f"{service.display}: stopped, process id 0, exit code 1077, service exit code 0.\n",
            0))
        result, tail = self.run_command(service, "-start")
        self.assertRegex(tail, rf"^Starting {service.display}\.\.*\n{service.display} started\.\n$")
        self.assertEqual(result.returncode, 0)
        result, tail = self.run_command(service, "-status")
        match = re.fullmatch(rf"{service.display}: running, process id (\d+), exit code 0, "
                             r"service exit code 0\.\n", tail)
        self.assertIsNotNone(match, result)
        self.assertNotEqual(int(match.group(1)), 0)
        result, tail = self.run_command(service, "-start")
        self.assertRegex(tail, r"^StartService failed - .*\(0x420\)\n$")
        self.assertEqual(result.returncode, 1)
        service.wait_log(f"standin: listening on {service.port}")
        result, tail = self.run_command(service, "-stop")
        self.assertRegex(tail, rf"^Stopping {service.display}\.\.*\n{service.display} stopped\.\n$")
        self.assertEqual(result.returncode, 0)
        result, tail = self.run_command(service, "-stop")
        self.assertRegex(tail, r"^ControlService failed - .*\(0x426\)\n$")
        self.assertEqual(result.returncode, 1)

    def test_a_service_that_fails_to_start_says_how_and_exits_non_zero(self):
        service = configured(self.session, "TetherNoClass", "standin.NoSuchClass")
        self.install(service)
        result, tail = self.run_command(service, "-start")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(tail, rf"^Starting {service.display}\.\.*\n{service.display} failed to "
                               r"start: stopped, exit code 1066, service exit code 1\.\n$")
        self.assertIn("NoClassDefFoundError", (service.bin_dir / "TetherNoClass.err.log")
                      .read_text(errors="replace"))

    def test_commands_on_a_service_not_installed_fail(self):
        service = configured(self.session, "TetherNowhere")
        for command in ("-start", "-stop", "-status", "-remove"):
            with self.subTest(command=command):
                result, tail = self.run_command(service, command)
                self.assertRegex(tail, r"^OpenService failed - .*\(0x424\)\n$")
                self.assertEqual(result.returncode, 1)

    def test_debug_ends_with_the_launchers_result(self):
        cases = [("standin.PrintArgs", 0), ("standin.NoSuchClass", 1), ("standin.Throws", 1)]
        for index, (java_class, code) in enumerate(cases):
            with self.subTest(java_class=java_class):
                service = configured(self.session, f"TetherDebug{index}", java_class)
                self.assertEqual(self.session.run(service.exe, "-debug").returncode, code)
