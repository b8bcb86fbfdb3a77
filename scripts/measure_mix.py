#!/usr/bin/python3
"""Measures the built-in song's mix as a mixing engineer would, from a render, and checks it
against the mix targets: the bell, the sub, the middle, the width, the hats, the stabs, the
ending and the master.

Usage: measure_mix.py --synp build/synp [SONG]   (SONG: a .synp file or song source; the
built-in song when left out). Prints one line per figure, PASS or FAIL per target, and a closing
summary line; exits 1 when any target fails.

Every figure is measured from what `synp render` writes: the whole mix, and each sounding channel
alone (`--solo`, which keeps that channel's echoes and reverb). Loudness is BS.1770 as ffmpeg's
`ebur128` filter measures it; spectra are Hann-windowed averages of the power spectrum (numpy).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

RATE = 44100
FRAMES_PER_ROW = 1837
FRAMES_PER_POSITION = 64 * FRAMES_PER_ROW
FULL_SCALE = 32767.0

# Order positions of the sections, as README.md's song section lists them.
SECTIONS = {
    "intro": (0, 7),
    "build": (8, 11),
    "theme A": (12, 27),
    "theme B": (28, 39),
    "breakdown": (40, 51),
    "build 2": (52, 57),
    "climax": (58, 77),
    "outro": (78, 85),
}
THEMES = ("theme A", "theme B")
FOREGROUND = ("theme A", "theme B", "climax")          # where the lead carries the tune
BEAT_SECTIONS = ("build", "theme A", "theme B", "build 2", "climax")
BUILD_UPS = ("build", "build 2")

# The sounding channels and what plays on them.
KICK, SNARE, HATS, BASS, PAD_L, PAD_R, LEAD, ARP, BELL, STAB, FX, CRASH, HARMONY = range(13)
CHANNEL_NAMES = ["kick", "snare", "hats", "bass", "pad L", "pad R", "lead", "arp", "bell",
                 "stab/choir", "riser/impact", "crash/impact", "harmony/pluck"]
BELL_INSTRUMENT = 1
STAB_INSTRUMENT = 8

# The targets: (key, what, pass mark as text).
TARGETS = [
    ("bell_partials", "bell: strongest partial above the rest of the mix around it, 2-5 kHz, where it plays", "<= 15 dB"),
    ("bell_vs_lead", "bell below the lead in the themes and climax", "< 0 LU"),
    ("sub_35", "energy below 35 Hz, every section", "< 3 %"),
    ("dc", "DC offset of the whole song", "< 0.001 FS"),
    ("octaves", "octave bands 2, 4, 8 kHz against 1 kHz in the themes and climax", ">= -12 dB"),
    ("hats_body", "hats: 5-10 kHz against above 10 kHz in the themes and climax", ">= 0 dB"),
    ("breakdown", "breakdown below the quieter theme", ">= 2 LU"),
    ("climax", "climax above the louder theme", ">= 2.5 LU"),
    ("build_ups", "build-ups rising: the second half of each above its first half", ">= 1 LU"),
    ("width", "side below mid in the beat sections", "<= 18 dB"),
    ("low_mono", "L/R correlation below 150 Hz in the beat sections", ">= 0.95"),
    ("ticks", "hats: jumps above -60 dBFS after a hit's decay", "0"),
    ("stabs", "stabs against the lead where they play", ">= -12 LU"),
    ("ending", "level (RMS) of the last 100 ms", "< -60 dBFS"),
    ("knee", "no sample at or above the master SoftClip's knee", "max <= 31014"),
    ("loudness", "integrated loudness", "-14 +- 1 LUFS"),
    ("true_peak", "true peak", "<= -1 dBTP"),
]


def db(x):
    with np.errstate(divide="ignore"):
        return 10 * np.log10(x)


# ----------------------------------------------------------------------------------- rendering

def render(synp, song, out_path, solo=None):
    cmd = [synp, "render", "-q", "-o", out_path, "--format", "raw"]
    if solo is not None:
        cmd += ["--solo", str(solo)]
    if song:
        cmd.append(song)
    subprocess.run(cmd, check=True)


def read_raw(path):
    pcm = np.fromfile(path, dtype="<i2").reshape(-1, 2)
    return pcm


def to_float(pcm):
    return pcm.astype(np.float64) / FULL_SCALE


def section_frames(name):
    first, last = SECTIONS[name]
    return first * FRAMES_PER_POSITION, (last + 1) * FRAMES_PER_POSITION


def positions_frames(positions):
    return [(p * FRAMES_PER_POSITION, (p + 1) * FRAMES_PER_POSITION) for p in positions]


# ------------------------------------------------------------------------------- song structure

def song_positions_with(dump_text, instrument, channel=None):
    """Order positions whose pattern starts a note of `instrument` (on `channel`, if given), read
    from the song's source text as `synp dump` writes it (every pattern as a full grid)."""
    starts = {}
    order = []
    current = None
    for line in dump_text.splitlines():
        if line.startswith("pattern "):
            current = int(line.split()[1])
            starts[current] = False
        elif line.startswith("order "):
            order += [int(w) for w in line.split("#", 1)[0].split()[1:]]
        elif current is not None and re.match(r"^\d\d\s*\|", line):
            for c, cell in enumerate(cell.strip() for cell in line.split("|")[1:]):
                note = re.match(r"^[A-G][-#]\d+\s+(\d+)$", cell)
                if note and int(note.group(1)) == instrument and channel in (None, c):
                    starts[current] = True
    return [i for i, p in enumerate(order) if starts.get(p)]


# --------------------------------------------------------------------------------------- loudness

def ebur128(path):
    """Momentary loudness every 100 ms (400 ms blocks: BS.1770's gating blocks), plus the
    whole file's integrated loudness and true peak, from ffmpeg's ebur128 filter."""
    proc = subprocess.run(
        ["ffmpeg", "-nostats", "-hide_banner", "-f", "s16le", "-ar", str(RATE), "-ac", "2", "-i", path,
         "-af", "ebur128=framelog=info:peak=true", "-f", "null", "-"],
        check=True, capture_output=True, text=True)
    times, momentary = [], []
    for m in re.finditer(r"t:\s*([0-9.]+)\s+TARGET.*?M:\s*(\S+)", proc.stderr):
        times.append(float(m.group(1)))
        momentary.append(float(m.group(2)))
    integrated = float(re.search(r"Integrated loudness:\s*I:\s*(\S+) LUFS", proc.stderr).group(1))
    true_peak = float(re.search(r"True peak:\s*Peak:\s*(\S+) dBFS", proc.stderr).group(1))
    return np.array(times), np.array(momentary), integrated, true_peak


def gated_loudness(blocks):
    """BS.1770 integrated loudness of a set of 400 ms block loudnesses (absolute gate -70 LUFS,
    relative gate 10 LU under the absolutely gated mean)."""
    blocks = blocks[blocks > -70]
    if blocks.size == 0:
        return -np.inf
    energy = 10 ** ((blocks + 0.691) / 10)
    relative = -0.691 + 10 * np.log10(energy.mean()) - 10
    kept = energy[blocks > relative]
    return -0.691 + 10 * np.log10(kept.mean())


class Loudness:
    def __init__(self, path):
        self.times, self.momentary, self.integrated, self.true_peak = ebur128(path)

    def over(self, ranges):
        """Integrated loudness over frame ranges [(start, end), ...]: the blocks lying inside them."""
        keep = np.zeros(self.times.size, dtype=bool)
        for start, end in ranges:
            t0, t1 = start / RATE, end / RATE
            keep |= (self.times - 0.4 >= t0 - 1e-6) & (self.times <= t1 + 1e-6)
        return gated_loudness(self.momentary[keep])

    def section(self, name):
        return self.over([section_frames(name)])

    def max_momentary(self, start, end):
        t0, t1 = start / RATE, end / RATE
        keep = (self.times - 0.4 >= t0 - 1e-6) & (self.times <= t1 + 1e-6)
        return self.momentary[keep].max()


# ---------------------------------------------------------------------------------------- spectra

def power_spectrum(x, nfft=8192):
    """Average power spectrum of a (frames, 2) signal, both channels added; bin frequencies."""
    window = np.hanning(nfft)
    hop = nfft // 2
    count = 1 + (len(x) - nfft) // hop
    total = np.zeros(nfft // 2 + 1)
    for ch in range(x.shape[1]):
        for first in range(0, count, 256):
            idx = np.arange(first, min(count, first + 256))[:, None] * hop + np.arange(nfft)[None, :]
            spec = np.fft.rfft(x[idx, ch] * window, axis=1)
            total += (np.abs(spec) ** 2).sum(axis=0)
    return np.fft.rfftfreq(nfft, 1 / RATE), total / count


def band_power(freqs, power, low, high):
    return power[(freqs >= low) & (freqs < high)].sum()


# ------------------------------------------------------------------------------------- the figures

def bell_partials(rest, bell, bell_positions):
    """The bell's partials between 2 and 5 kHz against the rest of the mix around them: the power
    of each partial (a local maximum of the bell's own spectrum within 30 dB of its strongest one
    in the band) against the mean power of the mix without the bell over a sixth of an octave on
    each side, about a critical band, in every section where the bell plays. Also the bell's share
    of the 2-5 kHz energy and the share of its own energy at 2-4 kHz."""
    result = {}
    for name in SECTIONS:
        first, last = SECTIONS[name]
        positions = [p for p in bell_positions if first <= p <= last]
        if not positions:
            continue
        ranges = positions_frames(positions)
        rest_part = np.concatenate([rest[a:b] for a, b in ranges])
        bell_part = np.concatenate([bell[a:b] for a, b in ranges])
        freqs, p_rest = power_spectrum(rest_part)
        _, p_bell = power_spectrum(bell_part)
        band = (freqs >= 2000) & (freqs <= 5000)
        strongest = p_bell[band].max()
        worst, worst_f = -np.inf, 0.0
        for k in np.nonzero(band)[0]:
            if not (p_bell[k] >= p_bell[k - 1] and p_bell[k] > p_bell[k + 1] and p_bell[k] > strongest * 1e-3):
                continue
            around = np.abs(np.log2(np.maximum(freqs, 1) / freqs[k])) <= 1 / 6
            prominence = db(p_bell[k] / p_rest[around].mean())
            if prominence > worst:
                worst, worst_f = prominence, freqs[k]
        bell_band = band_power(freqs, p_bell, 2000, 5000)
        share_mix = bell_band / (bell_band + band_power(freqs, p_rest, 2000, 5000))
        share_own = band_power(freqs, p_bell, 2000, 4000) / p_bell.sum()
        result[name] = (worst, worst_f, share_mix, share_own)
    return result


def below_35(mix):
    result = {}
    for name in SECTIONS:
        a, b = section_frames(name)
        freqs, p = power_spectrum(mix[a:b])
        result[name] = band_power(freqs, p, 0, 35) / p.sum()
    return result


def dc_offset(mix):
    whole = np.abs(mix.mean(axis=0)).max()
    sections = {}
    for name in SECTIONS:
        a, b = section_frames(name)
        sections[name] = mix[a:b].mean(axis=0)
    return whole, sections


OCTAVES = [31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]


def octave_bands(x):
    """Octave band levels against the 1 kHz band, dB."""
    freqs, p = power_spectrum(x)
    level = {fc: band_power(freqs, p, fc / np.sqrt(2), min(fc * np.sqrt(2), RATE / 2 + 1)) for fc in OCTAVES}
    return {fc: db(level[fc] / level[1000]) for fc in OCTAVES}


def hats_body(hats):
    """The hats alone: their 5-10 kHz band against their band above 10 kHz, dB."""
    result = {}
    for name in FOREGROUND:
        a, b = section_frames(name)
        freqs, p = power_spectrum(hats[a:b])
        result[name] = db(band_power(freqs, p, 5000, 10000) / band_power(freqs, p, 10000, RATE))
    return result


def width(mix):
    """Side against mid energy, and the correlation of L and R between 20 and 150 Hz."""
    result = {}
    for name in BEAT_SECTIONS:
        a, b = section_frames(name)
        x = mix[a:b]
        mid = (x[:, 0] + x[:, 1]) / 2
        side = (x[:, 0] - x[:, 1]) / 2
        side_db = db((side ** 2).sum() / (mid ** 2).sum())
        spec = np.fft.rfft(x, axis=0)
        freqs = np.fft.rfftfreq(len(x), 1 / RATE)
        spec[(freqs < 20) | (freqs > 150)] = 0
        low = np.fft.irfft(spec, n=len(x), axis=0)
        corr = (low[:, 0] * low[:, 1]).sum() / np.sqrt((low[:, 0] ** 2).sum() * (low[:, 1] ** 2).sum())
        result[name] = (side_db, corr)
    return result


def hat_ticks(hats):
    """Onsets in the hats alone: a sample-to-sample jump above -60 dBFS out of a stretch whose
    last 64 samples stayed under -70 dBFS. An onset followed by a quarter row above -40 dBFS RMS
    is a hit; any other is a tick, sound after a hit had decayed."""
    x = hats.astype(np.float64)
    jump = np.abs(np.diff(x, axis=0)).max(axis=1)
    level = np.abs(x).max(axis=1)
    quiet = 10 ** (-70 / 20)
    loud_jump = 10 ** (-60 / 20)
    # The largest |x| over the 64 samples before each sample.
    window = 64
    padded = np.concatenate([np.zeros(window), level])
    strides = np.lib.stride_tricks.sliding_window_view(padded[:-1], window)
    before = strides.max(axis=1)                      # before[n] = max level[n-64 .. n-1]
    candidates = np.nonzero((jump > loud_jump) & (before[1:] < quiet))[0] + 1
    hits, ticks, tick_peak = 0, 0, 0.0
    quarter_row = FRAMES_PER_ROW // 4
    last = -10 ** 9
    for n in candidates:
        if n - last < 64:
            continue
        last = n
        seg = x[n:n + quarter_row]
        rms = np.sqrt((seg ** 2).mean())
        if rms > 10 ** (-40 / 20):
            hits += 1
        else:
            ticks += 1
            tick_peak = max(tick_peak, np.abs(x[n:n + 64]).max())
    return hits, ticks, (20 * np.log10(tick_peak) if tick_peak > 0 else -np.inf)


def ending(pcm):
    """RMS and peak level of the song's last 100 ms, dBFS."""
    tail = to_float(pcm[-RATE // 10:])
    with np.errstate(divide="ignore"):
        return 10 * np.log10((tail ** 2).mean()), 20 * np.log10(np.abs(tail).max())


def knee(pcm):
    """Largest sample, and whether any sample-to-sample step is a 16-bit wrap-around."""
    peak = int(np.abs(pcm.astype(np.int32)).max())
    wraps = int((np.abs(np.diff(pcm.astype(np.int32), axis=0)) > 40000).sum())
    return peak, wraps


def chroma(x):
    """Twelve pitch classes' share of the 100 Hz - 5 kHz power."""
    freqs, p = power_spectrum(x, nfft=16384)
    band = (freqs >= 100) & (freqs <= 5000)
    classes = np.round(12 * np.log2(freqs[band] / 440)).astype(int) % 12
    vector = np.bincount(classes, weights=p[band], minlength=12)
    return vector / np.linalg.norm(vector)


def onset_rate(x):
    """Onsets a second: peaks of the positive spectral flux (1024-sample frames, hop 512)."""
    mono = x.mean(axis=1)
    nfft, hop = 1024, 512
    count = 1 + (len(mono) - nfft) // hop
    idx = np.arange(count)[:, None] * hop + np.arange(nfft)[None, :]
    mag = np.log1p(1000 * np.abs(np.fft.rfft(mono[idx] * np.hanning(nfft), axis=1)))
    flux = np.maximum(np.diff(mag, axis=0), 0).sum(axis=1)
    threshold = np.median(flux) + 0.5 * flux.std()
    peaks = (flux[1:-1] > flux[:-2]) & (flux[1:-1] >= flux[2:]) & (flux[1:-1] > threshold)
    times = np.nonzero(peaks)[0]
    kept, last = 0, -10 ** 9
    for t in times:
        if t - last >= 4:                              # at least 46 ms apart
            kept += 1
            last = t
    return kept / (len(mono) / RATE)


# ------------------------------------------------------------------------------------------ main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--synp", default="build/synp")
    parser.add_argument("--quick", action="store_true",
                        help="render only the channels that the targets need (hats, lead, bell, stabs)")
    parser.add_argument("song", nargs="?", default=None)
    args = parser.parse_args()

    failures = []
    passes = []
    song_name = args.song or "the built-in song"

    def check(key, ok, figure):
        what, mark = next((w, m) for k, w, m in TARGETS if k == key)
        print(f"{'PASS' if ok else 'FAIL'}  {what}: {figure} (target {mark})")
        (passes if ok else failures).append(key)

    with tempfile.TemporaryDirectory(prefix="measure-mix-") as tmp:
        if args.song:
            with open(args.song, "rb") as f:
                is_synp = f.read(4) == b"SYNP"
            if not is_synp:                           # song source: compile it as `synp build` does
                compiled = os.path.join(tmp, "song.synp")
                subprocess.run([args.synp, "build", args.song, "-o", compiled], check=True)
                args.song = compiled
        mix_path = os.path.join(tmp, "mix.raw")
        render(args.synp, args.song, mix_path)
        dump = subprocess.run([args.synp, "dump"] + ([args.song] if args.song else []),
                              check=True, capture_output=True, text=True).stdout
        stems_loudness = {}
        stem_paths = {}
        channels = (HATS, LEAD, BELL, STAB) if args.quick else range(13)
        for ch in channels:
            stem_paths[ch] = os.path.join(tmp, f"ch{ch}.raw")
            render(args.synp, args.song, stem_paths[ch], solo=ch)
            stems_loudness[ch] = Loudness(stem_paths[ch])
        rest_path = os.path.join(tmp, "rest.raw")               # the mix without the bell
        subprocess.run([args.synp, "render", "-q", "-o", rest_path, "--format", "raw", "--mute", str(BELL)]
                       + ([args.song] if args.song else []), check=True)
        mix_pcm = read_raw(mix_path)
        mix = to_float(mix_pcm)
        mix_loud = Loudness(mix_path)
        bell = to_float(read_raw(stem_paths[BELL]))
        hats = to_float(read_raw(stem_paths[HATS]))

        print(f"Song: {song_name}, {len(mix) / RATE:.2f} s")
        print()
        print("Loudness by section, LUFS (integrated, BS.1770 via ffmpeg ebur128):")
        header = f"  {'':14}" + "".join(f"{n:>10}" for n in SECTIONS)
        print(header)
        print(f"  {'mix':14}" + "".join(f"{mix_loud.section(n):10.1f}" for n in SECTIONS))
        for ch in channels:
            print(f"  {CHANNEL_NAMES[ch]:14}" + "".join(f"{stems_loudness[ch].section(n):10.1f}" for n in SECTIONS))
        print()

        # 1. The bell.
        bell_positions = song_positions_with(dump, BELL_INSTRUMENT)
        partials = bell_partials(to_float(read_raw(rest_path)), bell, bell_positions)
        for name, (worst, f, share_mix, share_own) in partials.items():
            print(f"  bell in {name}: strongest partial {worst:5.1f} dB above the rest around it at {f:6.0f} Hz;"
                  f" {100 * share_mix:3.0f} % of the 2-5 kHz energy; {100 * share_own:3.0f} % of its own energy at 2-4 kHz")
        worst = max(p[0] for p in partials.values()) if partials else -np.inf
        check("bell_partials", worst <= 15, f"{worst:.1f} dB")
        diffs = {n: stems_loudness[BELL].section(n) - stems_loudness[LEAD].section(n) for n in FOREGROUND}
        text = ", ".join(f"{n} {stems_loudness[BELL].section(n):.1f} against {stems_loudness[LEAD].section(n):.1f}"
                         for n in FOREGROUND)
        worst = max(diffs.values())
        check("bell_vs_lead", worst < 0, f"bell against lead: {text} LUFS (at most {worst:+.1f} LU)")

        # 2. Below the usable sub.
        shares = below_35(mix)
        print("  energy below 35 Hz: " + ", ".join(f"{n} {100 * s:.1f} %" for n, s in shares.items()))
        worst = max(shares.values())
        check("sub_35", worst < 0.03, f"at most {100 * worst:.1f} %")
        whole, by_section = dc_offset(mix)
        print("  DC offset by section (L, R): " + ", ".join(f"{n} {v[0]:+.4f} {v[1]:+.4f}" for n, v in by_section.items()))
        check("dc", whole < 0.001, f"{whole:.4f} of full scale")

        # 3. The middle and the top.
        worst = np.inf
        for name in FOREGROUND:
            a, b = section_frames(name)
            bands = octave_bands(mix[a:b])
            print(f"  octave bands in {name}, dB against 1 kHz: " + " ".join(
                f"{fc:g}:{bands[fc]:+.0f}" for fc in OCTAVES))
            worst = min(worst, min(bands[fc] for fc in (2000, 4000, 8000)))
        check("octaves", worst >= -12, f"lowest of 2, 4, 8 kHz: {worst:+.1f} dB")
        body = hats_body(hats)
        worst = min(body.values())
        check("hats_body", worst >= 0, ", ".join(f"{n} {v:+.1f} dB" for n, v in body.items()))

        # 4. Sections that differ.
        loud = {n: mix_loud.section(n) for n in SECTIONS}
        print("  mix loudness: " + ", ".join(f"{n} {v:.1f}" for n, v in loud.items()) + " LUFS")
        themes_low = min(loud[n] for n in THEMES)
        themes_high = max(loud[n] for n in THEMES)
        themes_max_momentary = max(mix_loud.max_momentary(*section_frames(n)) for n in THEMES)
        a, b = section_frames("breakdown")
        print(f"  loudest moment (400 ms): themes {themes_max_momentary:.1f}, the breakdown's last position"
              f" {mix_loud.max_momentary(b - FRAMES_PER_POSITION, b):.1f} LUFS")
        check("breakdown", themes_low - loud["breakdown"] >= 2,
              f"{themes_low - loud['breakdown']:.1f} LU under {themes_low:.1f}")
        check("climax", loud["climax"] - themes_high >= 2.5,
              f"{loud['climax'] - themes_high:.1f} LU over {themes_high:.1f}")
        ok, texts = True, []
        for name in BUILD_UPS:
            first, last = SECTIONS[name]
            steps = [mix_loud.over(positions_frames([p])) for p in range(first, last + 1)]
            half = (last - first + 1) // 2
            rise = (mix_loud.over(positions_frames(range(first + half, last + 1)))
                    - mix_loud.over(positions_frames(range(first, first + half))))
            ok &= rise >= 1
            texts.append(f"{name} by position " + " ".join(f"{s:.1f}" for s in steps) + f" (second half {rise:+.1f} LU)")
        check("build_ups", ok, "; ".join(texts))

        # 5. Width.
        w = width(mix)
        print("  width: " + ", ".join(f"{n} side {v[0]:.1f} dB, low corr {v[1]:.3f}" for n, v in w.items()))
        worst = min(v[0] for v in w.values())
        check("width", worst >= -18, f"side at most {-worst:.1f} dB below mid")
        worst = min(v[1] for v in w.values())
        check("low_mono", worst >= 0.95, f"lowest {worst:.3f}")

        # 6. Ticks after the hats.
        hits, ticks, peak = hat_ticks(hats)
        check("ticks", ticks == 0, f"{ticks} after {hits} hits (loudest {peak:.1f} dBFS)")

        # 7. Stabs.
        stab_positions = song_positions_with(dump, STAB_INSTRUMENT, channel=STAB)
        ranges = positions_frames(stab_positions)
        stab, lead = stems_loudness[STAB].over(ranges), stems_loudness[LEAD].over(ranges)
        check("stabs", stab - lead >= -12, f"stabs {stab:.1f}, lead {lead:.1f} LUFS over {len(stab_positions)} positions"
              f" ({stab - lead:+.1f} LU)")

        # 8. The ending.
        rms, peak = ending(mix_pcm)
        check("ending", rms < -60, f"{rms:.1f} dBFS (peak {peak:.1f} dBFS)")

        # 9. Monotony (no target: reported for the record).
        vectors = {n: chroma(mix[slice(*section_frames(n))]) for n in BEAT_SECTIONS}
        names = list(vectors)
        sims = [float(vectors[a] @ vectors[b]) for i, a in enumerate(names) for b in names[i + 1:]]
        rates = {n: onset_rate(mix[slice(*section_frames(n))]) for n in BEAT_SECTIONS}
        print(f"  INFO  chroma similarity between beat sections {min(sims):.3f}-{max(sims):.3f};"
              " onsets a second: " + ", ".join(f"{n} {r:.1f}" for n, r in rates.items()))

        # The master.
        peak, wraps = knee(mix_pcm)
        check("knee", peak <= 31014 and wraps == 0, f"largest sample {peak}, {wraps} wrapped")
        check("loudness", abs(mix_loud.integrated + 14) <= 1, f"{mix_loud.integrated:.1f} LUFS")
        check("true_peak", mix_loud.true_peak <= -1, f"{mix_loud.true_peak:.1f} dBTP")

    print()
    print(f"mix: {len(passes)} passed, {len(failures)} failed" + (f" ({', '.join(failures)})" if failures else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
