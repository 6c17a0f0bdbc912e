"""xqzev-batch against a real Dask scheduler and real workers, started here on 127.0.0.1."""

import hashlib
import json
import os
import signal
import socket
import stat
import subprocess
import sys
import time

import numpy as np
import pytest
import soundfile as sf

RENDER = os.environ["XQZEV_RENDER"]
BATCH = os.environ["XQZEV_BATCH"]
BIN = os.path.dirname(sys.executable)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.1)


class Cluster:
    """A scheduler and workers as processes; stop() ends every one of them."""

    def __init__(self, tmp_path, workers=2):
        self.port = free_port()
        self.address = "tcp://127.0.0.1:%d" % self.port
        self.log = open(tmp_path / "cluster.log", "w")
        self.scheduler = self._start([os.path.join(BIN, "dask-scheduler"), "--host", "127.0.0.1",
                                      "--port", str(self.port), "--no-dashboard"])
        self.workers = [self.add_worker() for _ in range(workers)]
        from dask.distributed import Client
        with Client(self.address, timeout=30) as client:
            client.wait_for_workers(workers, timeout=60)

    def _start(self, command):
        return subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)

    def add_worker(self):
        return self._start([os.path.join(BIN, "dask-worker"), self.address, "--host",
                            "127.0.0.1", "--nthreads", "1", "--nworkers", "1", "--no-nanny",
                            "--no-dashboard", "--death-timeout", "30"])

    def stop(self):
        for p in self.workers + [self.scheduler]:
            if p.poll() is None:
                p.terminate()
        for p in self.workers + [self.scheduler]:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=20)
        self.log.close()


@pytest.fixture
def cluster(tmp_path):
    c = Cluster(tmp_path)
    yield c
    c.stop()


def make_inputs(folder, count, seconds):
    folder.mkdir()
    rng = np.random.default_rng(1)
    for i in range(count):
        t = np.arange(int(44100 * seconds)) / 44100
        y = 0.3 * np.sin(2 * np.pi * (300 + 50 * i) * t) + 0.05 * rng.standard_normal(t.size)
        sf.write(folder / ("take%d.%s" % (i, "flac" if i % 2 else "wav")), y, 44100)


def batch(*args, timeout=300):
    return subprocess.run([sys.executable, BATCH, *args], capture_output=True, text=True,
                          timeout=timeout)


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def expected(tmp_path, folder, *options):
    """What xqzev-render writes for the same files and settings, by name."""
    out = tmp_path / "expected"
    subprocess.run([RENDER, "-q", str(folder), "-o", str(out) + "/", "--stems-dir", str(out),
                    *options], check=True, timeout=300)
    return {p.name: digest(p) for p in out.iterdir() if is_audio(p)}


def is_audio(path):
    """Not the manifest, nor the hidden list of what was written, whose order follows the
    workers."""
    return path.name != "xqzev-manifest.json" and not path.name.startswith(".")


def written(out):
    return {p.name: digest(p) for p in out.iterdir() if is_audio(p)}


def test_batch_renders_like_the_renderer_and_a_rerun_renders_nothing(tmp_path, cluster):
    make_inputs(tmp_path / "in", 8, 0.5)
    (tmp_path / "in" / "broken.wav").write_bytes(b"RIFF not really audio")
    out = tmp_path / "out"

    mask = os.umask(0o027)
    try:
        r = batch(str(tmp_path / "in"), "-o", str(out) + "/", "--stems", "--scheduler",
                  cluster.address, "--sinesMix", "-4", "--muteNoise")
    finally:
        os.umask(mask)
    # The manifest follows the umask of the user who ran the batch, as the workers' files
    # follow theirs.
    assert stat.S_IMODE((out / "xqzev-manifest.json").stat().st_mode) == 0o640
    # The broken file fails alone and is named; the others are done.
    assert r.returncode == 1, r.stderr
    assert "9 files: 8 rendered, 0 skipped (done before), 1 failed" in r.stderr
    assert "broken.wav" in r.stderr.splitlines()[-1]
    (tmp_path / "in" / "broken.wav").unlink()
    assert written(out) == expected(tmp_path, tmp_path / "in", "--sinesMix", "-4",
                                    "--muteNoise")

    manifest = json.loads((out / "xqzev-manifest.json").read_text())
    entries = manifest["files"].values()
    assert sorted(e["status"] for e in entries) == ["done"] * 8 + ["failed"]
    for e in entries:
        for path, h in e["outputs"].items():
            assert digest(out / os.path.basename(path)) == h
    # The gain that fitted each file into full scale (none needed here).
    assert [e["gain_db"] for e in entries if e["status"] == "done"] == [0.0] * 8

    # Nothing left to do: nothing is rendered or touched.
    times = {p.name: p.stat().st_mtime_ns for p in out.iterdir()}
    r = batch(str(tmp_path / "in"), "-o", str(out) + "/", "--stems", "--scheduler",
              cluster.address, "--sinesMix", "-4", "--muteNoise")
    assert r.returncode == 0, r.stderr
    assert "0 rendered, 8 skipped" in r.stdout
    assert {p.name: p.stat().st_mtime_ns for p in out.iterdir()
            if p.name != "xqzev-manifest.json"} == {k: v for k, v in times.items()
                                                   if k != "xqzev-manifest.json"}

    # Other settings are other work.
    r = batch(str(tmp_path / "in"), "-o", str(out) + "/", "--scheduler", cluster.address)
    assert r.returncode == 0, r.stderr
    assert "8 rendered" in r.stdout


def test_a_worker_lost_mid_batch_costs_only_its_file(tmp_path, cluster):
    make_inputs(tmp_path / "in", 8, 30.0)
    out = tmp_path / "out"
    run = subprocess.Popen([sys.executable, BATCH, str(tmp_path / "in"), "-o", str(out) + "/",
                            "--scheduler", cluster.address], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    try:
        manifest = out / "xqzev-manifest.json"
        wait_until(manifest.exists, 120, "no file finished")
        cluster.workers[1].send_signal(signal.SIGKILL)
        stdout, stderr = run.communicate(timeout=300)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait(timeout=20)
    assert run.returncode == 0, stderr
    assert "8 rendered" in stdout
    assert written(out) == {k: v for k, v in expected(tmp_path, tmp_path / "in").items()
                            if "-" not in k}


def test_unreadable_inputs_are_listed_before_rendering_and_the_others_render(tmp_path, cluster):
    make_inputs(tmp_path / "in", 4, 0.3)
    for name in ("aa.wav", "zz.wav"):
        (tmp_path / "in" / name).write_text("not audio")
    out = tmp_path / "out"

    r = batch(str(tmp_path / "in"), "-o", str(out) + "/", "--scheduler", cluster.address)
    assert r.returncode == 1, r.stderr
    lines = r.stderr.splitlines()
    # Both are reported when probed, before any file is rendered, and again in the summary.
    assert all(line.startswith("xqzev-batch: error: ") for line in lines[:2])
    assert "aa.wav: not an audio file" in lines[0] and "zz.wav: not an audio file" in lines[1]
    assert "6 files: 4 rendered, 0 skipped (done before), 2 failed:" in r.stderr
    assert [os.path.basename(line.split(":")[0]) for line in lines[-2:]] == ["aa.wav", "zz.wav"]
    assert sorted(written(out)) == ["take%d.%s" % (i, "wav") for i in range(4)]
    manifest = json.loads((out / "xqzev-manifest.json").read_text())
    failed = sorted(os.path.basename(p) for p, e in manifest["files"].items()
                    if e["status"] == "failed")
    assert failed == ["aa.wav", "zz.wav"]

    # --fail-fast stops at the first, before a cluster starts or anything is written.
    r = batch(str(tmp_path / "in"), "-o", str(tmp_path / "fast") + "/", "--fail-fast")
    assert r.returncode == 1
    assert r.stderr.count("\n") == 1 and "aa.wav" in r.stderr
    assert not (tmp_path / "fast").exists()


def test_the_manifest_records_the_gain_of_a_rescaled_file(tmp_path, cluster):
    """The gain the renderer reports for the same file, and none for a file that fits."""
    (tmp_path / "in").mkdir()
    t = np.arange(44100) / 44100
    for name, level in (("loud.wav", 0.95), ("quiet.wav", 0.1)):
        sf.write(tmp_path / "in" / name, level * np.sin(2 * np.pi * 440 * t), 44100)
    options = ["--clip", "rescale", "--sinesMix", "9", "--bits", "16"]
    out = tmp_path / "out"
    r = batch(str(tmp_path / "in"), "-o", str(out) + "/", "--scheduler", cluster.address,
              *options)
    assert r.returncode == 0, r.stderr

    said = subprocess.run([RENDER, str(tmp_path / "in" / "loud.wav"), "-o",
                           str(tmp_path / "cli.wav"), *options], capture_output=True,
                          text=True, check=True, timeout=300)
    gain = float(said.stdout.split("rescaled by ")[1].split(" dB")[0])
    assert gain < 0
    entries = {os.path.basename(p): e for p, e in
               json.loads((out / "xqzev-manifest.json").read_text())["files"].items()}
    assert round(entries["loud.wav"]["gain_db"], 1) == gain
    assert entries["quiet.wav"]["gain_db"] == 0
    assert "loud.wav (rescaled by %+.1f dB)" % gain in r.stdout


def tree(folder):
    return {str(p.relative_to(folder)): digest(p) for p in sorted(folder.rglob("*"))
            if p.is_file() and is_audio(p)}


def test_folders_are_mirrored_as_the_renderer_mirrors_them(tmp_path, cluster):
    """Same names in two albums: both tools keep the albums apart, the stems beside their
    outputs."""
    (tmp_path / "cat").mkdir()
    for album in ("album1", "album2"):
        make_inputs(tmp_path / "cat" / album, 2, 0.2)
    tools = {"render": [RENDER, "-q"], "batch": [sys.executable, BATCH, "--scheduler",
                                                 cluster.address]}
    for name, command in tools.items():
        r = subprocess.run(command + [str(tmp_path / "cat"), "-r", "--stems", "-o",
                                      str(tmp_path / name) + "/"],
                           capture_output=True, text=True, timeout=300)
        assert r.returncode == 0, r.stderr
    rendered = tree(tmp_path / "render")
    assert sorted(rendered) == sorted(
        "%s/take%d%s.wav" % (album, i, part)
        for album in ("album1", "album2") for i in range(2)
        for part in ("", "-sines", "-transients", "-noise"))
    assert tree(tmp_path / "batch") == rendered


@pytest.mark.parametrize("out", ["out/", ".", "./"])
def test_a_rerun_into_an_output_folder_inside_the_inputs_finds_the_same_inputs(tmp_path, cluster,
                                                                             out):
    make_inputs(tmp_path / "in", 3, 0.3)
    for attempt in range(2):
        r = subprocess.run([sys.executable, BATCH, ".", "-r", "-o", out, "--stems",
                            "--format", "ogg", "--scheduler", cluster.address],
                           cwd=tmp_path / "in", capture_output=True, text=True, timeout=300)
        assert r.returncode == 0, r.stderr
        assert "3 files: %d rendered, %d skipped" % ((3, 0) if attempt == 0 else (0, 3)) \
            in r.stdout, r.stdout
    assert len([n for n in written(tmp_path / "in" / out) if n.endswith(".ogg")]) == 12


def temporaries(folder):
    return sorted(p.name for p in folder.glob(".*.xqzev-*")) if folder.exists() else []


def long_renders(folder, count=3):
    """Files whose Opus render with stems keeps a worker busy for seconds."""
    folder.mkdir()
    t = np.arange(44100 * 90) / 44100
    for i in range(count):
        y = 0.3 * np.sin(2 * np.pi * (300 + 50 * i) * t)
        sf.write(folder / ("take%d.flac" % i), np.stack([y, y[::-1]], 1), 44100)
    return ["--stems", "--format", "opus"]


@pytest.mark.parametrize("where,signum", [
    ("local", signal.SIGINT),       # Ctrl-C in a terminal: the whole process group
    ("local", signal.SIGTERM),      # kill: the batch alone
    ("scheduler", signal.SIGINT),
    ("scheduler", signal.SIGTERM),
])
def test_an_interrupt_stops_the_renders_and_leaves_no_temporaries(tmp_path, where, signum):
    """Interrupted while its workers write, the batch stops their renders and ends with one
    line once their temporaries are gone: the folder is clean the moment it exits, not only
    after the next run."""
    options = long_renders(tmp_path / "in")
    out = tmp_path / "out"
    cluster = Cluster(tmp_path) if where == "scheduler" else None
    workers = ["--scheduler", cluster.address] if cluster else ["--workers", "2"]
    run = subprocess.Popen([sys.executable, BATCH, str(tmp_path / "in"), "-o", str(out) + "/",
                            *options, *workers], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, start_new_session=True)

    def group_alive():
        try:
            os.killpg(run.pid, 0)
            return True
        except ProcessLookupError:
            return False

    try:
        wait_until(lambda: temporaries(out), 120, "no render started writing")
        if where == "local" and signum == signal.SIGINT:
            os.killpg(run.pid, signum)
        else:
            run.send_signal(signum)
        stdout, stderr = run.communicate(timeout=90)
        left = temporaries(out)
        if cluster:
            # The workers outlive the batch, idle: nothing of it runs on or writes later.
            from dask.distributed import Client
            with Client(cluster.address, timeout=30) as client:
                wait_until(lambda: not any(client.processing().values()), 30,
                           "tasks still on the workers")
            time.sleep(1)
            assert temporaries(out) == []
            assert all(w.poll() is None for w in cluster.workers)
        wait_until(lambda: not group_alive(), 30, "processes outlived the batch")
    finally:
        if group_alive():
            os.killpg(run.pid, signal.SIGKILL)
        if run.poll() is None:
            run.wait(timeout=20)
        if cluster:
            cluster.stop()
    assert left == []
    assert run.returncode == 128 + signum
    assert stderr.splitlines() == [
        "xqzev-batch: interrupted; nothing partial was left, and the manifest holds what "
        "finished"], stderr


def test_an_interrupted_batch_stops_only_its_own_renders(tmp_path, cluster):
    """Two batches share the workers, one render each, on the same inputs: stopping one leaves
    the other's render running to the end."""
    options = long_renders(tmp_path / "in", count=1)
    command = lambda out: [sys.executable, BATCH, str(tmp_path / "in"), "-o", str(out) + "/",
                           *options, "--scheduler", cluster.address]
    kept = subprocess.Popen(command(tmp_path / "kept"), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    stopped = None
    try:
        wait_until(lambda: temporaries(tmp_path / "kept"), 120, "the first batch never wrote")
        stopped = subprocess.Popen(command(tmp_path / "stopped"), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        wait_until(lambda: temporaries(tmp_path / "stopped"), 120,
                   "the second batch never wrote")
        assert temporaries(tmp_path / "kept"), "the first batch ended too soon to tell"
        stopped.send_signal(signal.SIGINT)
        stopped.communicate(timeout=90)
        stdout, stderr = kept.communicate(timeout=300)
    finally:
        for p in (kept, stopped):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait(timeout=20)
    assert stopped.returncode == 130
    assert temporaries(tmp_path / "stopped") == []
    assert kept.returncode == 0, stderr
    assert "1 file: 1 rendered" in stdout
    assert written(tmp_path / "kept") == {k: v for k, v in expected(
        tmp_path, tmp_path / "in", "--format", "opus").items()}
