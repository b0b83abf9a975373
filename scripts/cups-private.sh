#!/usr/bin/env bash
# A private CUPS print server for tests and the example.
#
#   cups-private.sh start [--no-queue] [--owner PID] [--port PORT] DIR
#                                            start a scheduler that lives in DIR
#   cups-private.sh stop DIR                 stop it (by the pid kept in DIR)
#   cups-private.sh env DIR                  print the CUPS_SERVER line for it
#
# `start` runs a real cupsd whose configuration, spool, cache, state, logs and
# Unix socket (DIR/cups.sock) all live in DIR. It listens on nothing else
# (with --port PORT also on 127.0.0.1:PORT, reached as CUPS_SERVER=
# localhost:PORT), so the machine's own CUPS is never touched. Unless --no-queue is given it adds
# one queue, "capture", which is the default destination: every job sent to it
# ends up as DIR/jobs/job-N.pdf (N the job id), exactly as it was sent.
# On success `start` prints "export CUPS_SERVER=DIR/cups.sock" on stdout, so
#   eval "$(scripts/cups-private.sh start /tmp/somewhere)"
# aims lp, lpstat and the program at it. With --owner PID the scheduler is
# also stopped when process PID ends, so a test program that dies cannot
# leave it running.
#
# Users: cupsd will not run its jobs as root. Started by root, the scheduler
# runs its backends and filters as lp:lp (the capture backend is installed
# 0755, so it runs as lp too), and DIR is opened up for lp: DIR itself is
# 0755 and DIR/jobs belongs to lp. Started by a normal user, everything runs
# as that user.
#
# Environment: CUPSD (the cupsd to run, default cupsd on PATH or
# /usr/sbin/cupsd), ORVANE_CUPS_WAIT (seconds to wait for it, default 10).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
PATH=$PATH:/usr/sbin:/sbin

die() {
    echo "cups-private: $*" >&2
    exit 1
}

usage() {
    echo "Usage: $0 start [--no-queue] [--owner PID] [--port PORT] DIR | stop DIR | env DIR" >&2
    exit 2
}

# Absolute, symlink-free path of an existing folder.
absolute_dir() {
    [ -d "$1" ] || die "no such folder: $1"
    (cd "$1" && pwd -P)
}

check_dir_name() {
    case "$1" in
        *[[:space:]]* | *'"'* | *"'"* | *\\* | *'#'* | *'%'*)
            die "the folder name must not contain blanks, quotes, '#' or '%': $1" ;;
    esac
    # A Unix socket path is limited to 107 bytes.
    [ "${#1}" -le 90 ] || die "folder path too long for a socket: $1"
}

# True while the process with pid $1 runs (a zombie counts as ended).
alive() {
    local state
    kill -0 "$1" 2>/dev/null || return 1
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
    [ "$state" != Z ] && [ "$state" != X ]
}

# True if pid $1 is the cupsd started for folder $2.
is_our_cupsd() {
    local cmdline
    cmdline=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null) || return 1
    case "$cmdline" in
        *cupsd*"$2/cupsd.conf"*) return 0 ;;
        *) return 1 ;;
    esac
}

server_of() {
    echo "$1/cups.sock"
}

print_env() {
    printf 'export CUPS_SERVER=%q\n' "$(server_of "$1")"
}

write_config() {
    local dir=$1 root=$2 port=$3
    cat >"$dir/cups-files.conf" <<EOF
# Everything of this scheduler lives in $dir.
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ServerBin $dir/bin
ServerKeychain $dir/ssl
Printcap $dir/printcap
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice Yes
Sandboxing relaxed
EOF
    if [ "$root" = yes ]; then
        cat >>"$dir/cups-files.conf" <<EOF
User lp
Group lp
SystemGroup root
EOF
    else
        cat >>"$dir/cups-files.conf" <<EOF
Group $(id -gn)
SystemGroup $(id -gn)
EOF
    fi

    cat >"$dir/cupsd.conf" <<EOF
# Private scheduler: one Unix socket, no network, no browsing, no web pages,
# and every operation open to whoever can reach the socket (only this
# folder's owner and lp can).
LogLevel info
MaxLogSize 0
Listen $dir/cups.sock
${port:+Listen 127.0.0.1:$port}
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
PreserveJobFiles No
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF
}

# The scheduler's ServerBin: the system's programs, plus the capture backend.
make_server_bin() {
    local dir=$1 entry name
    mkdir -p "$dir/bin/backend"
    for entry in /usr/lib/cups/*; do
        name=$(basename "$entry")
        [ "$name" = backend ] && continue
        ln -sfn "$entry" "$dir/bin/$name"
    done
    for entry in /usr/lib/cups/backend/*; do
        ln -sfn "$entry" "$dir/bin/backend/$(basename "$entry")"
    done
    # A copy, not a link: cupsd checks the owner and mode of the file itself.
    install -m 0755 "$here/capture" "$dir/bin/backend/capture"
}

start() {
    local queue=yes owner='' port='' dir root=no pid server waited limit
    while [ "$#" -gt 0 ]; do
        case "$1" in
            --no-queue) queue=no; shift ;;
            --owner)
                [ "$#" -ge 2 ] || usage
                owner=$2
                case "$owner" in '' | *[!0-9]*) usage ;; esac
                shift 2 ;;
            --port)
                [ "$#" -ge 2 ] || usage
                port=$2
                case "$port" in '' | *[!0-9]*) usage ;; esac
                shift 2 ;;
            -*) usage ;;
            *) break ;;
        esac
    done
    [ "$#" -eq 1 ] || usage
    mkdir -p "$1"
    dir=$(absolute_dir "$1")
    check_dir_name "$dir"
    [ "$(id -u)" -eq 0 ] && root=yes

    local cupsd_bin=${CUPSD:-$(command -v cupsd || echo /usr/sbin/cupsd)}
    [ -x "$cupsd_bin" ] || die "cupsd not found (install the cups package)"
    command -v lpadmin >/dev/null || die "lpadmin not found (install cups-client)"
    command -v lpstat >/dev/null || die "lpstat not found (install cups-client)"

    if [ -f "$dir/cupsd.pid" ]; then
        pid=$(cat "$dir/cupsd.pid")
        if alive "$pid" && is_our_cupsd "$pid" "$dir"; then
            die "a scheduler already runs in $dir (pid $pid)"
        fi
        rm -f "$dir/cupsd.pid"
    fi

    mkdir -p "$dir/spool" "$dir/cache" "$dir/state" "$dir/tmp" "$dir/ssl" \
        "$dir/log" "$dir/ppd" "$dir/jobs"
    make_server_bin "$dir"
    write_config "$dir" "$root" "$port"
    install -m 0644 "$here/capture.ppd" "$dir/capture.ppd"
    if [ "$root" = yes ]; then
        local parent=$dir
        while [ "$parent" != / ]; do
            parent=$(dirname "$parent")
            [ -n "$(find "$parent" -maxdepth 0 -perm -o+x)" ] ||
                die "the scheduler's jobs run as lp, which cannot enter $parent (chmod o+x it, or use a folder under /tmp)"
        done
        # The jobs run as lp: they must reach the spool through DIR and write
        # the captured documents.
        chmod 0755 "$dir"
        chown lp:lp "$dir/jobs"
        chown root:lp "$dir/tmp"
        chmod 1770 "$dir/tmp"
    fi
    chmod 0755 "$dir/jobs"

    server=$(server_of "$dir")
    rm -f "$server"
    "$cupsd_bin" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
        </dev/null >>"$dir/log/cupsd.out" 2>&1 &
    pid=$!
    echo "$pid" >"$dir/cupsd.pid"

    export CUPS_SERVER=$server
    limit=$(( ${ORVANE_CUPS_WAIT:-10} * 10 ))
    waited=0
    until [ -S "$server" ] && lpstat -r >/dev/null 2>&1; do
        if ! alive "$pid"; then
            rm -f "$dir/cupsd.pid"
            tail -n 20 "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
            die "cupsd ended at start (logs in $dir/log)"
        fi
        if [ "$waited" -ge "$limit" ]; then
            stop "$dir" >/dev/null 2>&1 || true
            die "cupsd did not answer within ${ORVANE_CUPS_WAIT:-10} s (logs in $dir/log)"
        fi
        sleep 0.1
        waited=$((waited + 1))
    done

    if [ "$queue" = yes ]; then
        if ! {
            lpadmin -p capture -E -v "capture:$dir/jobs" -P "$dir/capture.ppd" \
                -o printer-error-policy=abort-job &&
            lpadmin -d capture &&
            cupsenable capture &&
            cupsaccept capture
        } 2> >(grep -v -i 'deprecated' >&2); then
            stop "$dir" >/dev/null 2>&1 || true
            die "could not set up the capture queue (logs in $dir/log)"
        fi
    fi
    if [ -n "$owner" ]; then
        watch_owner "$owner" "$pid" "$dir" </dev/null >/dev/null 2>&1 &
    fi
    print_env "$dir"
}

# Stops scheduler $2 (of folder $3) once process $1 has ended.
watch_owner() {
    local owner=$1 pid=$2 dir=$3
    while alive "$owner" && alive "$pid"; do
        sleep 1
    done
    if alive "$pid" && is_our_cupsd "$pid" "$dir"; then
        kill -TERM "$pid" 2>/dev/null || true
    fi
}

stop() {
    [ "$#" -eq 1 ] || usage
    local dir pid waited
    dir=$(absolute_dir "$1")
    [ -f "$dir/cupsd.pid" ] || return 0
    pid=$(cat "$dir/cupsd.pid")
    if alive "$pid" && is_our_cupsd "$pid" "$dir"; then
        kill -TERM "$pid" 2>/dev/null || true
        waited=0
        while alive "$pid" && [ "$waited" -lt 100 ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
        if alive "$pid"; then
            kill -KILL "$pid" 2>/dev/null || true
            waited=0
            while alive "$pid" && [ "$waited" -lt 50 ]; do
                sleep 0.1
                waited=$((waited + 1))
            done
            alive "$pid" && die "cupsd (pid $pid) does not end"
        fi
    fi
    rm -f "$dir/cupsd.pid" "$(server_of "$dir")"
}

[ "$#" -ge 1 ] || usage
command=$1
shift
case "$command" in
    start) start "$@" ;;
    stop) stop "$@" ;;
    env) [ "$#" -eq 1 ] || usage; print_env "$(absolute_dir "$1")" ;;
    *) usage ;;
esac
