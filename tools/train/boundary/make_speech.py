"""Spoken sentences from espeak-ng with known sibilant spans, for the held-out sibilant figures.

Each signal is a few sentences rich in s, sh, z and f, spoken by espeak-ng (through its library,
libespeak-ng.so.1, for the phoneme timing) at a set pitch and speed, resampled to 48 kHz, with
pauses, a little room noise and a random gain, as make_signals.py does for the sung phrases. The
sibilant spans are the synth's own phonemes s, S (sh), z and Z (zh), from each one's start to the
next phoneme's start; f is spoken but not labelled (it is no sibilant).

    make_speech.py <out_dir> <seed> <count>

writes <out_dir>/NNNN.f32 (mono float32, 48 kHz) and <out_dir>/NNNN.json ("sibilants" in seconds,
"phonemes" the phoneme of each, "onsets" empty). Developer-only: needs Debian's espeak-ng and python3-numpy.
"""

import ctypes
import json
import os
import sys

import numpy as np

RATE = 48000
SIBILANTS = {"s", "S", "z", "Z"}
SENTENCES = [
    "she sells sea shells by the sea shore",
    "the sun sets slowly over the silent city",
    "fresh fish is served on Sundays",
    "his sister sings soft songs",
    "zebras sleep in the shade of the forest",
    "so much has changed since summer",
    "the frozen lake shines in the sunshine",
    "first we sing, then we rest",
    "measure the pleasure of the sea breeze",
    "six small ships sailed past the coast",
    "the wind is soft and the fields are green",
    "she wishes for a quiet place to stay",
    "faces of strangers pass us in the street",
    "music is a gift we share",
]

_lib = None
_audio, _events = [], []


class _Id(ctypes.Union):
    _fields_ = [("number", ctypes.c_int), ("name", ctypes.c_char_p), ("string", ctypes.c_char * 8)]


class _Event(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("unique_identifier", ctypes.c_uint), ("text_position", ctypes.c_int),
                ("length", ctypes.c_int), ("audio_position", ctypes.c_int), ("sample", ctypes.c_int),
                ("user_data", ctypes.c_void_p), ("id", _Id)]


_Callback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int, ctypes.POINTER(_Event))


def _collect(wav, n, events):
    if n > 0:
        _audio.append(np.ctypeslib.as_array(wav, shape=(n,)).astype(np.float64) / 32768.0)
    i = 0
    while events[i].type != 0:   # list terminated
        if events[i].type == 7:  # phoneme
            _events.append((events[i].sample, events[i].id.string.decode(errors="replace")))
        i += 1
    return 0


_keep = _Callback(_collect)


def _speak(text, voice, pitch, speed):
    """Samples at the synth's rate and the (first sample, phoneme) events of one sentence."""
    global _lib, _rate
    if _lib is None:
        _lib = ctypes.CDLL("libespeak-ng.so.1")
        _rate = _lib.espeak_Initialize(2, 0, None, 1)   # synchronous, phoneme events
        _lib.espeak_SetSynthCallback(_keep)
    _audio.clear()
    _events.clear()
    _lib.espeak_SetVoiceByName(voice.encode())
    _lib.espeak_SetParameter(1, int(speed), 0)   # words per minute
    _lib.espeak_SetParameter(3, int(pitch), 0)   # 0 .. 100
    _lib.espeak_SetParameter(4, 20, 0)           # pitch range
    data = text.encode()
    _lib.espeak_Synth(data, len(data) + 1, 0, 1, 0, 0, None, None)
    _lib.espeak_Synchronize()
    x = np.concatenate(_audio) if _audio else np.zeros(0)
    return x, list(_events), _rate


def resample(x, rate):
    """Band-limited change of rate to RATE through the spectrum (the synth's rate is below RATE)."""
    n = int(round(len(x) * RATE / rate))
    return np.fft.irfft(np.fft.rfft(x), n) * (n / max(len(x), 1))


def make(seed, index):
    rng = np.random.RandomState((seed * 100003 + index) % (2 ** 32))
    parts = [np.zeros(int(rng.uniform(0.2, 0.5) * RATE))]
    sibilants, phonemes = [], []
    t = len(parts[0])
    voice = rng.choice(["en", "en-us", "en+f2", "en+m3", "en-us+f4"])
    for _ in range(rng.randint(2, 4)):
        text = SENTENCES[rng.randint(len(SENTENCES))]
        x, events, rate = _speak(text, voice, rng.uniform(20, 80), rng.uniform(130, 190))
        y = resample(x, rate)
        scale = RATE / rate
        for k, (sample, name) in enumerate(events):
            if name in SIBILANTS:
                end = events[k + 1][0] if k + 1 < len(events) else len(x)
                sibilants.append(((t + sample * scale) / RATE, (t + end * scale) / RATE))
                phonemes.append(name)
        parts.append(y)
        t += len(y)
        rest = np.zeros(int(rng.uniform(0.3, 0.8) * RATE))
        parts.append(rest)
        t += len(rest)
    x = np.concatenate(parts)
    x += 10 ** (-rng.uniform(55, 70) / 20.0) * np.max(np.abs(x)) * rng.standard_normal(len(x))
    x *= 10 ** (rng.uniform(-12, -3) / 20.0) / (np.max(np.abs(x)) + 1e-9)
    return x.astype(np.float32), {"rate": RATE, "onsets": [], "kinds": [], "sibilants": sibilants,
                                 "phonemes": phonemes}


def main():
    import make_signals
    make_signals.write_set(make)


if __name__ == "__main__":
    main()
