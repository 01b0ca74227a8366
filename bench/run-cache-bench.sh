#!/bin/sh
# Builds the release configuration and runs the cache throughput benchmark.
# Usage: bench/run-cache-bench.sh [image-path]
# The 1 GiB image defaults to build/release/bench-data/cache-1g.img and is
# reused between runs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target bench_cache_throughput -j2
exec "$root/build/release/bench/bench_cache_throughput" "$@"
