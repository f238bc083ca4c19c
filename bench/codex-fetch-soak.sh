#!/usr/bin/env bash
# Resource use of the Codex client over many reads against the real Codex app server, signed in
# against the tests' fake ChatGPT backend on 127.0.0.1: after every read the client must still have
# one app-server child, the same open descriptors and no more live heap than after the first read.
#
# Usage: bench/codex-fetch-soak.sh [reads] [build-dir]      (defaults: 1000 reads, ./build)
# Needs a build with the tests (scripts/setup.sh) and the peer (scripts/install-codex-peer.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reads=${1:-1000}
build=${2:-"$root/build"}
"$root/scripts/install-codex-peer.sh"
BRELT_CODEX_SOAK_FETCHES="$reads" "$build/tests/providers/providers_codex_peer_tests" \
  --gtest_filter='CodexPeerTest.ManyReadsKeepOneChildAndNoLeaks'
