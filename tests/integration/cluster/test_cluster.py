"""Calls through a broker while recorders and the broker are killed. The recordings are exact to the sample."""

import audioop
import contextlib
import os
import pathlib
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave


sys.path.insert(0, str(pathlib.Path(__file__).parent.parent))
from ports import free_ports

PORT = free_ports(5)
BROKER = f"amqp://guest:guest@127.0.0.1:{PORT}"
ROOT = pathlib.Path(__file__).parents[3]
JAR = os.environ["SNIFFER_JAR"]
SIP, RTP, CAPTURED, IPV6 = 1, 2, 5, 0x40
IPV6_CODES = 3  # added to the codes of commands
PHASE = 100  # packets of each direction
WAV_HEADER = 44


def wait_for(what, condition, seconds=60):
    deadline = time.monotonic() + seconds
    while not (result := condition()):
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.05)
    return result


class Sniffer:
    """Represents a sniffer: sends frames over TCP and remembers the requested destinations."""

    def __init__(self, port):
        self.link = wait_for("the front", lambda: self.connect(port))
        self.wanted = set()
        threading.Thread(target=self.read, daemon=True).start()

    @staticmethod
    def connect(port):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except ConnectionRefusedError:
            return None

    def read(self):
        commands = self.link.makefile("rb")
        while code := commands.read(1):
            ipv6 = code[0] > IPV6_CODES
            destination = {commands.read(18 if ipv6 else 6)}
            match code[0] - (IPV6_CODES if ipv6 else 0):
                case 1:
                    self.wanted = self.wanted | destination
                case 2:
                    self.wanted = self.wanted - destination
        self.link.shutdown(socket.SHUT_RDWR)

    def send(self, protocol, source, destination, payload, millis):
        def frame(kind, content):
            kind |= IPV6 if len(source) > 6 else 0
            return struct.pack("!HB", 3 + 2 * len(source) + len(content), kind) + destination + source + content

        self.link.sendall(frame(CAPTURED, struct.pack("!Q", millis * 1000)) + frame(protocol, payload))


class Both:
    """Two sniffers for two fronts. Each front gets the media that it asks for."""

    def __init__(self, *sniffers):
        self.sniffers = sniffers

    @property
    def wanted(self):
        return self.sniffers[0].wanted | self.sniffers[1].wanted

    def send(self, protocol, source, destination, *content):
        for sniffer in self.sniffers:
            if protocol == SIP or destination in sniffer.wanted:
                sniffer.send(protocol, source, destination, *content)


class Call:
    """A call, every third one over IPv6. Through a manager it can have a second leg with the same media."""

    def __init__(self, number, start, managed=False):
        self.number, self.start, self.sent = number, start, 0
        self.ipv6 = number % 3 == 0
        self.ends = [self.address(side) for side in (1, 2)]
        self.legs = [(f"call-{number}", [self.ends[0], self.address(3) if managed else self.ends[1]])]

    def address(self, side):
        text = f"2001:db8:{side}::{self.number:x}" if self.ipv6 else f"10.{side}.0.{self.number}"
        return socket.inet_pton(self.family(), text) + struct.pack("!H", 4000)

    def family(self):
        return socket.AF_INET6 if self.ipv6 else socket.AF_INET

    def sip(self, sniffer, leg, line, cseq, reply=False, sdp=None):
        call_id, ends = leg
        body = ""
        if sdp is not None:
            address = f"IP{6 if self.ipv6 else 4} {socket.inet_ntop(self.family(), self.ends[sdp][:-2])}"
            body = f"v=0\r\nc=IN {address}\r\nm=audio 4000 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n"
        text = (
            f"{line}\r\nVia: SIP/2.0/UDP 10.1.0.1;branch=z{cseq}\r\nFrom: <sip:a{self.number}@x>;tag=1\r\n"
            f"To: <sip:b{self.number}@x>{';tag=2' if reply or cseq != '1 INVITE' else ''}\r\n"
            f"Call-ID: {call_id}\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\n\r\n{body}"
        )
        sniffer.send(SIP, *(ends[::-1] if reply else ends), text.encode(), self.start + 20 * self.sent)

    def begin(self, sniffer):
        self.sip(sniffer, self.legs[-1], f"INVITE sip:b{self.number}@x SIP/2.0", "1 INVITE", sdp=0)
        self.sip(sniffer, self.legs[-1], "SIP/2.0 200 OK", "1 INVITE", reply=True, sdp=1)

    def connect(self, sniffer):
        """Begins the leg from the manager to the called party. Its Call-ID is the lower one in half of the calls."""
        self.legs.append((f"{'az'[self.number // 2 % 2]}-{self.number}", [self.address(3), self.ends[1]]))
        self.begin(sniffer)

    def end(self, sniffer):
        for leg in self.legs:
            self.sip(sniffer, leg, f"BYE sip:b{self.number}@x SIP/2.0", "2 BYE")
            self.sip(sniffer, leg, "SIP/2.0 200 OK", "2 BYE", reply=True)

    def payload(self, side, k):
        return bytes((self.number * 31 + side * 7 + k * 3 + i // 40) % 256 for i in range(160))

    def talk(self, sniffer):
        for k in range(self.sent, self.sent + PHASE):
            for side in (0, 1):
                header = struct.pack("!BBHII", 0x80, 8, k, 160 * k, self.number * 2 + side)
                ends = self.ends[side], self.ends[1 - side]
                sniffer.send(RTP, *ends, header + self.payload(side, k), self.start + 20 * k)
        self.sent += PHASE

    def expected(self, side):
        return audioop.alaw2lin(b"".join(self.payload(side, k) for k in range(self.sent)), 2)


class ClusterTest(unittest.TestCase):
    java = ("-Xmx256m", "-XX:TieredStopAtLevel=1")

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="cluster-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.processes = {}
        self.spool = ("--spool", str(self.folder / "spool"))
        self.damaged = 0
        self.addCleanup(lambda: [self.end(name, signal.SIGKILL) for name in list(self.processes)])

    def broker(self, action, *words):
        command = [ROOT / "tools/private-broker", action, self.folder / "broker", PORT, *words]
        return subprocess.run(list(map(str, command)), check=True, text=True, stdout=subprocess.PIPE).stdout

    def waiting(self):
        lines = self.broker("run", "rabbitmqctl", "-q", "--no-table-headers", "list_queues", "name", "messages")
        return {name: int(count) for name, count in (line.split() for line in lines.splitlines())}

    def start(self, name, *options):
        command = [os.environ["SNIFFER_JAVA"], *self.java, "-jar", JAR, *options]
        out = ("--out", str(self.folder / name))
        with open(self.folder / (name + ".log"), "ab") as log:
            self.processes[name] = subprocess.Popen([*command, *out], stdout=log, stderr=log)

    def recorder(self, number, files=("--mono", "--pcm")):
        self.start(f"r{number}", "--consume", BROKER, "--queue", f"voip-recorder-{number}", *files)

    def front(self, name, *options, port=PORT + 3):
        self.start(name, "--tcp", str(port), "--publish", BROKER, "--ipv6", *options)
        return Sniffer(port)

    def end(self, name, how=signal.SIGTERM):
        process = self.processes.pop(name)
        process.send_signal(how)
        process.wait(60)

    def said(self, name, pattern):
        return re.findall(pattern, (self.folder / (name + ".log")).read_text())

    def hears(self, name, pattern, times=1):
        wait_for(f"{name}: {pattern}", lambda: len(self.said(name, pattern)) >= times)

    def recorded(self, name):
        return sum(file.stat().st_size for file in (self.folder / name).glob("*-from-*.wav"))

    def begin(self, numbers, managed=False):
        calls = [Call(number, int(time.time() * 1000) - 60_000, managed) for number in numbers]
        for call in calls:
            call.begin(self.signalling)
        return calls

    def test_nothing_is_lost_and_nothing_comes_twice(self):
        """Calls run through each fault. Every packet of theirs is then in one recording, in its place, once."""
        self.addCleanup(self.broker, "stop")
        self.broker("start", 2)
        self.sniff(self.front("front", *self.spool))
        for number in (1, 2):
            self.recorder(number)
        faults = (
            self.a_recorder_is_killed_twice, self.the_broker_is_killed, self.the_front_is_killed,
            self.the_front_stops_while_the_broker_takes_nothing, self.a_queue_hangs, self.a_recorder_is_added,
        )
        done = []
        for number, fault in enumerate(faults):
            first = self.calls = self.begin(range(20 * number + 1, 20 * number + 13))
            self.talk()
            fault()
            self.talk()
            self.settle()  # the signalling has a connection of its own, and could arrive before the media
            for call in self.calls:
                call.end(self.signalling)
            wait_for("the table", lambda: all(self.rows(call) for call in self.calls))
            done.append((fault.__name__, first, self.calls))
        wait_for("empty queues", lambda: sum(self.waiting().values()) == self.damaged, 90)
        self.assertEqual(self.waiting()["voip-dead"], 2)
        self.end("front")
        self.assertEqual(set(self.said("front", r"\d+ lost because")), {"0 lost because"})
        for name in ("r1", "r2", "r3"):
            self.end(name)
        for fault, first, calls in done:
            with self.subTest(fault):
                homes = {call: self.check(call) for call in calls}
                self.assertNotIn("r3", {homes[call] for call in first})
        self.assertEqual(set(homes.values()), {"r1", "r2", "r3"})
        self.outgrow_the_buffer()
        self.two_shares()

    def sniff(self, media):
        self.media = media
        self.signalling = Sniffer(PORT + 3)  # one sniffer captures the signalling, another one the media

    def talk(self):
        wait_for("commands", lambda: all(end in self.media.wanted for call in self.calls for end in call.ends))
        for call in self.calls:
            call.talk(self.media)

    def settle(self):
        """Waits until all that was sent is recorded."""
        wait_for("all audio", lambda: all(self.audio(call) == 2 * 320 * call.sent for call in self.calls))

    def audio(self, call):
        files = self.folder.glob(f"r?/*-a{call.number}-b{call.number}-from-*.wav")
        return sum(file.stat().st_size - WAV_HEADER for file in files)

    def a_recorder_is_killed_twice(self):
        """It is killed while it records, and while it catches up. A message is damaged."""
        for _ in range(2):
            before = self.recorded("r1")
            self.talk()
            wait_for("audio", lambda: self.recorded("r1") > before)
            self.end("r1", signal.SIGKILL)
            self.talk()
            junk = 'rabbit_basic:publish(rabbit_misc:r(<<"/">>, exchange, <<>>), <<"voip-recorder-1">>, [], <<"x">>).'
            self.broker("run", "rabbitmqctl", "eval", junk)
            self.damaged += 1
            self.recorder(1)

    def the_broker_is_killed(self):
        self.broker("stop")
        self.talk()
        self.hears("front", "cannot publish")
        self.broker("start", 2)
        self.hears("front", "is back after .* 0 frames lost")

    def the_front_is_killed(self):
        """The broker has confirmed nothing for a while. The calls go on when the front asks the sniffer for them."""
        self.settle()
        broker = int((self.folder / "broker/pid").read_text())
        os.kill(broker, signal.SIGSTOP)
        before = self.logged()
        self.talk()
        sent = sum(2 * PHASE * (2 * (3 + 2 * len(call.ends[0])) + 8 + 12 + 160) for call in self.calls)
        wait_for("the front", lambda: sum(n - before.get(file, 0) for file, n in self.logged().items()) >= sent)
        self.end("front", signal.SIGKILL)
        os.kill(broker, signal.SIGCONT)
        self.sniff(self.front("front", *self.spool))
        self.hears("front", r"going on with \d+ calls")

    def logged(self):
        """What the front has read and keeps."""
        sizes = {}
        for file in (self.folder / "spool").glob("*.blocks"):
            with contextlib.suppress(FileNotFoundError):
                sizes[file] = file.stat().st_size
        return sizes

    def the_front_stops_while_the_broker_takes_nothing(self):
        limit = "rabbitmqctl", "set_vm_memory_high_watermark", "absolute"
        self.broker("run", *limit, "1MB")
        self.talk()
        self.hears("front", "takes nothing for now")
        self.talk()
        self.end("front")
        self.hears("front", "messages? that the broker did not take are in")
        self.broker("run", *limit, "512MB")
        self.sniff(self.front("front", *self.spool))
        self.hears("front", r"going on with \d+ calls .* and with [1-9]")

    def a_queue_hangs(self):
        """The calls of the other queue go on."""
        process = "rabbitmqctl", "eval"
        self.broker("run", *process, "sys:suspend('%2F_voip-recorder-1').")
        self.talk()
        wait_for("the other queue", lambda: self.waiting_audio("r2") == 0)
        self.hears("front", "has confirmed nothing for 5 s")
        self.assertGreater(self.waiting_audio("r1"), 0)
        self.broker("run", *process, "sys:resume('%2F_voip-recorder-1').")
        self.hears("front", "has confirmed all partitions again")

    def waiting_audio(self, name):
        homes = [call for call in self.calls if list((self.folder / name).glob(f"*-a{call.number}-b*.wav"))]
        return sum(2 * 320 * call.sent - self.audio(call) for call in homes)

    def a_recorder_is_added(self):
        """Active calls stay with their recorders."""
        self.broker("run", ROOT / "packaging/rabbitmq/voip-queues", 3)
        self.hears("front", r"voip-calls\.2")
        self.recorder(3)
        self.calls = self.calls + self.begin(range(201, 225))

    def rows(self, call):
        rows = [row for table in self.folder.glob("r?/calls.csv") for row in table.read_text().splitlines()]
        return sum(f",call-{call.number}," in row for row in rows)

    def check(self, call):
        for side, direction in enumerate(("caller", "callee")):
            files = list(self.folder.glob(f"r?/*-a{call.number}-b{call.number}-from-{direction}*.wav"))
            self.assertEqual(len(files), 1, files)
            with wave.open(str(files[0])) as recording:
                self.assertTrue(recording.readframes(1 << 30) == call.expected(side), files[0])
        self.assertEqual(self.rows(call), 1)
        return files[0].parent.name

    def outgrow_the_buffer(self):
        sniffer = self.media = self.signalling = self.front("small", "--buffer", "1")
        self.hears("small", "publishing to")
        broker = int((self.folder / "broker/pid").read_text())
        os.kill(broker, signal.SIGSTOP)
        self.calls = self.begin(range(230, 240))
        for _ in range(5):
            self.talk()
        self.hears("small", "the buffer for the broker is full")
        for call in self.calls:
            call.end(sniffer)
        os.kill(broker, signal.SIGCONT)
        self.hears("small", "the broker has caught up; [1-9][0-9]* frames lost")
        self.end("small")
        summary = r"(\d+) frames: (\d+) in .*broker, (\d+) kept.*, (\d+) lost.*, (\d+) lost"
        told = [int(number) for number in self.said("small", summary)[0]]
        self.assertEqual(told[0], 10 * 5 * 2 * PHASE + 10 * 4)
        self.assertEqual(told[0], sum(told[1:]))
        self.assertEqual(told[2::2], [0, 0])
        for number in (1, 2, 3):
            self.recorder(number)
        ended = r"hung up by caller after 10\.\d s"  # signalling is dropped last
        wait_for("the end of ten calls", lambda: sum(len(self.said(f"r{i}", ended)) for i in (1, 2, 3)) == 10)

    def two_shares(self):
        """Each call is in the share of one leg. The other leg begins at once, or after a restart of one share."""
        shares = [self.share(number) for number in (1, 2)]
        self.media = self.signalling = Both(*shares)
        self.calls = self.begin(range(240, 256), managed=True)
        for call in self.calls[::2]:
            call.connect(self.signalling)
        for _ in range(2):
            self.talk()  # for two seconds
        self.settle()
        self.end("share2")
        self.media = self.signalling = Both(shares[0], self.share(2))
        self.hears("share2", "going on with [1-9]")
        for call in self.calls[1::2]:
            call.connect(self.signalling)
        self.talk()
        self.settle()
        for call in self.calls:
            call.end(self.signalling)
        for call in self.calls:
            wait_for("the table", lambda call=call: self.rows(call))
            self.check(call)
        for number in (1, 2):
            self.assertTrue(self.said(f"share{number}", "belongs to a call of another share"))

    def share(self, number):
        spool = str(self.folder / f"spool{number}")
        return self.front(f"share{number}", "--share", f"{number}/2", "--spool", spool, port=PORT + 2 + number)

    def test_what_is_missing_is_named(self):
        shutil.copy(JAR, self.folder)
        alone = self.folder / pathlib.Path(JAR).name
        run = subprocess.run(
            [os.environ["SNIFFER_JAVA"], "-jar", alone, "--publish", BROKER], text=True, stderr=subprocess.PIPE
        )
        self.assertEqual(run.returncode, 1)
        self.assertIn("librabbitmq-client-java", run.stderr)


if __name__ == "__main__":
    if not pathlib.Path("/usr/lib/rabbitmq/bin/rabbitmq-server").exists():
        print("SKIPPED: the cluster needs RabbitMQ (Debian package rabbitmq-server)")
        sys.exit(77)
    unittest.main(verbosity=2, warnings="ignore")
