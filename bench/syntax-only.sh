#!/bin/sh
# The compiler launcher of the benchmarks in the test build: runs the compile command it is given
# syntax only, then leaves the (empty) object file the build expects, so that the benchmark counts
# as built until its sources change.
out=''
previous=''
for argument in "$@"; do
  [ "$previous" = -o ] && out=$argument
  previous=$argument
done
"$@" -fsyntax-only && : >"$out"
