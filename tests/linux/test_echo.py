"""The echo example run as scripts/demo runs it: tether -debug in the
application's directory with the example's own INI file (only its two ports
changed), a client talking to the echo port, and Ctrl-C stopping the
application through its stop port."""

import configparser
import re
import shutil
import signal
import socket

from support import build, proc, system, texts

INI = build.SOURCE / "examples" / "echo" / "tether.ini"


def receive_exactly(connection, size):
    data = b""
    while len(data) < size:
        piece = connection.recv(size - len(data))
        if not piece:
            break
        data += piece
    return data


def test_the_example_ini_is_consistent():
    ini = configparser.ConfigParser(comment_prefixes=(";",), interpolation=None)
    ini.read(INI)
    params = [ini["java"][f"param{i:02d}"] for i in range(int(ini["java"]["params"]))]
    assert (sorted(k for k in ini["java"] if k.startswith("param") and k != "params")
            == [f"param{i:02d}" for i in range(len(params))])
    assert params[0] == "-Xrs"
    assert "EchoServer" in params


def test_echo_and_stop(app, started, free_port):
    echo_port, stop_port = system.free_port(), free_port
    text = INI.read_text()
    text, stops = re.subn(r"(?m)^stopport=.*$", f"stopport={stop_port}", text)
    text, echoes = re.subn(r"(?m)^(param\d\d=)7007$", rf"\g<1>{echo_port}", text)
    assert (stops, echoes) == (1, 1), "the example's ports moved"
    app_dir = app(program="tether", ini=text)
    shutil.copytree(build.ECHO_CLASSES, app_dir.root / "classes")

    program = started(app_dir.start("-debug"))
    ready = f"EchoServer: echoing on 127.0.0.1:{echo_port}, stop port {stop_port}\n"
    proc.wait_for_text(program, ready)

    # Two clients at once, each gets its own bytes back.
    first = socket.create_connection(("127.0.0.1", echo_port), timeout=10)
    second = socket.create_connection(("127.0.0.1", echo_port), timeout=10)
    with first, second:
        for connection, payload in ((first, b"hello tether\n"), (second, bytes(range(256)) * 64)):
            connection.sendall(payload)
            assert receive_exactly(connection, len(payload)) == payload
        first.shutdown(socket.SHUT_WR)
        assert first.recv(1) == b""
        proc.wait_for_text(program, "EchoServer: client disconnected")
        # A client still connected when the stop comes is let go.
        program.popen.send_signal(signal.SIGINT)
        assert second.recv(1) == b""
    code = program.finish()

    lines = program.out().splitlines()
    assert (lines[lines.index("Debugging Tether Echo Service."):][:2]
            == ["Debugging Tether Echo Service.", ready.rstrip("\n")])
    stopping = lines.index("Stopping Tether Echo Service.")
    assert lines[stopping + 1] == texts.stop_trace_line(stop_port).rstrip("\n")
    assert lines[stopping + 2] == "EchoServer: stop requested"
    assert "EchoServer: stopped" in lines[stopping + 2:]
    assert lines.count("EchoServer: client connected") == 2, lines
    assert lines.count("EchoServer: client disconnected") == 2, lines
    assert (code, program.err()) == (0, "")

