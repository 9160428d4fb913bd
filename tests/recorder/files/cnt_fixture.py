"""Builds a small Neuroscan CNT file from the published SETUP/ELECTLOC layout and checks it with mne.

usage: cnt_fixture.py OUT.cnt LAYOUT CHANNELS SAMPLES RATE BLOCK
  LAYOUT  'sample': NumSamples set, one sample per channel in turn
          'block':  NumSamples 0, blocks of BLOCK samples per channel (ChannelOffset = 2 * BLOCK)

Prints mne's reading of the file (read_raw_cnt), one channel per line: the label, then the values in
microvolts. Exits non-zero when mne cannot read the file.
"""
import struct
import sys

import numpy as np

out, layout, nch, nsmp, rate, block = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
rng = np.random.default_rng(1234 + nch * 7 + nsmp)
labels = ['Fz', 'Cz', 'EOGlong1', 'Pz', 'O1', 'O2', 'T3', 'T4'] * 10
baselines = [0, 100, -50, 7, -3, 0, 12, -12] * 10
sens_cal = [(204.8, 1.0), (500.0, 0.5), (204.8, 9.5), (2.048, 1.0), (1000.0, 2.0), (204.8, 0.25),
            (40.96, 1.0), (100.0, 1.0)] * 10
data = rng.integers(-20000, 20000, size=(nch, nsmp), dtype=np.int16)

setup = bytearray(900)
setup[0:12] = b'Version 3.0\0'
setup[225:235] = b'01/02/03\0\0'
setup[235:247] = b'12:34:56\0\0\0\0'
struct.pack_into('<H', setup, 370, nch)
struct.pack_into('<H', setup, 376, rate)
data_start = 900 + 75 * nch
data_end = data_start + 2 * nch * nsmp
struct.pack_into('<i', setup, 864, nsmp if layout == 'sample' else 0)
struct.pack_into('<i', setup, 886, data_end)
struct.pack_into('<i', setup, 894, 2 if layout == 'sample' else 2 * block)

elect = bytearray()
for c in range(nch):
    e = bytearray(75)
    lab = labels[c].encode()
    e[0:len(lab)] = lab
    struct.pack_into('<h', e, 47, baselines[c])
    struct.pack_into('<f', e, 59, sens_cal[c][0])
    struct.pack_into('<f', e, 71, sens_cal[c][1])
    elect += e

if layout == 'sample':
    body = data.T.astype('<i2').tobytes()
else:
    assert nsmp % block == 0
    body = data.reshape(nch, nsmp // block, block).transpose(1, 0, 2).astype('<i2').tobytes()
# An event table of one empty event-table header behind the data, as SCAN writes one.
events = bytes([1]) + struct.pack('<i', 0) + bytes(4)
with open(out, 'wb') as f:
    f.write(bytes(setup) + bytes(elect) + body + events)

import warnings  # noqa: E402

import mne  # noqa: E402

warnings.simplefilter("ignore")

mne.set_log_level('ERROR')
raw = mne.io.read_raw_cnt(out, data_format='int16', preload=True)
got = raw.get_data() * 1e6
assert got.shape == (nch, nsmp), got.shape
for c in range(nch):
    print(raw.ch_names[c], ' '.join(repr(float(v)) for v in got[c]))
