#!/usr/bin/env bash
# Builds the Debian packages kvp and kvp-central into dist/ (a build without the tests in build-package/):
#   bash scripts/package.sh            then, on a site's computer:
#   sudo apt-get install ./kvp_1.0_amd64.deb ./kvp-central_1.0_amd64.deb
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kvp_install
KVP_BUILD="${KVP_PACKAGE_BUILD:-$KVP_ROOT/build-package}"
kvp_build -DKVP_TESTS=OFF -DKVP_BENCH=OFF
mkdir -p "$KVP_ROOT/dist"
(cd "$KVP_BUILD" && cpack -G DEB -B "$KVP_ROOT/dist" >/dev/null)
rm -rf "$KVP_ROOT/dist/_CPack_Packages"
for deb in "$KVP_ROOT"/dist/*.deb; do
  echo "Пакет: $deb"
  dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
done
