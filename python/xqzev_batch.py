"""xqzev-batch: renders a catalogue of audio files through xqzev on a Dask cluster.

One task per file. Outputs are written as xqzev-render writes them (complete or not at all),
and a manifest in the output folder records every file, so that a rerun skips what is done and
retries what failed.
"""

import contextlib
import hashlib
import json
import logging
import os
import signal
import sys
import tempfile
import time
import uuid

import xqzev

MANIFEST = "xqzev-manifest.json"
# How long an interrupted batch waits for its renders on the workers to stop and remove their
# temporaries (they stop at their next block read, well within it).
STOP_SECONDS = 30


def files(count):
    return "%d file%s" % (count, "" if count == 1 else "s")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def render_file(args, target):
    """The task, run on a worker: renders one file as the renderer plans it and returns the
    hashes of what it wrote."""
    import xqzev
    result = xqzev._render_target(args, target)
    written = [target["output"]] + list(target["stems"])
    return {"outputs": {f: sha256(f) for f in written}, "warnings": result["warnings"],
            "gain_db": result["gain_db"]}


async def stop_renders_here(batch, seconds):
    """Run on each worker: stops this batch's renders there and waits until they have removed
    their temporaries; returns how many did not stop in time. The wait runs off the worker's
    event loop, which keeps talking to the scheduler meanwhile."""
    import asyncio
    import xqzev
    return await asyncio.get_running_loop().run_in_executor(None, xqzev._stop_batch, batch,
                                                            seconds)


def load_manifest(path):
    try:
        with open(path) as f:
            manifest = json.load(f)
        if isinstance(manifest.get("files"), dict):
            return manifest
    except FileNotFoundError:
        pass
    except (OSError, ValueError) as e:
        print("xqzev-batch: warning: %s is unreadable (%s); starting afresh" % (path, e),
              file=sys.stderr)
    return {"version": 1, "files": {}}


def file_mode():
    """What open() would give a new file under the user's umask (mkstemp gives 0600)."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def save_manifest(path, manifest):
    folder = os.path.dirname(path)
    fd, temp = tempfile.mkstemp(prefix="." + MANIFEST + ".", dir=folder)
    try:
        os.fchmod(fd, file_mode())
        with os.fdopen(fd, "w") as f:
            json.dump(manifest, f, indent=1, sort_keys=True)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def remove_leftovers(files):
    """A worker killed while writing leaves its hidden temporaries (".name.xqzev-…") beside the
    files it was writing; once every task has ended or been stopped, no one writes them."""
    folders = {}
    for f in files:
        folders.setdefault(os.path.dirname(f), set()).add(os.path.basename(f))
    for folder, names in folders.items():
        try:
            entries = os.listdir(folder)
        except OSError:
            continue
        for entry in entries:
            if entry.startswith(".") and ".xqzev-" in entry:
                if entry[1:entry.rindex(".xqzev-")] in names:
                    try:
                        os.unlink(os.path.join(folder, entry))
                    except OSError:
                        pass


def is_done(entry, path, settings, outputs):
    if not entry or entry.get("status") != "done" or entry.get("settings") != settings:
        return False
    st = os.stat(path)
    if entry.get("size") != st.st_size or entry.get("mtime_ns") != st.st_mtime_ns:
        return False
    hashes = entry.get("outputs", {})
    return sorted(hashes) == sorted(outputs) and all(
        os.path.isfile(f) and sha256(f) == h for f, h in hashes.items())


class Progress:
    def __init__(self, total, quiet):
        self.total = total
        self.done = 0
        self.started = time.monotonic()
        self.live = not quiet and sys.stderr.isatty()
        self.quiet = quiet

    def report(self, line, error=False):
        if self.live:
            sys.stderr.write("\r\033[K")
        if error or not self.quiet:
            print(line, file=sys.stderr if error else sys.stdout, flush=True)
        self.draw()

    def step(self):
        self.done += 1
        self.draw()

    def draw(self):
        if not self.live or self.total == 0:
            return
        fraction = self.done / self.total
        bar = "#" * int(20 * fraction) + "." * (20 - int(20 * fraction))
        line = "[%s] %d/%s" % (bar, self.done, files(self.total))
        if 0 < self.done < self.total:
            left = (time.monotonic() - self.started) * (self.total - self.done) / self.done
            line += "  ~%d:%02d left" % (left // 60, left % 60)
        sys.stderr.write("\r\033[K" + line)
        sys.stderr.flush()

    def close(self):
        if self.live:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


def probe(inputs, fail_fast):
    """The inputs the renderer cannot read, with its messages; each is reported at once."""
    unreadable = {}
    for path in inputs:
        try:
            xqzev.probe(path)
        except OSError as e:
            if fail_fast:
                raise
            print("xqzev-batch: error: %s" % e, file=sys.stderr, flush=True)
            unreadable[path] = str(e)
    return unreadable


def input_entry(path, settings):
    st = os.stat(path) if os.path.exists(path) else None
    return {"input": path, "size": st.st_size if st else None,
            "mtime_ns": st.st_mtime_ns if st else None, "settings": settings}


def failure_line(path, message):
    return message if path in message else "%s: %s" % (path, message)


def run(argv, plan):
    # Absolute: workers elsewhere have their own working folder, and a rerun from another
    # folder finds its manifest entries.
    targets = {}
    for t in plan["targets"]:
        t["input"] = os.path.realpath(t["input"])
        targets[t["input"]] = t
    for picture in ("spectrum", "spectrogram"):
        for t in targets.values():
            t[picture] = plan[picture]
    inputs = list(targets)
    if plan["skipped_note"] and not plan["quiet"]:
        print("xqzev-batch: " + plan["skipped_note"], file=sys.stderr)
    out_dir = plan["output_folder"]
    settings = plan["settings"]

    manifest_path = os.path.join(out_dir, MANIFEST)
    manifest = load_manifest(manifest_path)
    todo = [p for p in inputs
            if not is_done(manifest["files"].get(p), p, settings, outputs_of(targets[p]))]
    skipped = len(inputs) - len(todo)
    unreadable = probe(todo, plan["fail_fast"])
    os.makedirs(out_dir, exist_ok=True)
    if plan["save_state"] and len(unreadable) < len(inputs):
        xqzev._save_state(argv, plan["save_state"])
    failed = []
    for path, message in unreadable.items():
        manifest["files"][path] = dict(input_entry(path, settings), status="failed",
                                       outputs={}, error=message)
        failed.append((path, message))
    if unreadable:
        save_manifest(manifest_path, manifest)
    todo = [p for p in todo if p not in unreadable]

    ended = render_all(argv, plan, todo, targets, settings, manifest, manifest_path,
                       failed) if todo else 0
    not_started = len(todo) - ended
    order = {p: i for i, p in enumerate(inputs)}
    failed.sort(key=lambda f: order[f[0]])

    rendered = len(inputs) - skipped - len(failed) - not_started
    summary = "%s: %d rendered, %d skipped (done before), %d failed" % (
        files(len(inputs)), rendered, skipped, len(failed))
    if not_started:
        summary += ", %d not started (--fail-fast)" % not_started
    if failed:
        print("xqzev-batch: " + summary + ":", file=sys.stderr)
        for path, message in failed:
            print("  " + failure_line(path, message), file=sys.stderr)
        return 1
    if not plan["quiet"]:
        print(summary)
    return 0


def outputs_of(target):
    return [target["output"]] + list(target["stems"])


class Interrupted(Exception):
    """SIGINT or SIGTERM ended the batch; its renders were stopped."""

    def __init__(self, signum, unstopped=0):
        super().__init__(signum)
        self.signum = signum
        self.unstopped = unstopped


def interrupt(signum, frame):
    raise Interrupted(signum)


@contextlib.contextmanager
def signals_held():
    """While the workers are being stopped, a second Ctrl-C must not cut it short."""
    previous = {s: signal.signal(s, signal.SIG_IGN) for s in (signal.SIGINT, signal.SIGTERM)}
    try:
        yield
    finally:
        for s, handler in previous.items():
            signal.signal(s, handler)


def stop_renders(client, batch, futures, files):
    """Nothing more of this batch starts, what runs stops, and each worker waits until its
    renders have removed their temporaries. Returns how many renders did not stop in time;
    the temporaries of those are removed by name."""
    client.cancel(futures)
    unstopped = 0
    try:
        answers = client.run(stop_renders_here, batch, STOP_SECONDS, on_error="return")
        for answer in answers.values():
            unstopped += answer if isinstance(answer, int) else 0
    except Exception:  # the scheduler is gone: its workers stop writing with it
        pass
    remove_leftovers(files)
    return unstopped


def render_all(argv, plan, todo, targets, settings, manifest, manifest_path, failed):
    """One task per file on the cluster; the manifest is saved as each one ends. Returns how
    many ended (fewer than todo only when --fail-fast stopped the rest)."""
    from dask.distributed import Client, LocalCluster, as_completed
    import cloudpickle
    # Workers then need xqzev, not this file.
    cloudpickle.register_pickle_by_value(sys.modules[__name__])

    # Names this run's renders on shared workers: an interrupt stops these and no others.
    batch = uuid.uuid4().hex
    files = [f for p in todo for f in outputs_of(targets[p])] + [
        plan[picture] for picture in ("spectrum", "spectrogram") if plan[picture]]
    cluster = None
    client = None
    futures = {}
    progress = Progress(len(todo), plan["quiet"])
    ended = 0
    try:
        if plan["scheduler"]:
            client = Client(plan["scheduler"], timeout=30)
        else:
            # The workers ignore Ctrl-C (they inherit it): the batch alone answers it, and
            # stops them itself, instead of each worker printing its own traceback.
            previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
            try:
                cluster = LocalCluster(n_workers=plan["jobs"] or os.cpu_count() or 1,
                                       threads_per_worker=1,
                                       processes=True, dashboard_address=None,
                                       silence_logs=logging.ERROR)
            finally:
                signal.signal(signal.SIGINT, previous)
            client = Client(cluster)

        for path in todo:
            # Keys of this batch alone: Dask would hand another batch's task on the same input
            # (other outputs, other settings) to this one as if it were the same.
            key = "xqzev-%s-%s" % (batch, hashlib.sha1(path.encode()).hexdigest())
            future = client.submit(render_file, argv, dict(targets[path], batch=batch), key=key,
                                   pure=False)
            futures[future] = path
        for future in as_completed(futures):
            path = futures[future]
            entry = input_entry(path, settings)
            try:
                result = future.result()
                entry.update(status="done", outputs=result["outputs"], error=None,
                             gain_db=result["gain_db"])
                gain = result["gain_db"]
                progress.report("ok      %s%s" % (
                    path, " (rescaled by %+.1f dB)" % gain if gain != 0 else ""))
                for w in result["warnings"]:
                    progress.report("xqzev-batch: warning: %s" % w, error=True)
            except Exception as e:  # the task's own error, or a worker lost too often
                message = str(e).strip().splitlines()[0] if str(e).strip() else type(e).__name__
                entry.update(status="failed", outputs={}, error=message)
                failed.append((path, message))
                progress.report("FAILED  %s" % failure_line(path, message), error=True)
            manifest["files"][path] = entry
            save_manifest(manifest_path, manifest)
            progress.step()
            ended += 1
            if failed and plan["fail_fast"]:
                client.cancel([f for f in futures if not f.done()])
                break
    except (KeyboardInterrupt, Interrupted) as e:
        signum = e.signum if isinstance(e, Interrupted) else signal.SIGINT
        with signals_held():
            progress.close()
            # Closing the cluster must not add its own complaints to the one line.
            logging.getLogger("distributed").setLevel(logging.CRITICAL)
            unstopped = stop_renders(client, batch, list(futures), files) if client else 0
            close_cluster(client, cluster)
            client = cluster = None
        raise Interrupted(signum, unstopped) from None
    finally:
        progress.close()
        close_cluster(client, cluster)
    remove_leftovers(files)
    return ended


def close_cluster(client, cluster):
    """The client, then the local cluster if it is ours."""
    if client is not None:
        client.close()
    if cluster is not None:
        cluster.close()


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    # SIGTERM (kill, a job scheduler) ends the batch as Ctrl-C does, workers stopped and
    # temporaries removed, instead of killing it where it stands.
    signal.signal(signal.SIGTERM, interrupt)
    try:
        # The renderer's own parser and planner: the same options, folders and messages.
        plan = xqzev._batch_plan(argv)
        if plan["help"]:
            print(plan["usage"], end="")
            return 0
        if plan["version"]:
            print("xqzev-batch %s" % xqzev.__version__)
            return 0
        if plan["list_presets"]:
            print(plan["preset_list"], end="")
            return 0
        if "targets" not in plan:
            print("xqzev-batch: error: %s" % plan["no_input"], file=sys.stderr)
            print(plan["usage_line"] + " (--help lists the options)", file=sys.stderr)
            return 2
        return run(argv, plan)
    except ValueError as e:  # a bad option or value: nothing started
        print("xqzev-batch: error: %s" % e, file=sys.stderr)
        return 2
    except OSError as e:
        print("xqzev-batch: error: %s" % e, file=sys.stderr)
        return 1
    except (KeyboardInterrupt, Interrupted) as e:
        signum = e.signum if isinstance(e, Interrupted) else signal.SIGINT
        print("\r\033[K" if sys.stderr.isatty() else "", end="", file=sys.stderr)
        if isinstance(e, Interrupted) and e.unstopped:
            print("xqzev-batch: warning: %d render%s on the workers did not stop within %d s; "
                  "their temporaries were removed by name" % (
                      e.unstopped, "" if e.unstopped == 1 else "s", STOP_SECONDS),
                  file=sys.stderr)
        print("xqzev-batch: interrupted; nothing partial was left, and the manifest holds "
              "what finished", file=sys.stderr)
        return 128 + signum


if __name__ == "__main__":
    sys.exit(main())
