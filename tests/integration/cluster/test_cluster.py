"""Calls that run through faults of recorders, fronts, brokers and their queues. Each packet is numbered, and a table
says how many of them the recordings lack or have twice.

    test_cluster.py                  calls through one broker
    test_cluster.py Standby          a second recorder of a queue takes over in the middle of calls
    test_cluster.py TwoRecorders     without a broker: one sniffer, two recorders
    test_cluster.py ThreeNodes       a broker of three nodes, each of them killed; takes a minute
"""

import collections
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

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests/integration"))
sys.path.insert(0, str(ROOT / "tests/integration/live"))
import harness  # noqa: E402
from ports import free_ports  # noqa: E402

PORT = free_ports(9)
BROKER = f"amqp://guest:guest@127.0.0.1:{PORT}"
JAR = os.environ["SNIFFER_JAR"]
SIP, RTP, CAPTURED, IPV6 = 1, 2, 5, 0x40
IPV6_CODES = 3  # added to the codes of commands
PHASE = 100  # packets of each direction
WAV_HEADER = 58
OCTETS = 160
NUMBER = struct.Struct("!IBI")  # call, side, packet: the beginning of a payload
HELD = 20_000  # milliseconds


def wait_for(what, condition, seconds=60):
    deadline = time.monotonic() + seconds
    while not (result := condition()):
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.05)
    return result


def payload(call, side, packet, octets=OCTETS):
    """Returns A-law samples that no other packet has."""
    return NUMBER.pack(call, side, packet).ljust(octets, bytes([0x55 + side]))


def compare(files, call, side, places, octets=OCTETS):
    """Compares recordings of a voice with the packets that were sent, each at a place that counts samples from the
    first one. Returns how often each packet was recorded, and how many are in another place."""
    found, misplaced = collections.Counter(), 0
    for file in files:
        recording, begin, at = file.read_bytes()[WAV_HEADER:], NUMBER.pack(call, side, 0)[:5], -1
        shift = None
        while (at := recording.find(begin, at + 1)) >= 0 and at + octets <= len(recording):
            packet = NUMBER.unpack_from(recording, at)[2]
            shift = at - places(packet) if shift is None else shift
            if recording[at : at + octets] == payload(call, side, packet, octets):
                found[packet] += 1
                misplaced += at != places(packet) + shift
    return found, misplaced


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

    def asks(self, destination):
        return destination in self.wanted

    def send(self, protocol, source, destination, payload, millis):
        def frame(kind, content):
            kind |= IPV6 if len(source) > 6 else 0
            return struct.pack("!HB", 3 + 2 * len(source) + len(content), kind) + destination + source + content

        self.link.sendall(frame(CAPTURED, struct.pack("!Q", millis * 1000)) + frame(protocol, payload))


class Each:
    """A sniffer for each of several fronts. Each front gets the media that it asks for."""

    def __init__(self, *sniffers):
        self.sniffers = sniffers

    def asks(self, destination):
        return any(sniffer.asks(destination) for sniffer in self.sniffers)

    def send(self, protocol, source, destination, *content):
        for sniffer in self.sniffers:
            if protocol == SIP or sniffer.asks(destination):
                sniffer.send(protocol, source, destination, *content)


class Line:
    """The sniffer itself, which sends what passes to several recorders, with a long look-back."""

    def __init__(self, test, first, *further):
        self.wire = harness.Wire(test.folder)
        test.addCleanup(self.wire.close)
        settings = {"ServerName": "127.0.0.1", "ServerPort": first, "ServerProtocol": "TCP", "Filter": "udp"}
        settings |= {"MoreRecorders": ";".join(f"127.0.0.1:{port}" for port in further)}
        settings |= {"LookBack": 60000, "SendTimeout": 60000, "CaptureTime": "yes", "Device": self.wire.device}
        self.program = harness.Program(settings=settings, environment={"SNIFFER_REPLAY_PACE": "full"})
        test.addCleanup(self.program.close)
        self.wire.open()

    def asks(self, destination):
        """What is not asked for is kept."""
        return True

    def send(self, protocol, source, destination, payload, millis):
        ends = ((socket.inet_ntoa(end[:4]), int.from_bytes(end[4:], "big")) for end in (source, destination))
        frame = harness.udp_frame(*ends, payload)
        self.wire.pipe.write(harness.capture_record(frame.data, time.time()))


class Call:
    """A call, every third one over IPv6. Through a manager it can have a second leg with the same media."""

    def __init__(self, number, start, managed=False):
        self.number, self.start, self.sent, self.resumed = number, start, 0, 1 << 32
        self.ipv6 = number % 3 == 0
        self.ends = [self.address(side) for side in (1, 2)]
        self.legs = [(f"call-{number}", [self.ends[0], self.address(3) if managed else self.ends[1]])]

    def address(self, side):
        text = f"2001:db8:{side}::{self.number:x}" if self.ipv6 else f"10.{side}.{self.number >> 8}.{self.number & 255}"
        return socket.inet_pton(self.family(), text) + struct.pack("!H", 4000)

    def family(self):
        return socket.AF_INET6 if self.ipv6 else socket.AF_INET

    def sip(self, sniffer, leg, line, cseq, reply=False, sdp=None, state="sendrecv"):
        call_id, ends = leg
        body = ""
        if sdp is not None:
            address = f"IP{6 if self.ipv6 else 4} {socket.inet_ntop(self.family(), self.ends[sdp][:-2])}"
            body = f"v=0\r\nc=IN {address}\r\nm=audio 4000 RTP/AVP 8\r\na={state}\r\n"
        text = (
            f"{line}\r\nVia: SIP/2.0/UDP 10.1.0.1;branch=z{cseq}\r\nFrom: <sip:a{self.number}@x>;tag=1\r\n"
            f"To: <sip:b{self.number}@x>{';tag=2' if reply or cseq != '1 INVITE' else ''}\r\n"
            f"Call-ID: {call_id}\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\n\r\n{body}"
        )
        sniffer.send(SIP, *(ends[::-1] if reply else ends), text.encode(), self.start + self.place(self.sent) // 8)

    def place(self, packet):
        """Returns where a packet begins in the recording of a voice, in samples."""
        return OCTETS * packet + (8 * HELD if packet >= self.resumed else 0)

    def begin(self, sniffer):
        self.sip(sniffer, self.legs[-1], f"INVITE sip:b{self.number}@x SIP/2.0", "1 INVITE", sdp=0)
        self.sip(sniffer, self.legs[-1], "SIP/2.0 200 OK", "1 INVITE", reply=True, sdp=1)

    def connect(self, sniffer):
        """Begins the leg from the manager to the called party. Its Call-ID is the lower one in half of the calls."""
        self.legs.append((f"{'az'[self.number // 2 % 2]}-{self.number}", [self.address(3), self.ends[1]]))
        self.begin(sniffer)

    def end(self, sniffer):
        for leg in self.legs:
            self.sip(sniffer, leg, f"BYE sip:b{self.number}@x SIP/2.0", "9 BYE")
            self.sip(sniffer, leg, "SIP/2.0 200 OK", "9 BYE", reply=True)

    def hold(self, sniffer, resume=False):
        """The media ends. With `resume` it goes on, after a while."""
        state, cseq = ("sendrecv", "4 INVITE") if resume else ("inactive", "3 INVITE")
        self.resumed = self.sent if resume else self.resumed
        self.sip(sniffer, self.legs[0], f"INVITE sip:b{self.number}@x SIP/2.0", cseq, sdp=0, state=state)
        self.sip(sniffer, self.legs[0], "SIP/2.0 200 OK", cseq, reply=True, sdp=1, state=state)

    def talk(self, sniffer):
        for k in range(self.sent, self.sent + PHASE):
            for side in (0, 1):
                header = struct.pack("!BBHII", 0x80, 8, k, self.place(k), self.number * 2 + side)
                ends = self.ends[side], self.ends[1 - side]
                content = header + payload(self.number, side, k)
                sniffer.send(RTP, *ends, content, self.start + self.place(k) // 8)
        self.sent += PHASE

    def samples(self):
        """Returns the length of each voice."""
        return self.place(self.sent - 1) + OCTETS


class Cluster(unittest.TestCase):
    java = ("-Xmx256m", "-XX:TieredStopAtLevel=1")
    address = BROKER

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="cluster-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.processes = {}
        self.spool = ("--spool", str(self.folder / "spool"))
        self.addCleanup(lambda: [self.end(name, signal.SIGKILL) for name in list(self.processes)])

    def broker(self, action, *words, node=0):
        where = self.folder / f"broker{node}", PORT + 4 + node if node else PORT
        command = map(str, [ROOT / "tools/private-broker", action, *where, *words])
        return subprocess.run([*command], check=True, text=True, stdout=subprocess.PIPE).stdout

    def pid(self, node=0):
        return int((self.folder / f"broker{node}" / "pid").read_text())

    def three_nodes(self):
        """Starts a bare broker of three nodes. Fronts and recorders know it by a name that leads to any node."""
        for node in range(3):
            self.addCleanup(self.broker, "stop", node=node)
            action = ("join", self.folder / "broker0", f"127.0.0.{node + 1}") if node else ("start", 0)
            self.broker(*action, node=node)
        hosts = self.folder / "hosts"
        hosts.write_text("".join(f"127.0.0.{node + 1} broker\n" for node in range(3)))
        self.java = (*self.java, f"-Djdk.net.hosts.file={hosts}")
        self.address = f"amqp://guest:guest@broker:{PORT}"

    def make_queues(self, count):
        return self.broker("run", ROOT / "packaging/rabbitmq/voip-queues", count)

    def waiting(self):
        lines = self.broker("run", "rabbitmqctl", "-q", "--no-table-headers", "list_queues", "name", "messages")
        return {name: int(count) for name, count in (line.split() for line in lines.splitlines())}

    def start(self, name, *options):
        command = [os.environ["SNIFFER_JAVA"], *self.java, "-jar", JAR, *options]
        out = ("--out", str(self.folder / name))
        with open(self.folder / (name + ".log"), "ab") as log:
            self.processes[name] = subprocess.Popen([*command, *out], stdout=log, stderr=log)

    def recorder(self, number, files=("--mono",)):
        self.start(f"r{number}", "--consume", self.address, "--queue", f"voip-recorder-{number}", *files)

    def front(self, name, *options, port=PORT + 3):
        self.start(name, "--tcp", str(port), "--publish", self.address, "--ipv6", *options)
        return Sniffer(port)

    def end(self, name, how=signal.SIGTERM):
        process = self.processes.pop(name)
        process.send_signal(how)
        process.wait(60)

    def said(self, name, pattern):
        return re.findall(pattern, (self.folder / (name + ".log")).read_text())

    def hears(self, name, pattern, times=1):
        wait_for(f"{name}: {pattern}", lambda: len(self.said(name, pattern)) >= times)

    @contextlib.contextmanager
    def news(self, name, pattern):
        """Waits at the end until this is said once more."""
        before = len(self.said(name, pattern))
        yield
        self.hears(name, pattern, before + 1)

    def recorded(self, name):
        return sum(file.stat().st_size for file in (self.folder / name).glob("*-from-*.wav"))

    def begin(self, numbers, managed=False):
        calls = [Call(number, int(time.time() * 1000) - 60_000, managed) for number in numbers]
        for call in calls:
            call.begin(self.signalling)
        return calls

    def suffer(self, *faults):
        """Calls run through each fault. Every packet of theirs is then in one recording, in its place, once."""
        done = []
        for number, fault in enumerate(faults):
            self.calls = self.begin(range(20 * number + 1, 20 * number + 13))
            self.talk()
            fault()
            self.talk()
            self.hang_up()
            done.append((fault.__name__.replace("_", " "), self.calls))
        return done

    def judge(self, *done):
        """Returns the recorders of the calls. Prints a line for each fault."""
        homes = {}
        for fault, calls in done:
            lost, doubled, homes[fault] = 0, 0, []
            for call in calls:
                missing, more, home = self.check(call)
                lost, doubled = lost + missing, doubled + more
                homes[fault].append(home)
            sent = 2 * sum(call.sent for call in calls)
            print(f"{fault:48} {len(calls):3} calls {sent:6} packets {lost:6} lost {doubled:6} doubled", flush=True)
            with self.subTest(fault):
                self.assertEqual((lost, doubled), (0, 0))
        return homes

    def sniff(self, media):
        self.media = media
        self.signalling = Sniffer(PORT + 3)  # one sniffer captures the signalling, another one the media

    def talk(self):
        wait_for("commands", lambda: all(self.media.asks(end) for call in self.calls for end in call.ends))
        for call in self.calls:
            call.talk(self.media)

    def talk_until(self, name, pattern):
        wait_for(f"{name}: {pattern}", lambda: time.sleep(0.2) or self.talk() or self.said(name, pattern))

    def settle(self):
        """Waits until all that was sent is recorded."""
        wait_for("all audio", lambda: all(self.audio(call) == 2 * call.samples() for call in self.calls))

    def audio(self, call, folder="r?"):
        files = self.folder.glob(f"{folder}/*-a{call.number}-b{call.number}-from-*.wav")
        return sum(file.stat().st_size - WAV_HEADER for file in files)

    def hang_up(self):
        self.settle()  # the signalling has a connection of its own, and could arrive before the media
        for call in self.calls:
            call.end(self.signalling)
        wait_for("the table", lambda: all(self.rows(call) for call in self.calls))

    def rows(self, call):
        rows = [row for table in self.folder.glob("r?/calls.csv") for row in table.read_text().splitlines()]
        return sum(f",call-{call.number}," in row for row in rows)

    def check(self, call):
        """Returns how many packets were lost and doubled, and the recorder."""
        lost = doubled = 0
        for side, direction in enumerate(("caller", "callee")):
            files = sorted(self.folder.glob(f"r?/*-a{call.number}-b{call.number}-from-{direction}*.wav"))
            found, misplaced = compare(files, call.number, side, call.place)
            self.assertEqual(misplaced, 0, files)
            lost += sum(found[packet] == 0 for packet in range(call.sent))
            doubled += sum(count - 1 for count in found.values())
        self.assertEqual(self.rows(call), 1)
        return lost, doubled, files[0].parent.name


class OneBroker(Cluster):
    def test_nothing_is_lost_and_nothing_comes_twice(self):
        self.addCleanup(self.broker, "stop")
        self.broker("start", 0)
        self.damaged = 0
        self.sniff(self.front("front", *self.spool))
        done = self.suffer(
            self.the_broker_is_bare_and_its_set_up_is_interrupted, self.a_recorder_is_killed_twice,
            self.recorders_are_killed_while_calls_are_on_hold, self.the_broker_is_killed, self.the_front_is_killed,
            self.the_front_stops_while_the_broker_takes_nothing, self.a_queue_hangs, self.a_recorder_is_added,
            self.the_queues_are_lost_with_their_generation,
        )
        wait_for("empty queues", lambda: sum(self.waiting().values()) == 0, 90)
        self.end("front")
        self.assertEqual(set(self.said("front", r"\d+ lost because")), {"0 lost because"})
        self.outgrow_the_buffer()
        self.a_call_goes_on_after_its_end()
        done.append(("a share is added", self.a_share_is_added()))
        done.append(("a share is removed", self.a_share_is_removed()))
        homes = self.judge(*done)
        self.assertNotIn("r3", homes["a recorder is added"][:12])
        self.assertEqual(set(homes["a recorder is added"]), {"r1", "r2", "r3"})

    def the_broker_is_bare_and_its_set_up_is_interrupted(self):
        """The front waits for queues, and does not use those of the interrupted run."""
        self.hears("front", "there is no exchange voip-calls.1")
        layout = ROOT / "packaging/rabbitmq/definitions.py"
        interrupted = f"{layout} 1 --queues other --without-ready | rabbitmqctl -q import_definitions"
        self.broker("run", "bash", "-c", interrupted)
        self.talk()
        self.assertIn("voip-calls.1 is completed", self.make_queues(2))
        for number in (1, 2):
            self.recorder(number)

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

    def recorders_are_killed_while_calls_are_on_hold(self):
        for call in self.calls:
            call.hold(self.media)
        self.settle()
        for number in (1, 2):
            self.end(f"r{number}", signal.SIGKILL)
            self.recorder(number)
        for call in self.calls:
            call.hold(self.media, resume=True)

    def the_broker_is_killed(self):
        with self.news("front", "cannot publish"):
            os.kill(self.pid(), signal.SIGKILL)
            self.talk()
        with self.news("front", "is back after .* 0 frames lost"):
            self.broker("start", 0)

    def the_front_is_killed(self):
        """The broker has confirmed nothing for a while. Before that, the front could not write, and its state was
        removed. The calls go on when the front asks the sniffer for them."""
        spool = self.folder / "spool"
        spool.rename(self.folder / "aside")
        spool.touch()
        self.talk_until("front", "frames cannot be kept")
        spool.unlink()
        self.talk_until("front", "frames are kept again")
        self.hears("front", "the state in .* is written again")
        self.settle()
        os.kill(self.pid(), signal.SIGSTOP)
        before = self.logged()
        self.talk()
        sent = sum(2 * PHASE * (2 * (3 + 2 * len(call.ends[0])) + 8 + 12 + 160) for call in self.calls)
        wait_for("the front", lambda: sum(n - before.get(file, 0) for file, n in self.logged().items()) >= sent)
        self.end("front", signal.SIGKILL)
        os.kill(self.pid(), signal.SIGCONT)
        (spool / f"{0:018}.blocks").write_bytes(struct.pack("!IQ", 40, 0) + bytes(40))  # as after a crash of a machine
        self.sniff(self.front("front", *self.spool))
        self.hears("front", f"going on with {len(self.calls)} calls")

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
        with self.news("front", "has confirmed nothing for 5 s"):
            self.broker("run", *process, "sys:suspend('%2F_voip-recorder-1').")
            self.talk()
            wait_for("the other queue", lambda: self.waiting_audio("r2") == 0)
        self.assertGreater(self.waiting_audio("r1"), 0)
        with self.news("front", "has confirmed all partitions again"):
            self.broker("run", *process, "sys:resume('%2F_voip-recorder-1').")

    def waiting_audio(self, name):
        homes = [call for call in self.calls if list((self.folder / name).glob(f"*-a{call.number}-b*.wav"))]
        return sum(2 * call.samples() - self.audio(call) for call in homes)

    def a_recorder_is_added(self):
        """Active calls stay with their recorders."""
        self.make_queues(3)
        self.hears("front", r"voip-calls\.2")
        self.recorder(3)
        self.calls = self.calls + self.begin(range(301, 325))  # so many that the new recorder has one of them

    def the_queues_are_lost_with_their_generation(self):
        """The queues are empty when the broker loses all that it has. They are made anew in another generation."""
        self.settle()
        wait_for("empty queues", lambda: self.waiting() | {"voip-dead": 0} == dict.fromkeys(self.waiting(), 0))
        self.assertEqual(self.waiting()["voip-dead"], self.damaged)
        self.broker("run", "rabbitmqctl", "eval", """
            {W, V} = {<<"trial">>, <<"/">>}, rabbit_vhost:delete(V, W), rabbit_vhost:add(V, W),
            rabbit_auth_backend_internal:set_permissions(<<"guest">>, V, <<".*">>, <<".*">>, <<".*">>, W).""")
        self.talk()
        self.make_queues(3)
        self.hears("front", "the queues of the broker were made anew")

    def outgrow_the_buffer(self):
        sniffer = self.media = self.signalling = self.front("small", "--buffer", "1")
        self.hears("small", "publishing to")
        os.kill(self.pid(), signal.SIGSTOP)
        self.calls = self.begin(range(230, 240))
        for _ in range(5):
            self.talk()
        self.hears("small", "the buffer for the broker is full")
        for call in self.calls:
            call.end(sniffer)
        os.kill(self.pid(), signal.SIGCONT)
        self.hears("small", "the broker has caught up; [1-9][0-9]* frames lost")
        self.end("small")
        summary = r"(\d+) frames: (\d+) in .*broker, (\d+) kept.*, (\d+) lost.*, (\d+) lost"
        told = [int(number) for number in self.said("small", summary)[0]]
        self.assertEqual(told[0], 10 * 5 * 2 * PHASE + 10 * 4)
        self.assertEqual(told[0], sum(told[1:]))
        self.assertEqual(told[2::2], [0, 0])
        ended = r"hung up by caller after 10\.\d s"  # signalling is dropped last
        wait_for("the end of ten calls", lambda: sum(len(self.said(f"r{i}", ended)) for i in (1, 2, 3)) == 10)
        noted = r"begins \d+\.\d s after the answer, after an outage"  # the front got all messages a minute late
        wait_for("what is missing", lambda: sum(len(self.said(f"r{i}", noted)) for i in (1, 2, 3)) > 0)

    def a_call_goes_on_after_its_end(self):
        """The end was forged. A front that is killed later asks for the media of the call that goes on."""
        front = self.media = self.signalling = self.front("later", "--spool", str(self.folder / "later"))
        self.calls = self.begin([177])
        self.talk()
        self.hang_up()
        journals = self.folder / "later/running"
        wait_for("the end", lambda: not list(journals.glob("*.call")))
        wait_for("another call", lambda: self.calls[0].talk(front) or list(journals.glob("*.call")))
        self.end("later", signal.SIGKILL)
        self.media = self.front("later", "--spool", str(self.folder / "later"))
        self.talk()
        self.end("later")

    def a_share_is_added(self):
        """Each call is in the share of one leg. Other legs begin at once, or after a restart. Calls go on meanwhile."""
        self.shares = {number: self.share(number, f"{number}/2") for number in (1, 2)}
        self.media = self.signalling = Each(*self.shares.values())
        self.calls = before = self.begin(range(240, 256), managed=True)
        for call in self.calls[::2]:
            call.connect(self.signalling)
        for _ in range(2):
            self.talk()  # for two seconds
        self.settle()
        self.restart_shares({2: "2/2"})
        for call in self.calls[1::2]:
            call.connect(self.signalling)
        self.talk()
        self.settle()
        self.shares[3] = self.share(3, "3/3")
        self.restart_shares({1: "1/3", 2: "2/3"})
        self.calls = before + self.begin(range(213, 229))
        self.talk()
        for number in (1, 2):
            self.assertTrue(self.said(f"share{number}", "belongs to a call of another share"))
        return before

    def a_share_is_removed(self):
        """The last share keeps its calls, and takes no new ones."""
        begun = self.calls[16:]
        self.settle()
        self.restart_shares({1: "1/2", 2: "2/2", 3: "0/2"})
        later = self.begin(range(181, 197))
        self.calls = self.calls + later
        for _ in range(2):
            self.talk()
        self.assertFalse(any(self.shares[3].asks(end) for call in later for end in call.ends))
        self.hang_up()
        return begun + later

    def share(self, number, share):
        spool = str(self.folder / f"spool{number}")
        return self.front(f"share{number}", "--share", share, "--spool", spool, port=PORT + 2 + number)

    def restart_shares(self, shares):
        for number, share in shares.items():
            with self.news(f"share{number}", "going on with [1-9]"):
                self.end(f"share{number}")
                self.shares[number] = self.share(number, share)
        self.media = self.signalling = Each(*self.shares.values())

    def test_what_is_missing_is_named(self):
        shutil.copy(JAR, self.folder)
        alone = self.folder / pathlib.Path(JAR).name
        run = subprocess.run(
            [os.environ["SNIFFER_JAVA"], "-jar", alone, "--publish", BROKER], text=True, stderr=subprocess.PIPE
        )
        self.assertEqual(run.returncode, 1)
        self.assertIn("librabbitmq-client-java", run.stderr)


class Standby(Cluster):
    def test_it_takes_over(self):
        """It has a folder of its own, and waits for the repetition of the signalling, which takes half a minute."""
        self.addCleanup(self.broker, "stop")
        self.broker("start", 1)
        self.sniff(self.front("front", *self.spool))
        for number in (1, 2):
            self.start(f"r{number}", "--consume", self.address, "--queue", "voip-recorder-1", "--mono")
            self.hears(f"r{number}", "consuming")
        self.calls = self.begin(range(1, 13))
        self.talk()
        self.settle()
        wait_for("acknowledgements", lambda: sum(self.waiting().values()) == 0)
        self.end("r1", signal.SIGKILL)
        while not all(self.audio(call, "r2") for call in self.calls):
            self.assertLess(self.calls[0].sent, 120 * PHASE)
            time.sleep(1)
            self.talk()
        self.talk()
        wait_for("the rest", lambda: all(self.audio(call, "r2") % (2 * PHASE * OCTETS) == 0 for call in self.calls))
        for call in self.calls:
            call.end(self.signalling)
        wait_for("the table", lambda: all(self.rows(call) for call in self.calls))
        lost = 0
        for call in self.calls:
            for side, direction in enumerate(("caller", "callee")):
                parts = [
                    {*compare(self.folder.glob(f"r{number}/*-a{call.number}-b*-from-{direction}*.wav"),
                              call.number, side, call.place)[0].elements()} for number in (1, 2)]
                self.assertEqual(parts[0], {*range(PHASE)})
                self.assertEqual(parts[1], {*range(min(parts[1]), call.sent)})
                lost += min(parts[1]) - PHASE
        print(f"a standby takes over: {lost} of {sum(2 * call.sent for call in self.calls)} packets lost", flush=True)


class TwoRecorders(Cluster):
    def test_either_may_die(self):
        """A killed recorder loses what it had not written. The other one has all of it."""
        for number in (1, 2):
            self.listen(number)
        self.media = self.signalling = Line(self, PORT + 1, PORT + 2)
        self.calls = self.begin([number for number in range(1, 40) if number % 3])
        self.talk()
        self.settle(1, PHASE // 2)
        for number in (1, 2):
            self.talk()
            if number == 2:
                self.settle(2, 2 * PHASE)  # the only copy of what the first one had not written
            self.end(f"r{number}", signal.SIGKILL)
            self.talk()
            self.listen(number)
            self.hears(f"r{number}", f"going on with {len(self.calls)} calls")
            self.talk()
        for call in self.calls:
            call.end(self.signalling)
        wait_for("both tables", lambda: all(self.rows(call) == 2 for call in self.calls))
        for call in self.calls:
            for side in (0, 1):
                found = [self.found(call, side, number) for number in (1, 2)]
                self.assertLessEqual(max(map(max, map(collections.Counter.values, found))), 1)
                self.assertEqual({*found[0], *found[1]}, {*range(call.sent)})

    def found(self, call, side, number):
        """Counts the packets in the files of a recorder. Their places depend on the speed of the machine."""
        direction = ("caller", "callee")[side]
        files = [*self.folder.glob(f"r{number}/*-a{call.number}-*-from-{direction}*.wav")]
        return compare(files, call.number, side, call.place)[0]

    def settle(self, number, packets):
        """Waits until a recorder has written the first packets of each voice."""
        wait_for("the first packets", lambda: all(
            {*range(packets)} <= {*self.found(call, side, number)} for call in self.calls for side in (0, 1)))

    def listen(self, number):
        self.start(f"r{number}", "--tcp", str(PORT + number), "--mono")
        self.hears(f"r{number}", "waiting for the sniffer")


class ThreeNodes(Cluster):
    def test_each_node_is_killed(self):
        self.three_nodes()
        self.make_queues(2)
        self.sniff(self.front("front", *self.spool))
        for number in (1, 2):
            self.recorder(number)
        self.nodes = iter(range(3))
        self.judge(*self.suffer(*[self.a_node_is_killed] * 3))

    def a_node_is_killed(self):
        node = next(self.nodes)
        os.kill(self.pid(node), signal.SIGKILL)
        self.talk()
        self.settle()
        self.broker("start", 0, node=node)


if __name__ == "__main__":
    if not pathlib.Path("/usr/lib/rabbitmq/bin/rabbitmq-server").exists():
        print("SKIPPED: the cluster needs RabbitMQ (Debian package rabbitmq-server)")
        sys.exit(77)
    unittest.main(defaultTest="OneBroker", verbosity=2, warnings="ignore")
