"""xqzev-render and xqzev-batch take one vocabulary: the same command line gets the same
verdict and the same message from both, before anything starts."""

import os
import subprocess
import sys

import numpy as np
import pytest
import soundfile as sf

RENDER = os.environ["XQZEV_RENDER"]
BATCH = os.environ["XQZEV_BATCH"]
TOOLS = {"xqzev-render": [RENDER], "xqzev-batch": [sys.executable, BATCH]}


def tone(path, seconds=0.3, rate=44100):
    t = np.arange(int(rate * seconds)) / rate
    sf.write(path, np.stack([0.3 * np.sin(2 * np.pi * 440 * t),
                             0.2 * np.sin(2 * np.pi * 660 * t)], axis=1), rate)


@pytest.fixture
def inputs(tmp_path):
    (tmp_path / "in").mkdir()
    for name in ("a.wav", "b.wav"):
        tone(tmp_path / "in" / name)
    (tmp_path / "saved.xqzev").write_bytes(b"")
    return tmp_path


def run(tool, args, cwd, **kwargs):
    return subprocess.run(TOOLS[tool] + args, cwd=cwd, capture_output=True, text=True,
                          timeout=120, **kwargs)


# Status 2: a bad option or value; 1: a plan that cannot be carried out.
CASES = [
    ("in --sinesMix 20", 2, "--sinesMix 20 is outside -12 to 12"),
    ("in --wetFreq=10", 2, "--wetFreq 10 is outside 20 to 20000"),
    ("in --sinesMix loud", 2, "malformed value 'loud' for --sinesMix"),
    ("in --sinesMix", 2, "missing value for --sinesMix"),
    ("in --muteNoise=1", 2, "--muteNoise takes no value"),
    ("in --frobnicate", 2, "unknown option --frobnicate (see --help)"),
    ("in --block 0", 2, "--block must lie between 1 and 65536, got 0"),
    ("in -j 0", 2, "-j must lie between 1 and 1024, got 0"),
    ("in --bits 20", 2, "--bits takes 16, 24 or 32f, got '20'"),
    ("in --clip soft", 2, "--clip takes clamp or rescale, got 'soft'"),
    ("in --quality 11 --format ogg", 2, "--quality must lie between 0 and 10, got 11"),
    ("in --format ogg --bits 16", 2, "--bits does not apply to .ogg output"),
    ("in --format ogg --float", 2, "--bits does not apply to .ogg output"),
    ("in --quality 5", 2, "--quality applies to .ogg, .opus and .mp3 output, not .wav"),
    ("in --format xyz", 2, "cannot write '.xyz' files"),
    ("in --preset Nope", 2, 'no preset "Nope"'),
    ("in --preset drum_attack --state saved.xqzev", 2, "give --state or --preset, not both"),
    ("in --spectrum-size 10x10", 2, "--spectrum-size must lie between 348x149"),
    ("in --spectrum s.png", 2, "--spectrum and --spectrogram take a single input"),
    ("in --spectrogram s.jpg", 2, "--spectrogram takes a name ending in .png, got s.jpg"),
    ("in --save-state s.txt", 2, "--save-state takes a name ending in .xqzev, got s.txt"),
    ("in --sinesmix -3", 2, "unknown option --sinesmix; did you mean --sinesMix?"),
    ("in --state missing.xqzev", 1,
     "missing.xqzev: cannot read the state file: no such file"),
    ("in --state in/a.wav", 1, "in/a.wav: not a saved XQ_ZEV state"),
    ("nowhere", 1, "nowhere: no such file"),
    ("in -o x.wav", 1, "-o x.wav names one file, but there are 2 inputs: give a folder, "
                       "ending in '/'"),
    ("in/a.wav in/a.wav -o out/", 1, "would be written twice"),
    ("in/a.wav -o in/a.wav", 1, "the output of in/a.wav would overwrite the input in/a.wav"),
]


@pytest.mark.parametrize("args,status,message", CASES)
def test_both_tools_give_the_same_verdict_and_message(inputs, args, status, message):
    results = {tool: run(tool, args.split(), inputs) for tool in TOOLS}
    for tool, r in results.items():
        assert r.returncode == status, (tool, r.stderr)
        assert r.stderr.count("\n") == 1, (tool, r.stderr)
        assert r.stderr.startswith(tool + ": error: ") and message in r.stderr, (tool, r.stderr)
    texts = {r.stderr.split(": error: ", 1)[1] for r in results.values()}
    assert len(texts) == 1, texts
    assert sorted(os.listdir(inputs)) == ["in", "saved.xqzev"]  # nothing was written


def test_no_input_is_said_with_the_usage_line(inputs):
    for tool in TOOLS:
        for args in ([], ["--stems", "-o", "out/"]):
            r = run(tool, args, inputs)
            assert r.returncode == 2, (tool, args, r.stderr)
            assert r.stderr.splitlines() == [
                tool + ": error: no input given: name audio files, folders or - for stdin",
                "Usage: %s [options] input... (--help lists the options)" % tool], r.stderr


def test_each_tool_refuses_the_others_own_options(inputs):
    for tool, option in (("xqzev-render", "--workers"), ("xqzev-render", "--scheduler"),
                         ("xqzev-batch", "--demo")):
        r = run(tool, ["in", option, "2"], inputs)
        assert r.returncode == 2
        assert "unknown option %s (see --help)" % option in r.stderr
    r = run("xqzev-batch", ["-", "-o", "out/"], inputs)
    assert r.returncode == 2 and "for stdin use xqzev-render" in r.stderr


def test_help_lists_the_same_options():
    def options(text):
        return {w.rstrip(",") for line in text.splitlines() if line.startswith("  -")
                for w in line.split()[:2] if w.startswith("-")}

    render, batch = (run(tool, ["--help"], None) for tool in TOOLS)
    assert render.returncode == batch.returncode == 0
    assert options(render.stdout) - options(batch.stdout) == {"--demo"}
    assert options(batch.stdout) - options(render.stdout) == {"--workers", "--scheduler"}
    assert "--bits 16|24|32f" in batch.stdout and "--stems-dir DIR" in batch.stdout
    for text in (render.stdout, batch.stdout):
        assert [line for line in text.splitlines() if len(line) > 80] == []


def test_stems_go_beside_the_outputs_unless_a_folder_is_given(inputs):
    r = run("xqzev-render", ["-q", "in/a.wav", "--stems", "-o", "out/x.wav"], inputs)
    assert r.returncode == 0, r.stderr
    assert sorted(f for f in os.listdir(inputs / "out") if not f.startswith(".")) == [
        "x-noise.wav", "x-sines.wav", "x-transients.wav", "x.wav"]
    r = run("xqzev-render", ["-q", "in/a.wav", "--stems-dir", "parts", "-o", "y.wav"], inputs)
    assert r.returncode == 0, r.stderr
    assert sorted(f for f in os.listdir(inputs / "parts") if not f.startswith(".")) == [
        "y-noise.wav", "y-sines.wav", "y-transients.wav"]


def test_a_render_pipes_from_stdin_to_stdout(inputs):
    """cat song | xqzev-render - -o - | cat > out: the same bytes as from file to file, the
    summary on stderr, in any format libsndfile reads (stdin is read whole first)."""
    assert run("xqzev-render", ["-q", "in/a.wav", "-o", "file.flac"], inputs).returncode == 0
    sf.write(inputs / "a.ogg", sf.read(inputs / "in" / "a.wav")[0], 44100)
    for source in ("in/a.wav", "a.ogg"):
        piped = subprocess.run(
            "cat %s | '%s' - -o - --format flac | cat > piped.flac" % (source, RENDER),
            shell=True, cwd=inputs, capture_output=True, text=True, timeout=120)
        assert piped.returncode == 0, piped.stderr
        assert "stdin: 0.30 s, 44100 Hz, stereo" in piped.stderr and "-> stdout" in piped.stderr
        if source == "in/a.wav":
            assert (inputs / "piped.flac").read_bytes() == (inputs / "file.flac").read_bytes()
        else:
            assert sf.info(inputs / "piped.flac").frames == sf.info(inputs / "a.ogg").frames
    # /dev/stdin and /dev/stdout are the same pipes.
    with open(inputs / "in" / "a.wav", "rb") as song:
        named = subprocess.run([RENDER, "-q", "/dev/stdin", "-o", "/dev/stdout", "--format",
                                "flac"], stdin=song, capture_output=True, timeout=120)
    assert named.returncode == 0, named.stderr
    assert named.stdout == (inputs / "file.flac").read_bytes()


def test_audio_is_not_written_to_a_terminal(inputs):
    import pty
    leader, follower = pty.openpty()
    try:
        r = subprocess.run([RENDER, "in/a.wav", "-o", "-"], cwd=inputs, stdout=follower,
                           stderr=subprocess.PIPE, text=True, timeout=120)
    finally:
        os.close(leader)
        os.close(follower)
    assert r.returncode == 1
    assert "stdout is a terminal" in r.stderr


def test_a_reader_that_goes_away_fails_the_render(inputs):
    r = subprocess.run("'%s' in/a.wav -o - | head -c 10 > /dev/null; exit ${PIPESTATUS[0]}"
                       % RENDER, shell=True, executable="/bin/bash", cwd=inputs,
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 1
    assert "cannot write stdout" in r.stderr
