"""A stand-in for the journal's stream socket, run inside a private
systemd's namespace: `python3 fake_journal.py SOCKET RECORD`. Each stream
that connects (systemd's own for a unit's output, or one a program makes
itself) sends the header that the stream protocol begins with: identifier,
unit, priority, level prefix, and three forwarding flags, a line each;
then its text. Every line received is appended to RECORD as one JSON
object: {"identifier", "priority", "line"}."""

import json
import os
import socket
import sys
import threading

HEADER_LINES = 7

lock = threading.Lock()


def serve(connection, record):
    with connection, connection.makefile("rb") as stream:
        header = [stream.readline().rstrip(b"\n").decode(errors="replace")
                  for _ in range(HEADER_LINES)]
        for raw in stream:
            entry = {"identifier": header[0], "priority": int(header[2] or -1),
                     "line": raw.rstrip(b"\n").decode(errors="replace")}
            with lock, open(record, "a") as out:
                out.write(json.dumps(entry) + "\n")


def main(path, record):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path + ".making")
    listener.listen(16)
    # Only a socket that already listens is seen under its name.
    os.rename(path + ".making", path)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, record), daemon=True).start()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
