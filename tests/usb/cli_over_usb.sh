#!/usr/bin/env bash
# brasspane-cli and orvandel-cli as processes on --device usb, with copies of the example
# phones plugged in through scripts/with-emulated-usb: every phone command of both programs,
# decided on exit statuses and on the files of the phone and of the disk.
#   cli_over_usb.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
export P2K_BUILD_DIR=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/usbcli.XXXXXX")
trap 'rm -rf "$work"' EXIT
bcli="$P2K_BUILD_DIR/dist/brasspane/brasspane-cli"
ocli="$P2K_BUILD_DIR/dist/orvandel/orvandel-cli"
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# usb PHONE COMMAND...: the command with the phone's copy plugged in; stdout to $work/out.
usb() {
  local phone=$1
  shift
  "$src/scripts/with-emulated-usb" "$work/$phone" -- "$@" >"$work/out" 2>"$work/err"
}
expect_ok() {  # DESCRIPTION, then the usb arguments
  local what=$1
  shift
  usb "$@" || fail "$what: exit $?: $(cat "$work/err")"
}
same() { cmp -s "$1" "$2" || fail "$3: $1 and $2 differ"; }

for p in v3i v3x; do cp -r "$src/examples/phones/$p" "$work/$p"; done
cp -r "$src/examples/phones/v3i" "$work/v3i-at"
sed -i 's/^mode=.*//; s/^\[phone\]/[phone]\nmode=at/' "$work/v3i-at/phone.ini"
bhome="$work/bhome"
mkdir -p "$bhome"
cp "$src/brasspane/resources/Messages.lng" "$src/brasspane/resources/Seem.lst" "$bhome/"
ohome="$work/ohome"
mkdir -p "$ohome"
b() { echo "$bcli" --home "$bhome" --device usb "$@"; }
o() { echo "$ocli" --home "$ohome" --device usb "$@"; }

# --- brasspane-cli, standard framing ----------------------------------------------------------
v3i="$work/v3i/volumes/a"
expect_ok "info" v3i $(b info)
grep -q '^model: V3i$' "$work/out" || fail "info: no model line: $(cat "$work/out")"
grep -q '^command set: standard framing' "$work/out" || fail "info: framing"
expect_ok "ls" v3i $(b ls /a/)
grep -q '^gain_table.bin	1000	' "$work/out" || fail "ls: $(cat "$work/out")"
expect_ok "get" v3i $(b get /a/gain_table.bin "$work/gain.bin")
same "$work/gain.bin" "$v3i/gain_table.bin" "get"
head -c 3000 /dev/urandom >"$work/up.bin"
expect_ok "put" v3i $(b put "$work/up.bin" /a/up.bin)
same "$work/up.bin" "$v3i/up.bin" "put"
expect_ok "attr" v3i $(b attr /a/up.bin 0020)
grep -qi '^0020 .* /a/up.bin$' "$work/v3i/attributes.lst" || fail "attr: $(cat "$work/v3i/attributes.lst")"
expect_ok "rm" v3i $(b rm /a/up.bin)
[ ! -e "$v3i/up.bin" ] || fail "rm: the file is still there"
expect_ok "mkdir" v3i $(b mkdir /a/usbdir)
expect_ok "rmdir" v3i $(b rmdir /a/usbdir)
expect_ok "seem-get" v3i $(b seem-get 0117 0001 "$work/0117_0001.seem")
same "$work/0117_0001.seem" "$work/v3i/seems/0117_0001.seem" "seem-get"
cp "$work/v3i/seems/0032_0001.seem" "$work/0032_0001.seem"
expect_ok "seem-bit" v3i $(b seem-bit toggle 0032_0001_0005_3)
[ "$(cmp -l "$work/0032_0001.seem" "$work/v3i/seems/0032_0001.seem" | wc -l)" = 1 ] ||
  fail "seem-bit: not exactly one byte changed"
expect_ok "seem-put" v3i $(b seem-put "$work/0032_0001.seem")
same "$work/0032_0001.seem" "$work/v3i/seems/0032_0001.seem" "seem-put"
expect_ok "restart" v3i $(b restart)

# --- brasspane-cli, P2k05 framing over bulk endpoints -----------------------------------------
v3x="$work/v3x/volumes/a"
expect_ok "info (v3x)" v3x $(b info)
grep -q '^command set: P2k05 framing' "$work/out" || fail "info (v3x): framing: $(cat "$work/out")"
expect_ok "get (v3x)" v3x $(b get /a/mobile/system/audio_cfg.db "$work/cfg.db")
same "$work/cfg.db" "$v3x/mobile/system/audio_cfg.db" "get (v3x)"
expect_ok "put (v3x)" v3x $(b put "$work/up.bin" /a/up.bin)
same "$work/up.bin" "$v3x/up.bin" "put (v3x)"

# --- orvandel-cli ----------------------------------------------------------------------------
expect_ok "detect" v3i $(o detect)
grep -q 'V3i' "$work/out" || fail "detect: $(cat "$work/out")"
expect_ok "get gain" v3i $(o --type 2 get gain "$work/ogain.bin")
same "$work/ogain.bin" "$v3i/gain_table.bin" "orvandel get gain"
expect_ok "put gain" v3i $(o --type 2 put gain "$work/ogain.bin")
same "$work/ogain.bin" "$v3i/gain_table.bin" "orvandel put gain"
expect_ok "report" v3x $(o --type 4 report)
grep -q 'V3x' "$work/out" || fail "report: $(cat "$work/out")"
expect_ok "get cfg" v3x $(o --type 4 get cfg "$work/ocfg.db")
same "$work/ocfg.db" "$v3x/mobile/system/audio_cfg.db" "orvandel get cfg"

# A listing the phone cuts short (every search-next refused) is no listing of a phone without
# tables: nothing is written, and the message says why.
cp -r "$src/examples/phones/v3i" "$work/v3i-list"
printf '[faults]\nrefuse_fsac=8\n' >>"$work/v3i-list/phone.ini"
head -c 1000 /dev/urandom >"$work/new-gain.bin"
usb v3i-list $(o --type 2 put gain "$work/new-gain.bin")
status=$?
[ $status = 1 ] || fail "put on a cut listing: exit $status"
grep -q "the phone's files cannot be listed: refused by the phone" "$work/err" ||
  fail "put on a cut listing: $(cat "$work/err")"
same "$work/v3i-list/volumes/a/gain_table.bin" "$src/examples/phones/v3i/volumes/a/gain_table.bin" \
  "put on a cut listing"

# --- a phone that comes up in AT mode, with the programs' default waits ------------------------
expect_ok "info (AT mode)" v3i-at $(b info)
grep -q '^model: V3i$' "$work/out" || fail "info (AT mode): $(cat "$work/out")"
expect_ok "detect (AT mode)" v3i-at $(o detect)

# --- nothing plugged in: a clear failure, exit 1 ------------------------------------------------
"$src/scripts/with-emulated-usb" --plug-after-ms 999999 "$work/v3i" -- $(b --wait 1 info) \
  >"$work/out" 2>"$work/err"
status=$?
[ $status = 1 ] || fail "no phone: exit $status"
grep -q 'no phone' "$work/err" || fail "no phone: $(cat "$work/err")"

[ $failures = 0 ] && echo "all CLI commands passed over USB"
exit $((failures > 0))
