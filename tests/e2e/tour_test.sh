#!/usr/bin/env bash
# The tour against the user's own settings: they must not reach its commands.
#   tour_test.sh <tour> <build-dir>
set -euo pipefail
tour=$1 build=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config"
printf 'output: json\nverbose: true\n' >"$home/.config/tarn.yaml"
out=$(HOME=$home XDG_CONFIG_HOME= TARN_OUTPUT=json TARN_VERBOSE=1 TARNELLE_API_URL=http://127.0.0.1:1 \
  "$tour" "$build" 2>&1)
fail() {
  printf 'tour_test: %s\n%s\n' "$1" "$out" >&2
  exit 1
}
case $out in *DEBUG*) fail "a trace line reached the tour" ;; esac
# The first step's list is a table, whose header names the columns.
first=$(printf '%s\n' "$out" | sed -n '/^\$ tarn .* workspace list$/{n;p;q}')
case $first in ID*) ;; *) fail "the first list is not a table: $first" ;; esac
