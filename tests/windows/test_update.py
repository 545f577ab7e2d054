"""-update, accounts without passwords, what -install refuses before
anything is registered, and two -remove at once, under Wine's service
control manager with the stand-in runtime."""

import re
import shutil
import time

from support import wine
from support.ini import ini_text

from test_operations import SVCCTL, AdministrationCommands, configured


def rewrite(service, java_class="standin.StopListener", **keys):
    """The service's INI file with these [service] keys besides the names."""
    entries = {"appname": service.name, "servicename": service.name,
               "displayname": service.display, "stopport": service.port, **keys}
    service.exe.with_suffix(".ini").write_text(
        ini_text(entries, [java_class]).replace("\n", "\r\n"))
    service.echoed_keys = len(keys)


class UpdateTest(AdministrationCommands, wine.SuiteTestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = wine.Session(cls.__name__, "-all,+pid,trace+service,err+eventlog").start()

    def test_update_gives_the_installed_service_the_new_settings_and_leaves_it_running(self):
        service = configured(self.session, "TetherUpdate", description="First",
                             depends="Tcpip", stoptimeout=20)
        self.install(service)
        self.assertEqual(self.run_command(service, "-start")[0].returncode, 0)
        service.wait_log(f"standin: listening on {service.port}")
        pid = re.search(r"running, process id (\d+)", self.run_command(service, "-status")[1])[1]

        service.display = "TetherUpdate Renamed"
        rewrite(service, description="Second", starttype="manual", account="LocalService",
                depends="Dnscache", stoptimeout=40, workdir="..")
        result, tail = self.run_command(service, "-update")
        self.assertEqual((tail, result.returncode), (
            f"{service.display} updated.\nIt runs on as it was started: its next start takes "
            "the new settings.\n", 0), result)
        config = self.config(service)
        self.assertEqual((config["start"], config["account"], config["display"]),
                         ("3", "NT AUTHORITY\\LocalService", service.display))
        self.assertEqual(config["binary"], f'"{self.session.windows_path(service.exe)}"')
        config2 = self.config(service, "config2")
        self.assertEqual((config2["description"], config2["preshutdown"]),
                         ("Second", str((40 + 30 + 15) * 1000)))
        self.assertEqual(self.session.run(SVCCTL, "depends", service.name).stdout,
                         "depends=Dnscache\n")
        # Still the same running process.
        self.assertIn(f"running, process id {pid},", self.run_command(service, "-status")[1])
        self.assertNotIn("standin: connection", service.log())

        # Back to LocalSystem, without a description; stopped, it stays so.
        self.assertEqual(self.run_command(service, "-stop")[0].returncode, 0)
        rewrite(service)
        result, tail = self.run_command(service, "-update")
        self.assertEqual((tail, result.returncode), (f"{service.display} updated.\n", 0), result)
        config = self.config(service)
        self.assertEqual((config["start"], config["account"]), ("2", "LocalSystem"))
        self.assertEqual(self.config(service, "config2")["description"], "")
        self.assertEqual(re.search(r"state=(\d+)",
                                   self.session.run(SVCCTL, "query", service.name).stdout)[1], "1")

    def test_update_leaves_a_service_of_another_program_alone(self):
        """A wrong servicename must not rewrite another program's service:
        -update changes only a service whose binary path runs this very
        program."""
        service = configured(self.session, "TetherForeign", description="Not mine")
        binary = "C:\\windows\\system32\\notepad.exe -k other"
        made = self.session.run("sc", "create", service.name, "binPath=", binary)
        self.assertEqual(made.returncode, 0, made)
        self.addCleanup(self.session.run, "sc", "delete", service.name)
        result, tail = self.run_command(service, "-update")
        self.assertEqual((tail, result.returncode), (
            f"Unable to update: the service {service.name} runs "
            "C:\\windows\\system32\\notepad.exe, not this program "
            f"({self.session.windows_path(service.exe)}): check servicename.\n", 1), result)
        config = self.config(service)
        self.assertEqual(config["binary"], binary)
        self.assertNotEqual(config["display"], service.display)
        self.assertEqual(self.config(service, "config2")["description"], "")

    def test_update_of_a_service_not_installed_refuses(self):
        service = configured(self.session, "TetherUpdateNone")
        result, tail = self.run_command(service, "-update")
        self.assertEqual((tail, result.returncode), (
            f"Unable to update: {service.display} is not installed (-install installs it).\n", 1))

    def test_accounts_without_passwords_are_given_to_the_service_manager_by_name(self):
        for index, account in enumerate(["CORP\\japp-gmsa$", "NT SERVICE\\OtherService"]):
            with self.subTest(account=account):
                service = configured(self.session, f"TetherAccount{index}", account=account)
                self.install(service)
                self.assertEqual(self.config(service)["account"], account)
                # -update gives it again, and takes it away.
                rewrite(service, account="virtual")
                self.assertEqual(self.run_command(service, "-update")[0].returncode, 0)
                self.assertEqual(self.config(service)["account"], f"NT SERVICE\\{service.name}")
                rewrite(service, account=account)
                self.assertEqual(self.run_command(service, "-update")[0].returncode, 0)
                self.assertEqual(self.config(service)["account"], account)

    def test_an_ini_path_that_is_a_folder_says_so(self):
        service = configured(self.session, "TetherIniFolder")
        ini = service.exe.with_suffix(".ini")
        ini.unlink()
        ini.mkdir()
        for command in ("-install", "-update", "-debug"):
            with self.subTest(command=command):
                result = self.session.run(service.exe, command)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, f"Could not read the ini file "
                                 f"{self.session.windows_path(ini)}: it is a folder.\n")

    def test_an_ini_without_a_service_key_is_refused_and_debug_warns(self):
        service = configured(self.session, "TetherNoKeys", "standin.PrintArgs")
        ini = service.exe.with_suffix(".ini")
        for index, raw in enumerate([b"", bytes(range(256)),
                                     "[service]\r\nservicename=X\r\n".encode("utf-16-le")]):
            with self.subTest(index=index):
                ini.write_bytes(raw)
                result = self.session.run(service.exe, "-install")
                self.assertEqual(result.returncode, 1, result)
                self.assertTrue(result.stdout.endswith(
                    f"Unable to install: the configuration file {self.session.windows_path(ini)} "
                    "holds no [service] key.\n"), result)
                self.assertEqual(self.session.run(SVCCTL, "query", "servicename").stdout,
                                 "OpenService failed: 1060\n")
                debug = self.session.run(service.exe, "-debug")
                self.assertIn(f"Warning: {self.session.windows_path(ini)} holds no [service] "
                              "key; every [service] value is its default.\n", debug.stderr)

    def test_two_removes_at_once_stop_the_application_through_its_port_first(self):
        """Wine loses a stop control sent while another is delivered (a
        broken pipe), leaving the service stop-pending without its request:
        the second -remove waits until the first has ended, and the service
        goes only once the application has had its request and ended."""
        for round_ in range(6):
            with self.subTest(round=round_):
                service = configured(self.session, f"TetherTwice{round_}", "standin.SlowStop",
                                     ["-Dstandin.slow.millis=1500"])
                self.install(service)
                self.assertEqual(self.run_command(service, "-start")[0].returncode, 0)
                service.wait_log(f"standin: listening on {service.port}")
                removers = [self.session.start_program(service.exe, "-remove") for _ in range(2)]
                outputs = [remover.communicate(timeout=120) for remover in removers]
                texts = [wine.normalise(out.decode("latin-1")) for out, _ in outputs]
                codes = [remover.returncode for remover in removers]
                log = service.log()
                self.assertIn(f"standin: connection on {service.port}", log, texts)
                self.assertIn("standin: destroyed", log, texts)
                self.assertEqual(sorted(codes), [0, 1], texts)
                self.assertEqual(self.session.run(SVCCTL, "query", service.name).stdout,
                                 "OpenService failed: 1060\n")
                first, second = texts if codes[0] == 0 else texts[::-1]
                self.assertRegex(first, rf"\nStopping {service.display}\.+\n{service.display} "
                                        rf"stopped\.\n{service.display} removed\.\n$")
                self.assertRegex(second, rf"\nWaiting until another command on {service.display} "
                                         r"has ended\.\nOpenService failed - .*\(0x424\)\n$")

    def test_commands_on_one_service_wait_for_each_other_whatever_the_names_case_or_length(self):
        """The service manager knows a service's name in any case, and takes
        names past what a lock's name may hold: two -remove at once through
        INI files that spell the name differently still take turns."""
        names = [("TetherCaseBlind", "tetherCASEblind"), ("L" * 250, "l" * 250)]
        for round_, (name, other_name) in enumerate(names):
            with self.subTest(length=len(name)):
                service = configured(self.session, f"TetherSpelt{round_}", "standin.SlowStop",
                                     ["-Dstandin.slow.millis=1500"])
                ini = service.exe.with_suffix(".ini")
                text = ini.read_text()
                spelt = f"servicename={service.name}\n"
                self.assertIn(spelt, text)
                ini.write_text(text.replace(spelt, f"servicename={name}\n"))
                service.name = name
                other = service.exe.with_name("Other.exe")
                shutil.copy(service.exe, other)
                other.with_suffix(".ini").write_text(
                    text.replace(spelt, f"servicename={other_name}\n"))
                self.install(service)
                self.assertEqual(self.run_command(service, "-start")[0].returncode, 0)
                service.wait_log(f"standin: listening on {service.port}")
                removers = [self.session.start_program(exe, "-remove")
                            for exe in (service.exe, other)]
                outputs = [remover.communicate(timeout=120) for remover in removers]
                texts = [wine.normalise(out.decode("latin-1")) for out, _ in outputs]
                codes = [remover.returncode for remover in removers]
                self.assertEqual(sorted(codes), [0, 1], texts)
                self.assertIn("standin: destroyed", service.log(), texts)
                first, second = texts if codes[0] == 0 else texts[::-1]
                self.assertRegex(first, rf"\n{service.display} removed\.\n$")
                self.assertRegex(second, rf"\nWaiting until another command on {service.display} "
                                         r"has ended\.\nOpenService failed - .*\(0x424\)\n$")
