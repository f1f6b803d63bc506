#!/usr/bin/env bash
# Replays every recorded RDS log through rdsreplay and prints how far Datacast agrees with
# what is known of each recording: the PI in the file name, and, where another decoder's
# report (.txt) of the same recording lies beside it, its static station name, radio text
# and clock time.
#
# usage: scripts/rds-agreement.sh [BUILD_DIR] [LOG_DIR]
#   BUILD_DIR  where rdsreplay was built (default build/); LOG_DIR defaults to
#              $HEADUNIT_RDS_LOGS, else ../shared/testdata/rds-spy-logs beside the project.
set -euo pipefail
# The usage is the comment under the first line, up to its first line of code.
usage() { awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  -*) echo "rds-agreement: unknown option $1" >&2; usage >&2; exit 2 ;;
esac
[ $# -le 2 ] || { echo "rds-agreement: at most BUILD_DIR and LOG_DIR" >&2; usage >&2; exit 2; }
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$HERE/build}"
LOGS="${2:-${HEADUNIT_RDS_LOGS:-$HERE/../shared/testdata/rds-spy-logs}}"
REPLAY="$BUILD/radio/datacast/rdsreplay"
[ -x "$REPLAY" ] || { echo "rds-agreement: no rdsreplay in $BUILD (build it first)" >&2; exit 2; }
if [ ! -d "$LOGS" ]; then
  echo "rds-agreement: no recorded logs at $LOGS; nothing to compare" >&2
  exit 0
fi
command -v python3 >/dev/null || { echo "rds-agreement: needs python3" >&2; exit 2; }

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
# One replay per log, in parallel; each replay runs in a private unit of its own.
find "$LOGS" -type f \( -name '*.spy' -o -name '*.rds' \) -print0 |
  xargs -0 -P "$(nproc)" -I{} sh -c \
    'f="$1"; key=$(printf %s "$f" | md5sum | cut -c1-16); printf "%s\n" "$f" > "$2/$key.path";
     "$3" "$f" > "$2/$key.json" 2>/dev/null || echo "{}" > "$2/$key.json"' _ {} "$OUT" "$REPLAY"

python3 - "$OUT" "$LOGS" <<'PY'
import datetime, json, os, re, sys
out, logs = sys.argv[1], sys.argv[2]

def pi_counts(path):
    counts, last = {}, None
    for line in open(path, encoding='latin-1'):
        f = line.split()
        if f and re.fullmatch(r'[0-9A-F]{4}', f[0]):
            counts[f[0]] = counts.get(f[0], 0) + 1
            last = f[0]
    return counts, last

def pi_reason(path, want, got):
    if not got:
        return 'no PI became stable'
    counts, last = pi_counts(path)
    top = max(counts, key=counts.get) if counts else None
    if top == got:
        return f'the station sends {got} ({counts[got]} groups, {want} in {counts.get(want, 0)})'
    if last == got:
        return f'the recording ends on {got} ({counts.get(got, 0)} groups)'
    return 'another PI settled'

def log_time(name):
    m = re.search(r'(\d{4})-(\d\d)-(\d\d)[ _](\d\d)-(\d\d)-(\d\d)', name)
    return datetime.datetime(*map(int, m.groups())) if m else None

def report(path):
    text = open(path, encoding='latin-1').read()
    def field(pat):
        m = re.search(pat, text, re.M)
        return m.group(1) if m else None
    r = {'ps': field(r'^PS\s+= (.{0,8})'), 'pi': field(r'^PI\s+= ([0-9A-F]{4})')}
    hist = re.search(r'PS History:\n(.*?)\n\n', text, re.S)
    r['ps_static'] = hist is None or hist.group(1).strip() == ''
    lt = re.search(r'^Local Time = (\d{4})/(\d\d)/(\d\d) \(\w+\) - (\d\d):(\d\d)', text, re.M)
    r['ct'] = datetime.datetime(*map(int, lt.groups())) if lt else None
    rts = [m.strip() for m in re.findall(r'^RT [AB]/[01]\s+= (.*)$', text, re.M)]
    rth = re.search(r'RT History:\n(.*?)\n\n', text, re.S)
    if rth:
        rts += [l[9:].strip() for l in rth.group(1).splitlines() if len(l) > 9]
    r['rts'] = [t for t in rts if t]
    since = field(r'^Receiving since : (\S+ \S+)')
    r['since'] = datetime.datetime.strptime(since, '%Y/%m/%d %H:%M:%S') if since else None
    return r

# Reports by folder, matched to the recording of the same PI that started nearest before.
reports = {}
for d, _, files in os.walk(logs):
    for f in files:
        if f.endswith('.txt'):
            reports.setdefault(d, []).append(os.path.join(d, f))

results = []
for key in sorted(os.listdir(out)):
    if not key.endswith('.path'):
        continue
    path = open(os.path.join(out, key)).read().strip()
    try:
        got = json.load(open(os.path.join(out, key[:-5] + '.json')))
    except Exception:
        got = {}
    results.append((path, got))

counts = {'logs': 0, 'pi_ok': 0, 'pi_checked': 0, 'ps_ok': 0, 'ps_checked': 0,
          'rt_ok': 0, 'rt_checked': 0, 'ct_ok': 0, 'ct_checked': 0}
disagree = []
for path, got in results:
    name = os.path.basename(path)
    counts['logs'] += 1
    m = re.match(r'([0-9A-Fa-f]{4})(?=[ _-])', name)
    rel = os.path.relpath(path, logs)
    if m:
        counts['pi_checked'] += 1
        if got.get('pi', '').upper() == m.group(1).upper():
            counts['pi_ok'] += 1
        else:
            disagree.append((rel, 'pi', m.group(1).upper(), got.get('pi', '(none)'),
                             pi_reason(path, m.group(1).upper(), got.get('pi'))))
    rep = None
    t = log_time(name)
    for rp in reports.get(os.path.dirname(path), []):
        if not m or not os.path.basename(rp).upper().startswith(m.group(1).upper()):
            continue
        r = report(rp)
        if t and r['since'] and abs((r['since'] - t).total_seconds()) < 120:
            rep = r
    if not rep:
        continue
    if rep['ps'] and rep['ps_static']:
        counts['ps_checked'] += 1
        want = rep['ps'].ljust(8)[:8]
        if got.get('ps', '') == want:
            counts['ps_ok'] += 1
        else:
            disagree.append((rel, 'ps', want, got.get('ps', '(none)'),
                             'never accepted' if 'ps' not in got else 'another name'))
    if rep['rts']:
        counts['rt_checked'] += 1
        if got.get('rt', '').strip() in rep['rts']:
            counts['rt_ok'] += 1
        else:
            disagree.append((rel, 'rt', rep['rts'][0], got.get('rt', '(none)'),
                             'no text completed' if 'rt' not in got else
                             'another text (damaged characters, or the texts differ)'))
    if rep['ct']:
        counts['ct_checked'] += 1
        ct = got.get('ct')
        ok = False
        if ct:
            d = datetime.datetime.strptime(ct, '%Y-%m-%d %H:%M')
            ok = abs((d - rep['ct']).total_seconds()) <= 120
        counts['ct_ok'] += ok
        if not ok:
            disagree.append((rel, 'ct', rep['ct'].strftime('%Y-%m-%d %H:%M'), ct or '(none)',
                             'no clock time' if not ct else 'another time'))

print(f"logs replayed: {counts['logs']}")
for k in ('pi', 'ps', 'rt', 'ct'):
    print(f"{k.upper():3} agree: {counts[k + '_ok']} of {counts[k + '_checked']}")
if disagree:
    print('disagreements:')
    for rel, what, want, have, why in disagree:
        print(f"  {rel}: {what} expected {want!r}, got {have!r} ({why})")
PY
