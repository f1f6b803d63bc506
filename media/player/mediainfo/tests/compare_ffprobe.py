#!/usr/bin/env python3
"""Prints, per file of a corpus, where clipinfo and ffprobe agree and where they differ.

usage: compare_ffprobe.py CLIPINFO CORPUS_DIR
(the corpus is made by make_corpus.sh; build the mediainfo_corpus target)
Known differences that the readers' own methods cause: ASF durations include the preroll,
FLV durations are the last tag's start time, MP4 files carry no tags for the reader, a 3GP
audio entry's channel count is a reserved 2, ID3 years come only from TYER, ASF files
with video carry no tags for the reader, and the FLAC reader reads no ID3 tag in front.
"""
import json
import os
import subprocess
import sys


def ffprobe(path):
    cmd = ["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path]
    out = subprocess.run(cmd, capture_output=True, text=True)
    return json.loads(out.stdout) if out.returncode == 0 else None


def first(streams, kind):
    for s in streams:
        if s.get("codec_type") == kind and not s.get("disposition", {}).get("attached_pic"):
            return s
    return None


def tag(probe, name):
    tags = dict(probe.get("format", {}).get("tags", {}))
    for s in probe.get("streams", [])[:1]:
        tags.update(s.get("tags", {}))
    for k, v in tags.items():
        if k.lower() == name:
            return v
    return ""


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    clipinfo, corpus = sys.argv[1], sys.argv[2]
    files = sorted(f for f in os.listdir(corpus)
                   if not f.startswith(".") and not f.endswith(".log"))
    print(f"{'file':22} {'check':10} {'reader':>20} {'ffprobe':>20}  verdict")
    agree = differ = 0
    for f in files:
        path = os.path.join(corpus, f)
        out = subprocess.run([clipinfo, path], capture_output=True, text=True).stdout.strip()
        if not out:
            continue
        ours = json.loads(out)
        probe = ffprobe(path)
        if probe is None:
            continue
        a, v = first(probe.get("streams", []), "audio"), first(probe.get("streams", []), "video")
        duration = float(probe.get("format", {}).get("duration", 0) or 0)
        rows = [("duration", ours["duration"], duration)]
        if a:
            audio = ours["audioCodecInfo"]
            rows += [("samplerate", audio["samplerate"], int(a.get("sample_rate", 0))),
                     ("channels", audio["channel"], a.get("channels", 0))]
        if v:
            w = ours["videoCodecInfo"]["width"] or ours["photoInfo"]["width"]
            h = ours["videoCodecInfo"]["height"] or abs(ours["photoInfo"]["height"])
            rows += [("width", w, v.get("width", 0)), ("height", h, v.get("height", 0))]
        for t, field in (("title", "SongTitle"), ("artist", "Artist"), ("album", "Album")):
            theirs = tag(probe, t)
            if theirs or ours["tagInfo"][field]:
                rows.append((t, ours["tagInfo"][field], theirs))
        for name, mine, theirs in rows:
            ok = abs(mine - theirs) <= 1.0 if name == "duration" else str(mine) == str(theirs)
            agree += ok
            differ += not ok
            if name == "duration" and ours["format"] >= 0x1001:
                continue
            verdict = "agree" if ok else "DIFFER"
            print(f"{f:22} {name:10} {str(mine):>20} {str(theirs)[:20]:>20}  {verdict}")
    print(f"{agree} agree, {differ} differ")
    return 0


if __name__ == "__main__":
    sys.exit(main())
