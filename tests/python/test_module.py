import os
import subprocess
import sys
import threading

import numpy as np
import pytest
import soundfile as sf

import xqzev

RENDER = os.environ["XQZEV_RENDER"]


def signal(channels, sr=44100, seconds=1.0, seed=5):
    """Tones, clicks and noise: something in every part."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(sr * seconds)) / sr
    y = np.stack([0.3 * np.sin(2 * np.pi * (800 + 300 * ch) * t)
                  + 0.05 * rng.standard_normal(t.size) for ch in range(channels)])
    y[:, ::11025] += 0.8
    return y.astype(np.float32)


def render_cli(tmp_path, y, sr, *options):
    """xqzev-render on y as a float WAV: its output and stems, channels first."""
    sf.write(tmp_path / "in.wav", y.T, sr, subtype="FLOAT")
    subprocess.run([RENDER, "in.wav", "--float", "-q", "-o", "out.wav", "--stems-dir", ".",
                    *options], cwd=tmp_path, check=True)
    read = lambda name: sf.read(tmp_path / name, dtype="float32", always_2d=True)[0].T
    return {"out": read("out.wav"), "sines": read("out-sines.wav"),
            "transients": read("out-transients.wav"), "noise": read("out-noise.wav")}


@pytest.mark.parametrize("shape", [(22050,), (1, 22050), (2, 22050)])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_parts_have_the_shape_of_the_input_and_are_float32(shape, dtype):
    y = np.zeros(shape, dtype=dtype)
    y[..., ::1000] = 1
    parts = xqzev.separate(y, 44100)
    assert sorted(parts) == ["noise", "out", "sines", "transients"]
    for part in parts.values():
        assert part.shape == shape
        assert part.dtype == np.float32


@pytest.mark.parametrize("channels,sr,separation",
                         [(1, 44100, "realtime"), (2, 48000, "realtime"), (2, 44100, "studio")])
def test_identical_to_the_renderer(tmp_path, channels, sr, separation):
    y = signal(channels, sr)
    ours = xqzev.separate(y if channels == 2 else y[0], sr, transientsMix=4.5, muteNoise=True,
                          block=441, separation=separation)
    theirs = render_cli(tmp_path, y, sr, "--transientsMix", "4.5", "--muteNoise",
                        "--block", "441", "--separation", separation)
    for name, part in ours.items():
        assert np.array_equal(part.reshape(channels, -1), theirs[name]), name


def test_render_writes_what_the_renderer_writes(tmp_path):
    y = signal(2)
    sf.write(tmp_path / "song.wav", y.T, 44100, subtype="FLOAT")
    result = xqzev.render(tmp_path / "song.wav", tmp_path / "py.flac", stems=tmp_path / "stems",
                          sinesMix=-6)
    assert result["output"] == str(tmp_path / "py.flac")
    assert len(result["stems"]) == 3 and all(os.path.isfile(s) for s in result["stems"])
    subprocess.run([RENDER, "song.wav", "-q", "-o", "cli.flac", "--sinesMix", "-6"],
                   cwd=tmp_path, check=True)
    assert (tmp_path / "py.flac").read_bytes() == (tmp_path / "cli.flac").read_bytes()

    # Lossy settings mean the same; Ogg files too are the same bytes for the same render.
    xqzev.render(tmp_path / "song.wav", tmp_path / "py.ogg", quality=3)
    subprocess.run([RENDER, "song.wav", "-q", "-o", "cli.ogg", "--quality", "3"],
                   cwd=tmp_path, check=True)
    assert (tmp_path / "py.ogg").read_bytes() == (tmp_path / "cli.ogg").read_bytes()
    with pytest.raises(ValueError):
        xqzev.render(tmp_path / "song.wav", tmp_path / "bad.ogg", quality=11)
    with pytest.raises(ValueError):
        xqzev.render(tmp_path / "song.wav", tmp_path / "bad.wav", quality=5)


def test_render_scales_what_would_clip_and_returns_the_gain(tmp_path):
    y = signal(2)
    sf.write(tmp_path / "loud.wav", (y / np.abs(y).max()).T, 44100, subtype="FLOAT")
    r = xqzev.render(tmp_path / "loud.wav", tmp_path / "fit.wav", stems=tmp_path / "stems",
                     transientsMix=12)
    assert r["gain_db"] < -1 and r["warnings"] == []
    assert "rescaled by %+.1f dB" % r["gain_db"] in r["summary"]
    for path in [r["output"]] + r["stems"]:
        assert np.abs(sf.read(path)[0]).max() <= 1.0

    # Clamped on request, with advice in Python's terms; float output is never scaled.
    r = xqzev.render(tmp_path / "loud.wav", tmp_path / "clamped.wav", clip="clamp",
                     transientsMix=12)
    assert r["gain_db"] == 0
    assert len(r["warnings"]) == 1 and "samples clipped" in r["warnings"][0]
    assert "bits='32f'" in r["warnings"][0] and "clip='rescale'" in r["warnings"][0]
    r = xqzev.render(tmp_path / "loud.wav", tmp_path / "float.wav", bits="32f",
                     transientsMix=12)
    assert r["gain_db"] == 0 and r["warnings"] == []


def test_latency_and_parameters():
    assert xqzev.latency(44100) == 17152
    assert xqzev.latency(48000) == 19584
    params = {p["id"]: p for p in xqzev.parameters()}
    assert list(params) == ["sinesMix", "transientsMix", "noiseMix", "outGain", "wetFreq",
                            "wetGain", "soloSines", "muteSines", "soloTransients",
                            "muteTransients", "soloNoise", "muteNoise"]
    assert (params["wetFreq"]["min"], params["wetFreq"]["max"]) == (20, 20000)
    assert params["muteNoise"]["switch"] and params["muteNoise"]["default"] is False


@pytest.mark.parametrize("call,error", [
    (lambda y: xqzev.separate(y, 0), ValueError),
    (lambda y: xqzev.separate(y, float("nan")), ValueError),
    (lambda y: xqzev.separate(y, 500000), ValueError),
    (lambda y: xqzev.separate(np.zeros((3, 100)), 44100), ValueError),
    (lambda y: xqzev.separate(np.zeros((1, 2, 100)), 44100), ValueError),
    (lambda y: xqzev.separate(np.zeros(0), 44100), ValueError),
    (lambda y: xqzev.separate(y.astype(np.complex64), 44100), ValueError),
    (lambda y: xqzev.separate(y, 44100, sinesMix=20), ValueError),
    (lambda y: xqzev.separate(y, 44100, wetFreq=10), ValueError),
    (lambda y: xqzev.separate(y, 44100, sinesMix="loud"), ValueError),
    (lambda y: xqzev.separate(y, 44100, sinesMix=float("inf")), ValueError),
    (lambda y: xqzev.separate(y, 44100, soloSines="yes"), ValueError),
    # True is 1 to Python, never 1 dB, 1 Hz or a 1-sample block; switches take only bools.
    (lambda y: xqzev.separate(y, 44100, sinesMix=True), ValueError),
    (lambda y: xqzev.separate(y, 44100, wetFreq=False), ValueError),
    (lambda y: xqzev.separate(y, 44100, outGain=np.bool_(True)), ValueError),
    (lambda y: xqzev.separate(y, 44100, noiseMix=np.array([1.0])), ValueError),
    (lambda y: xqzev.separate(y, 44100, wetGain=1j), ValueError),
    (lambda y: xqzev.separate(y, 44100, soloSines=1), ValueError),
    (lambda y: xqzev.separate(y, 44100, muteNoise=0.0), ValueError),
    (lambda y: xqzev.separate(y, True), ValueError),
    (lambda y: xqzev.separate(y, "44100"), ValueError),
    (lambda y: xqzev.separate(y, 44100, block=True), ValueError),
    (lambda y: xqzev.separate(y, 44100, block=512.0), ValueError),
    (lambda y: xqzev.separate(y, 44100, block=10**30), ValueError),
    (lambda y: xqzev.separate(y, 44100, separation="offline"), ValueError),
    (lambda y: xqzev.separate(y, 44100, separation=1), TypeError),
    (lambda y: xqzev.separate(y, 44100, sinesMix=10**400), ValueError),
    (lambda y: xqzev.latency(True), ValueError),
    (lambda y: xqzev.render(__file__, "out.ogg", quality=True), ValueError),
    (lambda y: xqzev.render(__file__, "out.wav", block=False), ValueError),
    (lambda y: xqzev.check_format("ogg", quality=True), ValueError),
    (lambda y: xqzev.check_format("wav", bits=True), TypeError),
    (lambda y: xqzev.separate(y, 44100, block=0), ValueError),
    (lambda y: xqzev.separate(y, 44100, loudness=3), TypeError),
    (lambda y: xqzev.separate(y, 44100, 512), TypeError),
    (lambda y: xqzev.latency(-1), ValueError),
    (lambda y: xqzev.render("/nonexistent/in.wav", "out.wav"), OSError),
    (lambda y: xqzev.render(__file__, "out.wav"), OSError),
])
def test_bad_arguments_raise(call, error):
    with pytest.raises(error) as raised:
        call(np.zeros(1000, dtype=np.float32))
    if error is not TypeError:  # the renderer's one-line messages
        assert "\n" not in str(raised.value)


def test_numpy_scalars_are_numbers_and_numpy_bools_switches():
    y = signal(1, seconds=0.3)[0]
    plain = xqzev.separate(y, 44100, sinesMix=-3, wetFreq=150, soloTransients=True,
                           block=256)["out"]
    numpy = xqzev.separate(y, np.int64(44100), sinesMix=np.float32(-3), wetFreq=np.int32(150),
                           soloTransients=np.bool_(True), block=np.int16(256))["out"]
    assert np.array_equal(plain, numpy)


@pytest.mark.parametrize("run", [
    "import xqzev",
    "sys.argv = ['xqzev-batch', '--help']; runpy.run_path(%r, run_name='__main__')"
    % os.environ["XQZEV_BATCH"],
])
def test_a_python_without_numpy_is_told_which_python_to_use(run):
    """Another python3 of the same version reads the same user site: it must fail on import,
    naming the Python to use, not at the first call."""
    code = "import sys, runpy; sys.modules['numpy'] = None; " + run
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert r.returncode != 0
    line = r.stderr.strip().splitlines()[-1]
    assert "xqzev needs numpy" in line and "use /usr/bin/python3" in line, r.stderr
    if "xqzev-batch" in run:
        assert r.stderr.strip() == "xqzev-batch: error: " + line.split("error: ", 1)[1]


def test_render_refuses_bad_values_and_overwriting_the_input(tmp_path):
    sf.write(tmp_path / "in.wav", signal(1)[0], 44100, subtype="FLOAT")
    with pytest.raises(ValueError):
        xqzev.render(tmp_path / "in.wav", tmp_path / "out.xyz")
    with pytest.raises(ValueError):
        xqzev.render(tmp_path / "in.wav", tmp_path / "out.wav", clip="wrap")
    with pytest.raises(OSError, match="overwrite the input"):
        xqzev.render(tmp_path / "in.wav", tmp_path / "in.wav")
    assert sorted(os.listdir(tmp_path)) == ["in.wav"]


def test_threads_separate_at_once():
    inputs = [signal(2, seed=s) for s in range(4)]
    alone = [xqzev.separate(y, 44100)["out"] for y in inputs]
    together = [None] * len(inputs)

    def work(i):
        together[i] = xqzev.separate(inputs[i], 44100)["out"]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    for a, b in zip(alone, together):
        assert b is not None and np.array_equal(a, b)


@pytest.mark.parametrize("convert", [
    lambda y: y.tolist(),                      # a list of lists
    lambda y: tuple(map(tuple, y)) if y.ndim == 2 else tuple(y),  # tuples
    lambda y: y.astype(np.float64),
    lambda y: np.asfortranarray(y),
    lambda y: y[..., ::-1][..., ::-1],         # a strided view
    lambda y: memoryview(np.ascontiguousarray(y)),
])
@pytest.mark.parametrize("channels", [1, 2])
def test_array_likes_separate_as_their_float32_array(convert, channels):
    y = signal(channels, seconds=0.3)
    y = y[0] if channels == 1 else y
    reference = xqzev.separate(y, 44100)
    ours = xqzev.separate(convert(y), 44100)
    for name, part in reference.items():
        assert ours[name].shape == y.shape
        assert np.array_equal(ours[name], part), name


@pytest.mark.parametrize("call,error,message", [
    # soundfile's layout, (frames, channels), is refused with the fix.
    (lambda: xqzev.separate(np.zeros((44100, 2), np.float32), 44100), ValueError,
     "y has shape (44100, 2), which looks like (frames, channels) as soundfile returns; "
     "pass y.T"),
    (lambda: xqzev.separate(np.zeros((1000, 1)), 44100), ValueError,
     "looks like (frames, channels)"),
    (lambda: xqzev.separate(np.zeros((3, 1000)), 44100), ValueError,
     "y must have 1 or 2 channels, got 3"),
    # Integers have no agreed full scale.
    (lambda: xqzev.separate(np.zeros(1000, np.int16), 44100), ValueError,
     "y is int16; convert to float in [-1, 1], e.g. y / 32768"),
    (lambda: xqzev.separate(np.zeros((2, 1000), np.int32), 44100), ValueError,
     "y is int32; convert to float in [-1, 1], e.g. y / 2147483648"),
    (lambda: xqzev.separate(np.zeros(1000, np.uint8), 44100), ValueError,
     "y is uint8; convert to float in [-1, 1], e.g. (y - 128) / 128"),
    (lambda: xqzev.separate([1, 2, 3] * 500, 44100), ValueError, "y is int64"),
    (lambda: xqzev.separate(np.zeros(1000, bool), 44100), ValueError,
     "y must hold real numbers (float), got bool"),
    # Messages name keywords, not the renderer's options.
    (lambda: xqzev.separate(np.zeros(1000), 44100, sinesMix=20), ValueError,
     "sinesMix=20 is outside -12 to 12"),
    (lambda: xqzev.separate(np.zeros(1000), 44100, wetFreq=10.5), ValueError,
     "wetFreq=10.5 is outside 20 to 20000"),
    (lambda: xqzev.separate(np.zeros(1000), 44100, sinesMix=True), ValueError,
     "sinesMix takes a number in dB, got True (bool)"),
    (lambda: xqzev.separate(np.zeros(1000), 44100, soloNoise=1), ValueError,
     "soloNoise takes True or False, got 1 (int)"),
    (lambda: xqzev.render(__file__, "out.mp3", quality=True), ValueError,
     "quality takes a whole number, got True (bool)"),
    (lambda: xqzev.render(__file__, "out.ogg", bits=16), ValueError,
     "bits does not apply to .ogg output"),
    (lambda: xqzev.render(__file__, "out.wav", bits="7"), ValueError,
     "bits takes 16, 24 or 32f, got '7'"),
    (lambda: xqzev.render(__file__, "out.wav", bits=32), ValueError,
     "bits=32: 32-bit output is float; give bits='32f'"),
    (lambda: xqzev.render(__file__, "out.wav", quality=5), ValueError,
     "quality applies to .ogg, .opus and .mp3 output, not .wav"),
    (lambda: xqzev.render(__file__, "out.mp3", bitrate_mode="fast"), ValueError,
     "bitrate_mode"),
    (lambda: xqzev.render(__file__, "out.wav", noiseMix=-13), ValueError,
     "noiseMix=-13 is outside -12 to 12"),
    (lambda: xqzev.separate(np.zeros(1000), 44100, preset="Loud"), ValueError,
     'no preset "Loud"; the presets are "Drum Attack"'),
    (lambda: xqzev.separate(np.zeros(1000), 44100, preset=3), TypeError, "preset must be a name"),
    (lambda: xqzev.separate(np.zeros(1000), 44100, preset="Drum Attack", state=__file__),
     ValueError, "give state or preset, not both"),
    (lambda: xqzev.separate(np.zeros(1000), 44100, state=__file__), OSError,
     "not a saved XQ_ZEV state"),
    (lambda: xqzev.render(__file__, "out.wav", spectrum="x.jpg"), ValueError,
     "spectrum takes a name ending in .png"),
])
def test_refusals_say_what_to_do_in_python_terms(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)
    assert "--" not in str(raised.value)


def test_presets_are_the_renderers_and_keywords_change_them(tmp_path):
    listed = subprocess.run([RENDER, "--list-presets"], capture_output=True, text=True,
                            check=True).stdout.splitlines()
    presets = xqzev.presets()
    # Each preset's name and values, then what it does.
    assert [line.split(":")[0] for line in listed[0::2]] == list(presets)
    assert [line.strip() for line in listed[1::2]] == list(presets.values())
    assert listed[0] == "Drum Attack: Transients +6 dB, Noise -3 dB, Wet Freq 60 Hz"

    y = signal(2, seconds=0.5)
    cases = [("Drum Attack", {}, []),
             ("tonal only", {"outGain": -2}, ["--outGain", "-2"])]
    for name, keywords, options in cases:
        ours = xqzev.separate(y, 44100, preset=name, **keywords)
        theirs = render_cli(tmp_path, y, 44100, "--preset", name, *options)
        for part in ours:
            assert np.array_equal(ours[part], theirs[part]), (name, part)
    assert not np.array_equal(xqzev.separate(y, 44100, preset="Drum Attack")["out"],
                              xqzev.separate(y, 44100)["out"])


def test_a_saved_state_and_pictures_as_the_renderer_makes_them(tmp_path):
    y = signal(2, seconds=1.0)
    sf.write(tmp_path / "song.wav", y.T, 44100, subtype="FLOAT")
    subprocess.run([RENDER, "song.wav", "-q", "-o", "cli.wav", "--preset", "Drum Attack",
                    "--noiseMix", "-3", "--save-state", "mix.xqzev", "--spectrum", "cli.png",
                    "--spectrogram", "cli-gram.png", "--stems"], cwd=tmp_path, check=True)
    result = xqzev.render(tmp_path / "song.wav", tmp_path / "py.wav", state=tmp_path / "mix.xqzev",
                          spectrum=tmp_path / "py.png", spectrogram=tmp_path / "py-gram.png",
                          stems=True)
    for ours, theirs in [("py.wav", "cli.wav"), ("py.png", "cli.png"),
                         ("py-gram.png", "cli-gram.png"), ("py-noise.wav", "cli-noise.wav")]:
        assert (tmp_path / ours).read_bytes() == (tmp_path / theirs).read_bytes(), ours
    assert result["stems"] == [str(tmp_path / ("py-%s.wav" % p))
                               for p in ("sines", "transients", "noise")]
    parts = xqzev.separate(y, 44100, state=tmp_path / "mix.xqzev")
    assert np.array_equal(parts["out"], xqzev.separate(y, 44100, preset="Drum Attack",
                                                       noiseMix=-3)["out"])


@pytest.mark.parametrize("bits,option", [(16, "16"), ("16", "16"), (24, "24"), ("32f", "32f")])
def test_render_takes_bits_as_number_or_text_and_a_preset(tmp_path, bits, option):
    sf.write(tmp_path / "song.wav", signal(1)[0], 44100, subtype="FLOAT")
    xqzev.render(tmp_path / "song.wav", tmp_path / "py.wav", bits=bits, preset="Remove Hiss",
                 sinesMix=1.5)
    subprocess.run([RENDER, "song.wav", "-q", "-o", "cli.wav", "--bits", option, "--preset",
                    "Remove Hiss", "--sinesMix", "1.5"], cwd=tmp_path, check=True)
    assert (tmp_path / "py.wav").read_bytes() == (tmp_path / "cli.wav").read_bytes()


def test_help_is_enough_to_call_them():
    for function, words in [(xqzev.separate, ["(channels, n)", "y.T", "preset=", "sinesMix",
                                              "-12 to 12", ">>>"]),
                            (xqzev.render, ["bits", "'32f'", "preset", "stems", ">>>"]),
                            (xqzev.presets, ["preset="]),
                            (xqzev.probe, ["OSError"])]:
        for word in words:
            assert word in function.__doc__, (function.__name__, word)
