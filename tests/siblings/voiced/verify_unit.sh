#!/bin/sh
# The service's systemd unit as systemd itself reads it: `systemd-analyze
# verify` on a copy whose program path points at the built program (the
# check needs the program to exist). Skipped (77) without systemd-analyze.
set -eu
unit="$1"; program="$2"
command -v systemd-analyze >/dev/null || exit 77
folder=$(mktemp -d); trap 'rm -rf "$folder"' EXIT
sed "s|/usr/lib/veltrion-voiced/veltrion-voiced|$program|g" "$unit" > "$folder/veltrion-voiced.service"
out=$(systemd-analyze verify "$folder/veltrion-voiced.service" 2>&1) || { echo "$out"; exit 1; }
# verify also only warns about some mistakes; none is acceptable here.
if [ -n "$out" ]; then echo "$out"; exit 1; fi
for setting in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes StateDirectory=veltrion-voiced User=veltrion-voiced; do
  grep -qx "$setting" "$unit" || { echo "the unit lacks $setting"; exit 1; }
done
echo "unit ok"
