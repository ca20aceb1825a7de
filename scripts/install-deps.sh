#!/usr/bin/env bash
# Installs the Debian packages the build, the tools and the tests need (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2046
apt-get install -y -qq --no-install-recommends $(grep -v '^#' .ci/packages) >/dev/null
