"""Helpers of the terminal tests: quoll in a pseudo-terminal, and a
quoll-server of its own on a free loopback port."""
import io
import json
import os
import select
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

try:
    import pexpect
except ImportError:
    # A missing module must fail the suite, not make it vanish from the run.
    raise SystemExit("pexpect is missing : scripts/setup installs python3-pexpect")

QUOLL = os.environ.get("QUOLL_BIN", "")
SERVER = os.environ.get("QUOLL_SERVER_BIN", "")
UNREACHABLE = "http://127.0.0.1:1"
PROMPT_END = "›  "


class Server:
    """quoll-server with a fresh data directory, stopped by stop()."""

    def __init__(self, *extra):
        self.dir = tempfile.mkdtemp(prefix="quoll-term-server-")
        self.log = open(os.path.join(self.dir, "server.log"), "w")
        self.proc = subprocess.Popen(
            [SERVER, "--listen", "127.0.0.1:0", "--data", os.path.join(self.dir, "data"), "--fast-hash", *extra],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log)
        line = b""
        deadline = time.time() + 120
        while not line.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 256)
                if not chunk:
                    break
                line += chunk
        text = line.decode()
        if "listening on " not in text:
            self.stop()
            raise RuntimeError("quoll-server did not start: " + text)
        self.url = text.split("listening on ", 1)[1].strip()

    def api(self, method, path, body=None, token=None):
        req = urllib.request.Request(self.url + "/api/" + path, method=method,
                                     data=None if body is None else json.dumps(body).encode())
        req.add_header("Content-Type", "application/json")
        if token:
            req.add_header("Authorization", "Bearer " + token)
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            return json.loads(e.read())

    def register(self, name, password="correct horse"):
        answer = self.api("POST", "auth/register", {"username": name, "password": password, "name": name.title()})
        if not answer.get("ok"):
            raise RuntimeError("cannot register %s: %s" % (name, answer))
        return answer["token"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def quoll_env(home, server):
    env = dict(os.environ)
    for name in ("COLUMNS", "LINES", "KITTY_WINDOW_ID", "TERM_PROGRAM", "WT_SESSION", "LC_TERMINAL", "COLORTERM"):
        env.pop(name, None)
    # TMUX keeps detection from querying a terminal that would never answer;
    # NO_COLOR keeps the texts plain.
    env.update(QUOLL_HOME=home, QUOLL_SERVER=server, TERM="xterm-256color", TMUX="1", NO_COLOR="1",
               LANG="C.UTF-8", LC_ALL="C.UTF-8")
    return env


class Shell:
    """One interactive quoll in a pseudo-terminal."""

    def __init__(self, home, server=UNREACHABLE, rows=24, cols=100, args=(), **spawn):
        self.home = home
        self.p = pexpect.spawn(QUOLL, list(args), env=quoll_env(home, server), dimensions=(rows, cols),
                               encoding="utf-8", codec_errors="replace", timeout=30, **spawn)
        self.log = io.StringIO()  # everything the program wrote
        self.p.logfile_read = self.log

    def prompt(self):
        """Waits for a fresh prompt."""
        self.p.expect_exact(PROMPT_END)

    def line(self, text):
        """The editor's row showing exactly `text` after the prompt."""
        self.p.expect_exact(PROMPT_END + text + "\x1b[K")

    def run(self, line):
        self.p.send(line + "\r")

    def quit(self):
        self.p.send("\x04")
        self.p.expect_exact("bye")
        self.p.expect(pexpect.EOF)
        self.p.close()
        return self.p.exitstatus


class TermTest(unittest.TestCase):
    """A fresh data directory per test; shells started are closed at the end."""

    def setUp(self):
        if not QUOLL or not os.path.exists(QUOLL):
            self.fail("QUOLL_BIN is not built: %r" % QUOLL)
        self.home = tempfile.mkdtemp(prefix="quoll-term-home-")
        self.shells = []

    def tearDown(self):
        for s in self.shells:
            if s.p.isalive():
                s.p.terminate(force=True)
        shutil.rmtree(self.home, ignore_errors=True)

    def shell(self, server=UNREACHABLE, home=None, **kw):
        s = Shell(home or self.home, server, **kw)
        self.shells.append(s)
        return s

    def history_file(self):
        path = os.path.join(self.home, "history")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return f.read()
