#!/usr/bin/env bash
# What a person with a phone on a Linux desktop meets first, with the programs as processes on the
# emulated USB bus (scripts/with-emulated-usb):
#   - two programs on one phone: the second is told which program holds the interface, the first
#     loses nothing (two CLIs; the two windows);
#   - a phone that never answers: --wait 1, SIGTERM and closing a window each end within a second
#     of their limit, in both programs;
#   - a device node that is not the user's, with the CLI run as an unprivileged user: the message
#     names the node and the udev rule once, and the phone attaches as soon as the node is theirs.
#   phone_on_a_desktop.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
export P2K_BUILD_DIR=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/desktop.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
dist="$P2K_BUILD_DIR/dist"
emu="$src/scripts/with-emulated-usb"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
now_ms() { date +%s%3N; }
# The desktop of this test: its own settings, data and runtime folders.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

phone() {  # NAME [ini lines...]: a copy of the example phone
  local name=$1
  shift
  cp -r "$src/examples/phones/v3i" "$work/$name"
  for line in "$@"; do printf '%s\n' "$line" >>"$work/$name/phone.ini"; done
}
cp -r "$dist/brasspane" "$work/bhome"
cp -r "$dist/orvandel" "$work/ohome"
bcli="$work/bhome/brasspane-cli"
ocli="$work/ohome/orvandel-cli"
# Brasspane's window starts with a box when .config is missing: one start on a virtual phone
# writes it.
phone first
"$work/bhome/brasspane" --home "$work/bhome" --device "virtual:$work/first" --screenshot "$work/first.png" \
  >/dev/null 2>&1 || fail "Brasspane's first start"
# waits until FILE holds TEXT, at most 10 seconds
wait_for() {
  for _ in $(seq 1 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}

# --- two CLIs on one phone ----------------------------------------------------------------------
phone two
"$emu" "$work/two" -- bash -c "
  '$bcli' --home '$work/bhome' --wait 8 backup --all-seems '$work/backup' >'$work/first.out' 2>'$work/first.err' &
  first=\$!
  for _ in \$(seq 1 200); do [ -e '$work/backup' ] && break; sleep 0.02; done
  '$bcli' --home '$work/bhome' --wait 1 ls /a/ >'$work/second.out' 2>'$work/second.err'
  echo \$? >'$work/second.rc'
  wait \$first; echo \$? >'$work/first.rc'"
[ "$(cat "$work/first.rc")" = 0 ] || fail "two CLIs: the first failed: $(cat "$work/first.err")"
grep -q '^backup complete: .* 0 failures' "$work/first.out" || fail "two CLIs: first: $(cat "$work/first.out")"
[ "$(cat "$work/second.rc")" = 1 ] || fail "two CLIs: the second did not fail"
head -1 "$work/second.err" | grep -q "^brasspane-cli: The phone's test-command interface (usb:1-1) is held by brasspane-cli (pid [0-9]*)" ||
  fail "two CLIs: the second's first line: $(cat "$work/second.err")"

# --- the two windows on one phone ---------------------------------------------------------------
"$emu" "$work/two" -- bash -c "
  '$work/bhome/brasspane' --home '$work/bhome' >'$work/bwin.out' 2>&1 &
  win=\$!
  '$bcli' --home '$work/bhome' --wait 1 doctor >/dev/null 2>&1
  for _ in \$(seq 1 200); do '$bcli' --home '$work/bhome' --wait 0 doctor | grep -q 'held by brasspane ' && break; sleep 0.05; done
  '$ocli' --home '$work/ohome' --wait 2 report >'$work/oheld.out' 2>'$work/oheld.err'
  echo \$? >'$work/oheld.rc'
  '$work/ohome/orvandel' --home '$work/ohome' --describe >'$work/odesc.out' 2>&1
  '$work/ohome/orvandel' --home '$work/ohome' >'$work/owin.out' 2>&1 &
  owin=\$!
  sleep 1.5
  start=\$(date +%s%3N); kill -TERM \$owin; wait \$owin; echo \$(( \$(date +%s%3N) - start )) >'$work/owin.ms'
  kill -TERM \$win; wait \$win"
[ "$(cat "$work/oheld.rc")" = 1 ] || fail "windows: orvandel-cli beside Brasspane's window did not fail: $(cat "$work/bwin.out")"
grep -q 'held by brasspane (pid [0-9]*)' "$work/oheld.err" || fail "windows: orvandel-cli: $(cat "$work/oheld.err")"
# Orvandel's window says it in its status too.
grep -q '^status: \[No phone connected\]' "$work/odesc.out" &&
  grep -q '^no usable phone: The phone at usb:1-1 is not usable: its test-command interface (.*) is held by brasspane (pid [0-9]*)' "$work/odesc.out" ||
  fail "windows: Orvandel's status beside Brasspane's window: $(head -3 "$work/odesc.out")"
[ "$(cat "$work/owin.ms")" -lt 1000 ] || fail "windows: Orvandel's window took $(cat "$work/owin.ms") ms to close"
tr -d '\r' <"$work/bhome/.log" >"$work/blog"
[ "$(grep -c '^P2k Tci IF up\.$' "$work/blog")" = 1 ] || fail "windows: Brasspane's log: $(cat "$work/blog")"
grep -q '^P2k Tci IF down\.$' "$work/blog" && fail "windows: Brasspane lost the phone"

# --- a phone that never answers -----------------------------------------------------------------
phone silent "[faults]" "always=noanswer"
timed() {  # LABEL LIMIT_MS COMMAND...: runs it on the silent phone, fails when it takes longer
  local label=$1 limit=$2
  shift 2
  local start end
  start=$(now_ms)
  "$emu" "$work/silent" -- "$@" >"$work/silent.out" 2>"$work/silent.err"
  local rc=$?
  end=$(now_ms)
  [ $((end - start)) -lt "$limit" ] || fail "$label: $((end - start)) ms (limit $limit): $(cat "$work/silent.err")"
  return $rc
}
timed "brasspane-cli --wait 1" 2000 "$bcli" --home "$work/bhome" --wait 1 info &&
  fail "brasspane-cli --wait 1: success on a silent phone"
timed "orvandel-cli --wait 1" 2000 "$ocli" --home "$work/ohome" --wait 1 report &&
  fail "orvandel-cli --wait 1: success on a silent phone"
# Told within 10 s, and the CLI says so.
timed "brasspane-cli --wait 12" 13000 "$bcli" --home "$work/bhome" --wait 12 info
grep -q 'The phone does not answer: unplug it and plug it in again.' "$work/silent.err" ||
  fail "silent phone: not told: $(cat "$work/silent.err")"
# SIGTERM: each program ends within a second of the signal.
for program in "$bcli --home $work/bhome --wait 30 info" "$ocli --home $work/ohome --wait 30 report" \
               "$work/bhome/brasspane --home $work/bhome" "$work/ohome/orvandel --home $work/ohome"; do
  "$emu" "$work/silent" -- bash -c "
    $program >/dev/null 2>&1 &
    p=\$!
    sleep 1.5
    start=\$(date +%s%3N); kill -TERM \$p; wait \$p; echo \$(( \$(date +%s%3N) - start ))" >"$work/term.ms"
  [ "$(cat "$work/term.ms")" -lt 1000 ] || fail "SIGTERM: ${program%% *} took $(cat "$work/term.ms") ms"
done

# Ctrl+C during a backup on a phone that stops answering in the middle: the first asks it to end
# after the file at hand, the second ends it at once.
phone mute "[faults]" "at=60" "at_kind=noanswer"
bash -c "
  '$bcli' --home '$work/bhome' --device 'virtual:$work/mute' backup '$work/mute-backup' >/dev/null 2>'$work/int.err' &
  p=\$!
  sleep 1.5
  kill -INT \$p; sleep 0.3
  start=\$(date +%s%3N); kill -INT \$p; wait \$p; rc=\$?
  echo \$(( \$(date +%s%3N) - start )) \$rc" >"$work/int.out"
read -r int_ms int_rc <"$work/int.out"
[ "$int_ms" -lt 1000 ] && [ "$int_rc" = 130 ] ||
  fail "Ctrl+C twice during a backup: $int_ms ms, status $int_rc: $(cat "$work/int.err")"
grep -q 'press Ctrl+C again to stop at once' "$work/int.err" ||
  fail "Ctrl+C during a backup: not told: $(cat "$work/int.err")"

# --- a device node that is not the user's, as an unprivileged user ------------------------------
if [ "$(id -u)" = 0 ]; then
  nobody=65534
  user="$work/user"
  mkdir -p "$user/home"
  cp "$bcli" "$dist/brasspane/Messages.lng" "$user/home/"
  cp -r "$dist/orvandel" "$user/ohome"
  mkdir -p "$user/runtime" && chmod 700 "$user/runtime"
  chown -R $nobody:$nobody "$user"
  chmod 755 "$work" "$user"
  phone perm
  chmod -R a+rwX "$work/perm"
  as_user() { setpriv --reuid=$nobody --regid=$nobody --clear-groups "$@"; }
  "$emu" --node-mode 0644 "$work/perm" -- bash -c "
    $(declare -f as_user); nobody=$nobody
    as_user '$user/home/brasspane-cli' --home '$user/home' --wait 2 info >'$work/perm1.out' 2>'$work/perm1.err'
    echo \$? >'$work/perm1.rc'
    HOME='$user/home' XDG_RUNTIME_DIR='$user/runtime' as_user '$user/ohome/orvandel' --home '$user/ohome' --describe >'$work/perm.odesc' 2>&1
    ( sleep 1.5; chmod 0666 \"\$UMOCKDEV_DIR/dev/bus/usb/001/002\"; date +%s%3N >'$work/perm.at' ) &
    as_user '$user/home/brasspane-cli' --home '$user/home' --wait 8 info >'$work/perm2.out' 2>'$work/perm2.err'
    echo \$? >'$work/perm2.rc'; date +%s%3N >'$work/perm2.end'"
  [ "$(cat "$work/perm1.rc")" = 1 ] || fail "permission: not refused: $(cat "$work/perm1.out")"
  head -1 "$work/perm1.err" | grep -q "^brasspane-cli: No permission to open the phone at usb:1-1: /dev/bus/usb/001/002 (owner root, group root, mode 0644) is not yours. Install the udev rule 51-motorola-p2k.rules: sudo install -m 644 .*51-motorola-p2k.rules /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger" ||
    fail "permission: first line: $(cat "$work/perm1.err")"
  [ "$(grep -c 'No permission' "$work/perm1.err")" = 1 ] || fail "permission: said more than once: $(cat "$work/perm1.err")"
  grep -q '^no usable phone: The phone at usb:1-1 is not usable: /dev/bus/usb/001/002 (.*) may not be opened by nobody; to fix: install the udev rule 51-motorola-p2k.rules: ' "$work/perm.odesc" ||
    fail "permission: Orvandel's status: $(grep -v '^  ' "$work/perm.odesc" | head -5)"
  [ "$(cat "$work/perm2.rc")" = 0 ] || fail "permission: not attached once the node was the user's: $(cat "$work/perm2.err")"
  grep -q '^model: V3i$' "$work/perm2.out" || fail "permission: $(cat "$work/perm2.out")"
  [ $(( $(cat "$work/perm2.end") - $(cat "$work/perm.at") )) -lt 1500 ] ||
    fail "permission: attached $(( $(cat "$work/perm2.end") - $(cat "$work/perm.at") )) ms after the node became the user's"
else
  echo "not root: the permission case needs a user to drop to; skipped"
fi

[ $failures = 0 ] && echo "every desktop case passed"
exit $((failures > 0))
