# Shared pieces of the benchmark scripts. Benchmarks time things; tests never do.

build=${BUILD:-build}
tarn=$build/tarn
demo=$build/tarn-demo-platform

# The clock is read as ${EPOCHREALTIME//[.,]/}, microseconds, in the shell itself:
# timing `date` would add its own start-up to every figure.

# median_ms CMD...: runs CMD $RUNS times (default 30), prints the median wall time in ms.
median_ms() {
  local runs=${RUNS:-30} times=() start end
  for ((i = 0; i < runs; i++)); do
    start=${EPOCHREALTIME//[.,]/}
    "$@" >/dev/null 2>&1
    end=${EPOCHREALTIME//[.,]/}
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f\n", m/1000}'
}

# paired A B: runs the shell commands A and B in turn $RUNS times (A B A B ...,
# default 30) and prints "A_ms B_ms ratio": the median wall times and the median
# of the pair-by-pair ratio A/B, which holds when the machine's speed drifts.
paired() {
  local runs=${RUNS:-30} ratios=() as=() bs=() t0 t1 t2
  for ((i = 0; i < runs; i++)); do
    t0=${EPOCHREALTIME//[.,]/}
    eval "$1" >/dev/null 2>&1
    t1=${EPOCHREALTIME//[.,]/}
    eval "$2" >/dev/null 2>&1
    t2=${EPOCHREALTIME//[.,]/}
    as+=($((t1 - t0)))
    bs+=($((t2 - t1)))
    ratios+=("$(ratio $((t1 - t0)) $((t2 - t1)))")
  done
  printf '%s %s %s\n' "$(median "${as[@]}" | awk '{printf "%.3f", $1/1000}')" \
    "$(median "${bs[@]}" | awk '{printf "%.3f", $1/1000}')" "$(median "${ratios[@]}")"
}

# median N...: the median of the numbers.
median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; print m}'
}

# peak_rss_kib CMD...: the peak resident set size of one run, in KiB.
peak_rss_kib() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

# start_demo ARGS...: starts the demo platform, sets $demo_url and $demo_pid.
start_demo() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  "$demo" --port 0 "$@" >"$fifo" &
  demo_pid=$!
  read -r line <"$fifo"
  rm -f "$fifo"
  demo_url=${line#listening on }
  # A platform stopped already is no failure of the benchmark.
  trap 'kill $demo_pid 2>/dev/null || true' EXIT
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }'; }
