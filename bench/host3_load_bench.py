# SPDX-License-Identifier: GPL-3.0-or-later
# Python-Fu side of bench/host3_load_bench.sh, run by gimp-console-3.0:
# times each PDB call from just before to just after it, runs the plain
# jxrlib decodes of the same files in the same rounds, and writes
# "WHAT ROUND SECONDS" lines. Its settings come from the environment.
import os
import subprocess
import time

import gi
gi.require_version('Gimp', '3.0')
from gi.repository import Gimp, Gio

runs = int(os.environ['BENCH_RUNS'])
files = os.environ['BENCH_FILES']
out = open(os.environ['BENCH_RESULTS'], 'w')
pdb = Gimp.get_pdb()
jxr_bench = os.environ['BENCH_JXR_BENCH']


def call(name, path, size=None, hdr=None):
    proc = pdb.lookup_procedure(name)
    cfg = proc.create_config()
    if size is None:
        cfg.set_property('run-mode', Gimp.RunMode.NONINTERACTIVE)
    else:
        cfg.set_property('thumb-size', size)
    if hdr is not None:
        cfg.set_property('hdr', hdr)
    cfg.set_property('file', Gio.File.new_for_path(path))
    t0 = time.perf_counter()
    result = proc.run(cfg)
    secs = time.perf_counter() - t0
    if result.index(0) != Gimp.PDBStatusType.SUCCESS:
        raise RuntimeError('%s failed on %s: %s' % (name, path, result.index(1) if result.length() > 1 else ''))
    result.index(1).delete()
    return secs


def plain_decode(path):
    # jxr_bench times its own decode, without its process start.
    done = subprocess.run([jxr_bench, '--plain-decode=' + path], check=True,
                          capture_output=True, text=True)
    return float(done.stdout.split()[0])


def record(what, k, secs):
    out.write('%s %d %.6f\n' % (what, k, secs))


rgb = files + '/rgb.jxr'
hdr = files + '/hdr.jxr'
tiny = files + '/tiny.jxr'
# Untimed: the plug-in's first start pays for the page cache and the host's
# first contact.
call('file-jxr-load', tiny)
for k in range(1, runs + 1):
    # Each round in another order.
    calls = [
        ('load-hdr', lambda: call('file-jxr-load', hdr)),
        ('load-hdr-tone-map', lambda: call('file-jxr-load', hdr, hdr='tone-map')),
        ('load-rgb', lambda: call('file-jxr-load', rgb)),
        ('thumb-hdr', lambda: call('file-jxr-load-thumb', hdr, 256)),
        ('thumb-rgb', lambda: call('file-jxr-load-thumb', rgb, 256)),
        ('start', lambda: call('file-jxr-load-thumb', tiny, 256)),
        ('plain-hdr', lambda: plain_decode(hdr)),
        ('plain-rgb', lambda: plain_decode(rgb)),
    ]
    if k % 2 == 0:
        calls.reverse()
    for what, run in calls:
        record(what, k, run())
out.close()
