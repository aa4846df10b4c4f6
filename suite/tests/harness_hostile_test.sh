#!/usr/bin/env bash
# harness_hostile_test.sh - run-suite under dash and BusyBox sh against a hostile but fair machine, with
# fake programs: option values read alike by run-suite and suite-report, folder names and limits
# that cannot be used, a wall clock that steps during a run, programs that leave processes behind
# or print without end, a reader of the suite's output that goes away, the lock held from another
# PID namespace (--wait), and, as root, folders and locks another user owns.
# Arguments: run-suite, the suite-report program, the fixture folder.
set -eu
[ "${BASH_SOURCE[0]}" = "$0" ] || { echo "run this script with bash, do not source it" >&2; return 1; }
[ $# -eq 3 ] || { echo "usage: bash harness_hostile_test.sh RUN_SUITE SUITE_REPORT FIXTURES" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/../../tests/lib.sh
. "$(dirname "$0")/../../tests/lib.sh" || exit 1
# shellcheck source=SCRIPTDIR/harness_lib.sh
. "$(dirname "$0")/harness_lib.sh" || exit 1
: "${tmp:?}"
fake_programs "$@"
mkdir -p "$tmp/nosys"
export SUITE_SYSFS="$tmp/nosys" SUITE_KILL_GRACE=1
good=$tmp/good
cp -r -- "$bin" "$good"

# fake NAME SCRIPT: program NAME of $bin replaced by the sh SCRIPT.
fake() {
    printf '#!/bin/sh\n%s\n' "$2" >"$bin/$1"
    chmod +x "$bin/$1"
}
# restore: the well-behaved fakes again.
restore() {
    local p
    for p in veskrane memrate tarnvik-soft tarnvik-vfp; do
        cp -- "$good/$p" "$bin/$p"
    done
}
# gone PIDFILE: the process named in PIDFILE has ended (or is a zombie waiting for its parent).
gone() {
    local pid
    pid=$(cat "$1" 2>/dev/null) || return 0
    [ ! -e "/proc/$pid" ] || [ "$(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2>/dev/null)" = Z ]
}
long=$(printf '%0200d' 0)
path_4075=$long
while [ ${#path_4075} -lt 4075 ]; do
    path_4075=$path_4075/$long
done
path_4075=${path_4075:0:4075}

for shell in dash "busybox sh"; do
    rm -rf -- "${tmp:?}/work"
    mkdir "$tmp/work"

    # Option values: leading zeros are decimal in run-suite and in what suite-report reads back;
    # names and values that cannot be used are one line and status 2 before any program runs.
    # shellcheck disable=SC2034 # read by the cases through eval
    nl='
'
    while IFS='|' read -r args want key; do
        eval "set -- $args"
        suite "$shell" "$@"
        if [ "$want" = PASS ]; then
            [ "$status" -eq 0 ] && grep -qx "$key" "$tmp/work/o/context" && grep -q '^Verdict: PASS' "$tmp/out" ||
                fail "$shell: $args: status $status, $(errors)"
            rm -rf -- "${tmp:?}/work/o"
        else
            [ "$status" -eq 2 ] && [ "$(cat "$tmp/err")" = "$want" ] || fail "$shell: $args: status $status, $(cat "$tmp/err")"
        fi
    done <<'CASES'
-n 02 -o o|PASS|repeats=2
-m 0409 -o o|PASS|memrate_mib=409
-t 010 -o o|PASS|time_limit_s=10
-n 0|run-suite: option -n must be from 1 to 1000, not 0
-t 0000000010 -o o|PASS|time_limit_s=10
-o ''|run-suite: option -o needs a folder name, not an empty one
-o "a${nl}b"|run-suite: the results folder name holds a control character (such as a newline); not run
-o "$path_4075"|run-suite: the results folder name is 4075 characters long; at most 4060 leave room for the files inside it (the system's limit is 4095 for a whole path)
--wait=0|run-suite: option --wait must be from 1 to 604800, not 0
--wait=soon|run-suite: option --wait needs a whole number, not 'soon'
--watch|run-suite: unknown option --watch (run-suite -h lists the options)
CASES
    [ -z "$(ls -A "$tmp/work")" ] || fail "$shell: a refused command line left $(ls -A "$tmp/work")"

    # Too few open files: one line naming the limit, before anything is made. Descriptors this
    # test inherited are closed first, as a login shell has none.
    status=0
    (cd "$tmp/work" && for fd in /proc/$BASHPID/fd/*; do
        fd=${fd##*/}
        [ "$fd" -le 2 ] || eval "exec $fd>&-"
    done && ulimit -n 12 && exec $shell "$bin/run-suite" -o few) >"$tmp/out" 2>"$tmp/err" || status=$?
    [ "$status" -eq 2 ] && [ "$(cat "$tmp/err")" = "run-suite: the open-file limit is 12 (ulimit -n); the suite needs at least 32: raise it (ulimit -n 1024) and run again" ] ||
        fail "$shell: ulimit -n 12: status $status, $(cat "$tmp/err")"

    # The wall clock steps during veskrane's run: its reported time disagrees with the time the
    # run took on a clock that does not step, and the run is invalid with the cause.
    while IFS='|' read -r total pause; do
        fake veskrane "sleep $pause; sed 's/^Total time (secs): .*/Total time (secs): $total/' '$bin/reports/veskrane.stdout'"
        suite "$shell" -o clock
        took=$(cat "$tmp/work/clock/veskrane-1.elapsed" 2>&1) || took=none
        moved=$(awk -v t="$total" -v e="$took" 'BEGIN { printf "%+.0f", t - e }')
        line="suite-report: clock/veskrane-1.elapsed: the wall clock moved by $moved s during the run (the report gives $(printf '%.3f' "$total") s, the run took $took s)"
        [ "$status" -eq 1 ] && [ -z "$(errors)" ] && grep -qxF "$line" "$tmp/err" &&
            grep -q '^veskrane .*INVALID.*the wall clock moved by' "$tmp/out" ||
            fail "$shell: clock step in a run reporting $total s: status $status, $(cat "$tmp/err")"
        rm -rf -- "${tmp:?}/work/clock"
    done <<'CASES'
3613.862000|0
0.010000|3
CASES
    restore

    # Programs that leave processes behind (a killed parent whose child lives, a detached
    # grandchild holding the output, a process that made a session of its own): the run is
    # invalid with one line, nothing started is left running, and the suite does not wait for them.
    while IFS='|' read -r name script stop escaped; do
        rm -f -- "${tmp:?}/stray"
        fake "$name" "$script"
        SECONDS=0
        suite "$shell" -t 30 -o left
        took=$SECONDS
        [ "$status" -eq 1 ] && [ "$(errors)" = "run-suite: $name stopped: $stop; the run does not count" ] &&
            grep -q "^$name .*INVALID.*$stop" "$tmp/out" ||
            fail "$shell: $name: status $status, $(errors)"
        [ "$took" -lt 15 ] || fail "$shell: $name: the suite took $took s"
        # A process that made a session of its own left the group on purpose: the suite stops
        # waiting for it, and the test ends it.
        if [ "$escaped" = yes ]; then
            kill "$(cat "$tmp/stray")" 2>/dev/null || :
        else
            gone "$tmp/stray" || { fail "$shell: $name: a process it started was left running"; kill "$(cat "$tmp/stray")"; }
        fi
        rm -rf -- "${tmp:?}/work/left"
        restore
    done <<CASES
veskrane|sleep 60 & echo \$! >"$tmp/stray"; cat "$bin/reports/veskrane.stdout"; kill -KILL \$\$|it left processes running when it ended|no
memrate|(sleep 60 & echo \$! >"$tmp/stray"); cat "$bin/reports/memrate.stdout"|it left processes running when it ended|no
tarnvik-soft|setsid sh -c 'echo \$\$ >"$tmp/stray"; exec sleep 60' & sleep 1; cat "$bin/reports/tarnvik-soft.stdout"; cat "$bin/reports/tarnvik-soft.stderr" >&2|a process it started outside its group held its output open|yes
CASES

    # Output without end: each stream is kept up to 16 MiB; past it the program is stopped (also
    # one that ignores the closed pipe) and the run is invalid with one line.
    while IFS='|' read -r name script stream file; do
        fake "$name" "$script"
        suite "$shell" -t 5 -o flood
        [ "$status" -eq 1 ] && [ "$(errors)" = "run-suite: $name stopped: printed more than 16 MiB on its $stream; the run does not count" ] &&
            [ "$(stat -c %s "$tmp/work/flood/$name-1.$file")" -eq $((16 * 1024 * 1024 + 1)) ] &&
            grep -q "^$name .*INVALID.*printed more than 16 MiB on its $stream" "$tmp/out" ||
            fail "$shell: $name floods its $stream: status $status, $(errors)"
        rm -rf -- "${tmp:?}/work/flood"
        restore
    done <<'CASES'
tarnvik-vfp|exec yes|standard output|stdout
memrate|trap '' PIPE; while :; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done >&2 2>/dev/null|standard error|stderr
CASES

    # The reader of the suite's output goes away (SIGPIPE) while a program hangs: the watchdog,
    # whose progress lines meet the closed pipe first, still stops it at its limit; the lock is
    # given back and the folder is marked incomplete, so that it reads as failed.
    fake veskrane "sleep 60"
    SECONDS=0
    pst=$( (cd "$tmp/work" && SUITE_PROGRESS_INTERVAL=1 $shell "$bin/run-suite" -t 3 -o piped 2>&1 | head -n 1 >/dev/null
        echo "${PIPESTATUS[0]}") ) || :
    [ "$SECONDS" -lt 30 ] || fail "$shell: SIGPIPE: the suite took $SECONDS s"
    [ "$pst" = 141 ] && [ ! -e "$SUITE_LOCK" ] && [ "$(cat "$tmp/work/piped/incomplete" 2>&1)" = "its output was closed (SIGPIPE)" ] ||
        fail "$shell: SIGPIPE: status $pst, lock $(ls "$SUITE_LOCK" 2>&1), mark $(cat "$tmp/work/piped/incomplete" 2>&1)"
    rst=0
    "$bin/suite-report" summary "$tmp/work/piped" >"$tmp/out" 2>"$tmp/err" || rst=$?
    [ "$rst" -eq 1 ] && grep -q '^Verdict: FAIL' "$tmp/out" &&
        grep -qx "suite-report: $tmp/work/piped/incomplete: the suite did not finish: its output was closed (SIGPIPE)" "$tmp/err" ||
        fail "$shell: SIGPIPE: the folder reads $rst, $(cat "$tmp/err")"
    restore
done

# The lock held by a suite in another PID namespace (containers sharing /tmp): the kernel's lock is
# seen through it, the link form without flock refuses what it cannot see, and --wait waits.
pidns=
for ns in "unshare --pid --fork --mount-proc" "unshare --user --map-root-user --pid --fork --mount-proc"; do
    if $ns true 2>/dev/null; then
        pidns=$ns
        break
    fi
done
if [ -z "$pidns" ]; then
    echo "note: no private PID namespace available; the lock across namespaces is not checked"
else
    slow=$tmp/slow
    cp -r -- "$good" "$slow"
    printf '#!/bin/sh\nsleep 4\n' >"$slow/tarnvik-vfp"
    for shell in dash "busybox sh"; do
        while IFS='|' read -r flock args want; do
            rm -rf -- "${tmp:?}/work" "${tmp:?}/holder.err"
            mkdir "$tmp/work"
            (cd "$tmp/work" && SUITE_FLOCK=$flock exec $pidns $shell "$slow/run-suite" -o holder) >"$tmp/holder.out" 2>"$tmp/holder.err" &
            holder=$!
            k=0
            until grep -q "run 1 of 1: tarnvik-vfp" "$tmp/holder.err" || [ $k -ge 300 ]; do
                sleep 0.1
                k=$((k + 1))
            done
            hpid=$(sed -n 's/^pid=\([0-9]*\) .*/\1/p' "$SUITE_LOCK" 2>/dev/null || readlink "$SUITE_LOCK" | sed 's/^pid=\([0-9]*\) .*/\1/')
            eval "set -- $args"
            SUITE_FLOCK=$flock suite "$shell" "$@"
            line=$(errors)
            want=${want//HOLDER/pid $hpid, results folder holder}
            want=$(printf '%b' "${want//LOCK/$SUITE_LOCK}")
            case $want in
                PASS) [ "$status" -eq 0 ] && [ "$line" = "run-suite: waiting for another run-suite to end (pid $hpid, results folder holder)" ] ;;
                *) [ "$status" -eq 2 ] && [ "$line" = "$want" ] && [ ! -e "$tmp/work/second" ] ;;
            esac || fail "$shell: lock from another PID namespace, flock $flock, $args: status $status, $line"
            wait "$holder" || :
        done <<'CASES'
yes|-o second|run-suite: another run-suite is running (HOLDER); not run: run one suite at a time
yes|--wait=1 -o second|run-suite: waiting for another run-suite to end (HOLDER)\nrun-suite: gave up after waiting 1 s for another run-suite (HOLDER); not run
yes|--wait -o second|PASS
no|-o second|run-suite: the lock LOCK is held by a run-suite this one cannot see (another PID namespace: HOLDER); remove it if no suite runs
CASES
    done
fi

# Folders and locks of another user (as root: the other user is nobody): a results parent or lock
# folder that is a link, belongs to another user or is open to all without the sticky bit is
# refused before anything runs; a lock another user left is never written through.
if [ "$(id -u)" -ne 0 ] || ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    echo "note: not root, or no second user: the folders of another user are not checked"
else
    as_other() {
        setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
    }
    fake veskrane ": >'$tmp/ran'; exec sh '$good/veskrane'"
    shared=$tmp/shared
    mkdir -m 1777 "$shared" "$shared/sticky"
    mkdir -m 0777 "$shared/open"
    chmod 0755 "$tmp"
    as_other mkdir -m 0777 "$shared/suite-results" "$shared/theirs"
    ln -s "$tmp/work" "$shared/link"
    for shell in dash "busybox sh"; do
        while IFS='|' read -r where args lock want; do
            rm -rf -- "${tmp:?}/work" "${tmp:?}/ran"
            mkdir "$tmp/work"
            eval "set -- $args"
            status=0
            (cd "$where" && SUITE_LOCK=$lock exec $shell "$bin/run-suite" "$@") >"$tmp/out" 2>"$tmp/err" || status=$?
            [ "$status" -eq 2 ] && [ "$(cat "$tmp/err")" = "$want" ] && [ ! -e "$tmp/ran" ] ||
                fail "$shell: $args in $where: status $status, $(cat "$tmp/err")"
        done <<CASES
$shared||$tmp/run-suite.lock|run-suite: the results folder's parent suite-results is not safe: it belongs to user nobody (uid 65534); not run: choose a folder of your own with -o
$tmp|-o "$shared/theirs/r"|$tmp/run-suite.lock|run-suite: the results folder's parent $shared/theirs is not safe: it belongs to user nobody (uid 65534); not run: choose a folder of your own with -o
$tmp|-o "$shared/open/r"|$tmp/run-suite.lock|run-suite: the results folder's parent $shared/open is not safe: other users may write in it (mode drwxrwxrwx) and it has no sticky bit; not run: choose a folder of your own with -o
$tmp|-o "$shared/link/r"|$tmp/run-suite.lock|run-suite: the results folder's parent $shared/link is not safe: it is a symbolic link; not run: choose a folder of your own with -o
$tmp|-o r|$shared/open/lock|run-suite: cannot use the lock $shared/open/lock: its folder $shared/open is not safe: other users may write in it (mode drwxrwxrwx) and it has no sticky bit; SUITE_LOCK names another place
CASES
        [ -z "$(find "$shared/theirs" "$shared/open" -mindepth 1)" ] || fail "$shell: something was made in another user's folder"

        # A stale lock another user planted in a shared sticky folder, with links where the link
        # form would put its own: refused naming the lock and its owner, nothing made or written.
        for flock in yes no; do
            rm -rf -- "${tmp:?}/work" "${tmp:?}/ran"
            mkdir "$tmp/work"
            lock=$shared/sticky/run-suite.lock
            if [ "$flock" = yes ]; then
                as_other sh -c "echo 'pid=1 start=999999999999 folder=gone' >'$lock'"
            else
                as_other ln -s "pid=1 start=999999999999 pidns=$(readlink /proc/self/ns/pid) folder=gone" "$lock"
            fi
            # Links where the next process numbers would put the link form's own.
            next=$(sh -c 'echo $$')
            as_other sh -c 'k=$1; while [ "$k" -le $(($1 + 400)) ]; do ln -s "$2" "$3.$k"; k=$((k + 1)); done' sh "$next" "$shared/theirs" "$lock"
            status=0
            (cd "$tmp/work" && SUITE_FLOCK=$flock SUITE_LOCK=$lock exec $shell "$bin/run-suite" -o r) >"$tmp/out" 2>"$tmp/err" || status=$?
            [ "$status" -eq 2 ] && [ "$(cat "$tmp/err")" = "run-suite: the lock $lock belongs to user nobody (uid 65534) and no suite holds it; it cannot be taken safely: remove it if no suite runs, or SUITE_LOCK names another place" ] &&
                [ ! -e "$tmp/ran" ] && [ ! -e "$tmp/work/r" ] ||
                fail "$shell: planted lock, flock $flock: status $status, $(cat "$tmp/err")"
            [ -z "$(ls -A "$shared/theirs")" ] || fail "$shell: planted lock, flock $flock: something was made in another user's folder"
            if [ "$flock" = yes ]; then
                [ "$(cat "$lock")" = "pid=1 start=999999999999 folder=gone" ] || fail "$shell: planted lock: another user's file was written"
            fi
            rm -f -- "${lock:?}" "$lock".*
        done
    done
    restore
fi

finish "run-suite checks against a hostile machine"
