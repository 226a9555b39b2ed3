#!/bin/sh
# The gateway's nightly bulletin: conftaly's coloured report, sorted by
# activity, with the CR LF line ends of a DOS board.  Called by cron or by
# conftaly-nightly.service.  Copy it next to conftaly's files, e.g.
#
#   install -m 755 conftaly-nightly.sh /bbs/conftaly/nightly
#
# and set the values below there, or give them in the environment.
#
# It prints nothing when all is well, so cron mails nothing: a new report
# replaces the bulletin (conftaly's status 0), and when the gateway has not
# run since the last report the bulletin is kept (status 11).  Any other
# status is an error: conftaly's message (which it writes to standard
# output, into the scratch file here) and the status go to standard error,
# the bulletin is kept, and the script ends with conftaly's status.

# conftaly's own directory, with conftaly.dir, conftaly.cfg and conftaly.his.
dir=${CONFTALY_DIR:-/bbs/conftaly}
# The bulletin the board shows.
bulletin=${CONFTALY_BULLETIN:-/bbs/bulletins/gateway.bbs}
# The number of the board's e-mail conference.
conference=${CONFTALY_CONFERENCE:-1}
conftaly=${CONFTALY:-conftaly}

# cron's PATH is /usr/bin:/bin, and cmake --install puts conftaly in /usr/local/bin.
PATH=$PATH:/usr/local/bin
me=${0##*/}

cd "$dir" || exit 1
report=$(mktemp) || exit 1
new=$bulletin.new$$
trap 'rm -f "$report" "$new"' EXIT
trap 'exit 1' HUP INT TERM

status=0
"$conftaly" "-e$conference" -sv -c >"$report" || status=$?
case $status in
  0)
    # The new bulletin is complete before it replaces the old one, so the
    # board never shows half of it.  Written through the shell, it gets the
    # umask's mode, not mktemp's 0600.
    cr=$(printf '\r')
    if sed "s/\$/$cr/" "$report" >"$new" && mv -f "$new" "$bulletin"; then
      exit 0
    fi
    # conftaly.his has moved on already: the next report starts after this
    # one, so this one goes to the mail.
    echo "$me: could not write $bulletin; the report was:" >&2
    cat "$report" >&2
    exit 1
    ;;
  11)
    exit 0
    ;;
  *)
    cat "$report" >&2
    echo "$me: conftaly -e$conference ended with exit status $status; $bulletin is kept" >&2
    exit "$status"
    ;;
esac
