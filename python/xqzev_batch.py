"""xqzev-batch: renders a catalogue of audio files through xqzev on a Dask cluster.

One task per file. Outputs are written as xqzev-render writes them (complete or not at all),
and a manifest in the output folder records every file, so that a rerun skips what is done and
retries what failed.
"""

import argparse
import hashlib
import json
import logging
import os
import signal
import sys
import tempfile
import time

import xqzev

MANIFEST = "xqzev-manifest.json"
AUDIO_EXTENSIONS = {".wav", ".wave", ".aif", ".aiff", ".flac", ".ogg", ".oga", ".opus", ".mp3"}
PARTS = ("sines", "transients", "noise")


class UsageError(Exception):
    pass


def files(count):
    return "%d file%s" % (count, "" if count == 1 else "s")


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="xqzev-batch",
        description="Renders audio files through XQ_ZEV on a Dask cluster: a local one, or "
        "the one at --scheduler, whose workers see the files under the same paths.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT", help="audio files or folders")
    parser.add_argument("-o", "--output", required=True, metavar="OUT/",
                        help="output folder; it also holds the manifest, " + MANIFEST)
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="folders include their subfolders")
    parser.add_argument("--stems", action="store_true",
                        help="also write <name>-sines, -transients and -noise into OUT/")
    parser.add_argument("--scheduler", metavar="tcp://HOST:8786",
                        help="a running Dask scheduler; default: a local cluster")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--format", default="wav", help="output format (default wav)")
    parser.add_argument("--bits", choices=["16", "24", "32f"],
                        help="sample format of WAV, AIFF (all three) and FLAC (16, 24); "
                        "default 24")
    parser.add_argument("--clip", default="clamp", choices=["clamp", "rescale"])
    parser.add_argument("--quality", type=int, default=-1, choices=range(-1, 11),
                        metavar="0..10", help="quality of .ogg, .opus and .mp3 (default 8)")
    parser.add_argument("--bitrate-mode", choices=["variable", "constant", "average"],
                        help="bitrate of .mp3 (default variable)")
    parser.add_argument("--block", type=int, default=512)
    parser.add_argument("--fail-fast", action="store_true",
                        help="stop at the first input that cannot be read or rendered, instead "
                        "of rendering the others")
    parser.add_argument("-q", "--quiet", action="store_true", help="print only warnings and errors")
    for p in xqzev.parameters():
        if p["switch"]:
            parser.add_argument("--" + p["id"], action="store_true", help=p["name"])
        else:
            parser.add_argument("--" + p["id"], type=float, metavar=p["unit"].upper(),
                                help="%s, %g to %g" % (p["name"], p["min"], p["max"]))
    return parser.parse_args(argv)


def find_inputs(paths, recursive, excluded=()):
    """Audio files, absolute. Folders in excluded (absolute: where the batch writes) are
    skipped, so that a rerun does not take the outputs for inputs."""
    excluded = {os.path.realpath(e) for e in excluded}
    found = []
    for path in paths:
        if os.path.isdir(path):
            before = len(found)
            for folder, subfolders, names in os.walk(path):
                subfolders[:] = sorted(
                    s for s in subfolders if not s.startswith(".")
                    and os.path.realpath(os.path.join(folder, s)) not in excluded) \
                    if recursive else []
                found += [os.path.join(folder, n) for n in sorted(names)
                          if not n.startswith(".")
                          and os.path.splitext(n)[1].lower() in AUDIO_EXTENSIONS]
            if len(found) == before:
                raise UsageError("%s: no audio files in this folder" % path)
        elif os.path.isfile(path):
            found.append(path)
        else:
            raise UsageError("%s: no such file" % path)
    return [os.path.realpath(f) for f in found]


def plan(inputs, out_dir, extension, stems, named=()):
    """Output paths by input; refuses two inputs that would write one file, or an output that
    is an input named in named. An input found in a folder that is an output of another (a
    stem of the last run, kept beside its inputs) is left out."""
    def destinations(path):
        name = os.path.splitext(os.path.basename(path))[0]
        files = [os.path.join(out_dir, name + "." + extension)]
        if stems:
            files += [os.path.join(out_dir, "%s-%s.%s" % (name, p, extension)) for p in PARTS]
        return files

    written_by = {}
    for path in inputs:
        for f in destinations(path):
            written_by.setdefault(f, set()).add(path)
    named = {os.path.realpath(n) for n in named}
    inputs = [p for p in inputs if p in named or not written_by.get(p, set()) - {p}]
    outputs = {}
    owner = {}
    for path in inputs:
        files = destinations(path)
        for f in files:
            if f in owner:
                raise UsageError("%s would be written twice: for %s and for %s"
                                 % (f, owner[f], path))
            if f in inputs:
                raise UsageError("%s, written for %s, is an input" % (f, path))
            owner[f] = path
        outputs[path] = files
    return outputs


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def render_file(path, output, stems_dir, options):
    """The task, run on a worker: renders one file and returns the hashes of what it wrote."""
    import xqzev
    result = xqzev.render(path, output, stems=stems_dir, **options)
    written = [result["output"]] + list(result["stems"])
    return {"outputs": {f: sha256(f) for f in written}, "warnings": result["warnings"]}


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


def remove_leftovers(out_dir, files):
    """A worker killed while writing leaves its hidden temporary (".name.xqzev-…"); once every
    task has ended, no one is writing them any more."""
    names = {os.path.basename(f) for f in files}
    for entry in os.listdir(out_dir):
        if entry.startswith(".") and ".xqzev-" in entry:
            if entry[1:entry.rindex(".xqzev-")] in names:
                try:
                    os.unlink(os.path.join(out_dir, entry))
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


def check_values(args, inputs):
    """Every value, before a cluster starts: one error up front, not one per file."""
    if not os.path.isdir(args.output) and \
            os.path.splitext(args.output)[1].lower() in AUDIO_EXTENSIONS:
        raise UsageError("-o %s names one file, but there %s: give a folder, ending in '/'"
                         % (args.output, "is 1 input" if len(inputs) == 1
                            else "are %d inputs" % len(inputs)))
    if not 1 <= args.block <= 65536:
        raise UsageError("--block must lie between 1 and 65536, got %d" % args.block)
    for p in xqzev.parameters():
        value = getattr(args, p["id"])
        if not p["switch"] and value is not None and not p["min"] <= value <= p["max"]:
            raise UsageError("--%s %g is outside %g to %g" % (p["id"], value, p["min"], p["max"]))
    try:
        xqzev.check_format(args.format, bits=args.bits, quality=args.quality,
                           bitrate_mode=args.bitrate_mode or "")
    except ValueError as e:
        message = str(e)
        for keyword, option in (("bitrate_mode", "--bitrate-mode"), ("bits", "--bits"),
                                ("quality", "--quality")):
            if message.startswith(keyword + " "):
                message = option + message[len(keyword):]
        raise UsageError(message) from None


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


def run(args):
    extension = args.format.lower().lstrip(".")
    out_dir = os.path.realpath(args.output)
    inputs = find_inputs(args.inputs, args.recursive, [out_dir])
    check_values(args, inputs)
    outputs = plan(inputs, out_dir, extension, args.stems,
                   [p for p in args.inputs if not os.path.isdir(p)])
    inputs = list(outputs)

    params = {}
    for p in xqzev.parameters():
        value = getattr(args, p["id"])
        if p["switch"] and value:
            params[p["id"]] = True
        elif not p["switch"] and value is not None:
            params[p["id"]] = value
    options = dict(params, block=args.block, bits=args.bits or "", clip=args.clip,
                   quality=args.quality, bitrate_mode=args.bitrate_mode or "")
    settings = dict(options, format=extension, stems=args.stems)

    manifest_path = os.path.join(out_dir, MANIFEST)
    manifest = load_manifest(manifest_path)
    todo = [p for p in inputs
            if not is_done(manifest["files"].get(p), p, settings, outputs[p])]
    skipped = len(inputs) - len(todo)
    unreadable = probe(todo, args.fail_fast)
    os.makedirs(out_dir, exist_ok=True)
    failed = []
    for path, message in unreadable.items():
        manifest["files"][path] = dict(input_entry(path, settings), status="failed",
                                       outputs={}, error=message)
        failed.append((path, message))
    if unreadable:
        save_manifest(manifest_path, manifest)
    todo = [p for p in todo if p not in unreadable]

    ended = render_all(args, todo, outputs, out_dir, options, settings, manifest,
                       manifest_path, failed) if todo else 0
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
    if not args.quiet:
        print(summary)
    return 0


def render_all(args, todo, outputs, out_dir, options, settings, manifest, manifest_path,
               failed):
    """One task per file on the cluster; the manifest is saved as each one ends. Returns how
    many ended (fewer than todo only when --fail-fast stopped the rest)."""
    from dask.distributed import Client, LocalCluster, as_completed
    import cloudpickle
    # Workers then need xqzev, not this file.
    cloudpickle.register_pickle_by_value(sys.modules[__name__])

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler, timeout=30)
    else:
        # The workers ignore Ctrl-C (they inherit it): the batch alone answers it, and stops
        # them itself, instead of each worker printing its own traceback.
        previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
        try:
            cluster = LocalCluster(n_workers=max(1, args.workers), threads_per_worker=1,
                                   processes=True, dashboard_address=None,
                                   silence_logs=logging.ERROR)
        finally:
            signal.signal(signal.SIGINT, previous)
        client = Client(cluster)

    progress = Progress(len(todo), args.quiet)
    ended = 0
    try:
        futures = {}
        for path in todo:
            stem_dir = out_dir if args.stems else None
            future = client.submit(render_file, path, outputs[path][0], stem_dir, options,
                                   key="xqzev-%s" % hashlib.sha1(path.encode()).hexdigest(),
                                   pure=False)
            futures[future] = path
        for future in as_completed(futures):
            path = futures[future]
            entry = input_entry(path, settings)
            try:
                result = future.result()
                entry.update(status="done", outputs=result["outputs"], error=None)
                progress.report("ok      %s" % path)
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
            if failed and args.fail_fast:
                client.cancel([f for f in futures if not f.done()])
                break
    except KeyboardInterrupt:
        # Closing the cluster below must not add its own complaints to the one line.
        logging.getLogger("distributed").setLevel(logging.CRITICAL)
        raise
    finally:
        progress.close()
        client.close()
        if cluster is not None:
            cluster.close()
    remove_leftovers(out_dir, [f for p in todo for f in outputs[p]])
    return ended


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        return run(args)
    except (UsageError, ValueError, OSError) as e:
        print("xqzev-batch: error: %s" % e, file=sys.stderr)
        return 2 if isinstance(e, UsageError) else 1
    except KeyboardInterrupt:
        print("\r\033[K" if sys.stderr.isatty() else "", end="", file=sys.stderr)
        print("xqzev-batch: interrupted; the manifest holds what finished", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
