# Shared by the command-line benchmarks that time whole runs; sourced, with `work` set to the
# run's scratch folder.

# measure JOB SECONDS COMMAND...: one JSON line of the command's wall and CPU seconds and peak
# resident MiB; its output is dropped and a failure ends the benchmark.
measure() {
  local job="$1" seconds="$2"; shift 2
  local load
  load="$(cut -d' ' -f1 /proc/loadavg)"
  /usr/bin/time -v "$@" > /dev/null 2> "$work/time" || { echo "bench/cli: failed: $*" >&2; tail -20 "$work/time" >&2; exit 1; }
  awk -v job="$job" -v s="$seconds" -v load="$load" '
    /User time/ { u = $NF } /System time/ { sy = $NF } /Maximum resident/ { m = $NF / 1024 }
    /Elapsed \(wall/ { n = split($NF, a, ":"); w = n == 3 ? a[1] * 3600 + a[2] * 60 + a[3] : a[1] * 60 + a[2] }
    END { printf "{\"job\": \"%s\", \"audio_seconds\": %s, \"wall_s\": %.2f, \"cpu_s\": %.2f, \"peak_mib\": %.0f, \"load\": %s}\n",
                 job, s, w, u + sy, m, load }' "$work/time"
}
