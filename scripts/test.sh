#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (a Firebird server is started on
# loopback for the tests that share a database between two workstations).
#   bash scripts/test.sh               the release build's suite (warnings as errors when CI=true)
#   KVP_SANITIZE=1 bash scripts/test.sh   also the whole suite again in a Debug build with AddressSanitizer and
#                                         UndefinedBehaviorSanitizer (CI=true does this too)
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kvp_install
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
kvp_build -DKVP_WERROR=$werror -DKVP_BENCH=ON  # the benchmarks are built (not run) so they keep compiling

# The Firebird server: started by hand (no init system), SYSDBA password from the package's file.
pwfile=/etc/firebird/3.0/SYSDBA.password
if [ -r "$pwfile" ]; then
  # shellcheck disable=SC1090
  KVP_TEST_FB_PASSWORD=$(. "$pwfile"; echo "${ISC_PASSWORD:-}")
fi
if [ -z "${KVP_TEST_FB_PASSWORD:-}" ]; then
  # no password file: give SYSDBA a known password through the embedded engine
  KVP_TEST_FB_PASSWORD=kvptest
  echo "create or alter user SYSDBA password '$KVP_TEST_FB_PASSWORD'; commit;" |
    isql-fb -q -user SYSDBA /var/lib/firebird/3.0/system/security3.fdb >/dev/null
fi
# (the packaged server may listen on [::1] only: either loopback address counts)
fb_up() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null || (exec 3<>/dev/tcp/::1/3050) 2>/dev/null; }
if ! fb_up; then
  mkdir -p /var/run/firebird/3.0 /tmp/firebird && chown -R firebird:firebird /var/run/firebird /tmp/firebird 2>/dev/null || true
  su -s /bin/sh firebird -c '/usr/sbin/fbguard -daemon -forever' || true
  for _ in $(seq 1 50); do fb_up && break; sleep 0.2; done
fi
export KVP_TEST_FB_SERVER=localhost KVP_TEST_FB_PASSWORD
# Firebird's embedded engine: every kvp process (the tests included) sets its own root and lock folder
# (the shared mode, /tmp/kvp-firebird-<uid>) before its first Firebird call; this only serves other tools
export FIREBIRD_LOCK=/tmp/firebird-kvp-$(id -u)
mkdir -p "$FIREBIRD_LOCK"
cd "$KVP_BUILD"
ctest --output-on-failure -j"$(nproc 2>/dev/null || echo 2)" --timeout 900

if [ "${CI:-}" = "true" ] || [ "${KVP_SANITIZE:-}" = "1" ]; then
  echo "Сборка с AddressSanitizer и UndefinedBehaviorSanitizer"
  KVP_BUILD="$KVP_ROOT/build-sanitize" kvp_build_type=Debug kvp_build -DKVP_SANITIZE=ON -DKVP_WERROR=$werror
  cd "$KVP_ROOT/build-sanitize"
  # Qt and the database client keep caches for the whole process: leaks are not reported, every other
  # fault of memory or undefined behaviour ends the test
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j"$(nproc 2>/dev/null || echo 2)" --timeout 1800
fi
