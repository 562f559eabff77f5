#!/usr/bin/env bash
# Runs the WAV fuzz target for a given time, seeded with the malformed-file
# corpus, and prints the number of executions. Fails on any finding: a crash,
# a sanitizer report, a broken rule, a time-out or running out of memory.
# Usage: run.sh FUZZER MAKE_CORPUS WORKDIR SECONDS [WORKERS]
set -euo pipefail
fuzzer=$1 makecorpus=$2 work=$3 seconds=$4 workers=${5:-1}
dict="$(cd "$(dirname "$0")" && pwd)/wav.dict"

mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
"$makecorpus" "$work/seeds" >/dev/null
rm -f "$work/seeds/expected.txt" "$work"/fuzz-*.log
cd "$work"

options=(-timeout=2 -rss_limit_mb=1024 -max_len=4096 -dict="$dict" -max_total_time="$seconds"
         -artifact_prefix="$work/findings/" -print_final_stats=1)
status=0
if [ "$workers" -gt 1 ]; then
    # Each job writes fuzz-N.log in the working folder.
    "$fuzzer" -jobs="$workers" -workers="$workers" "${options[@]}" corpus seeds >/dev/null 2>&1 || status=$?
else
    "$fuzzer" "${options[@]}" corpus seeds >fuzz-0.log 2>&1 || status=$?
fi

executions=$(grep -h '^stat::number_of_executed_units' fuzz-*.log | awk '{ n += $2 } END { print n + 0 }')
echo "executions: $executions in ${seconds} s on $workers worker(s); corpus: $(ls corpus | wc -l) inputs"
findings=$(ls findings | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    echo "FINDINGS: $findings (exit status $status), in $work/findings:"
    ls -l findings
    for log in fuzz-*.log; do
        grep -q -E 'ERROR|rule broken|timeout|out-of-memory|deadly signal' "$log" && tail -n 60 "$log"
    done
    exit 1
fi
