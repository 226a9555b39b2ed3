#!/bin/sh
# The gateway's nightly bulletin: conftaly's report (coloured and sorted by
# activity unless CONFTALY_OPTIONS says otherwise), with the CR LF line
# ends of a DOS board.  Called by cron or by conftaly-nightly.service.  Copy
# it next to conftaly's files, e.g.
#
#   install -m 755 conftaly-nightly.sh /bbs/conftaly/nightly
#
# and set the values below there, or give them in the environment: every
# setting is a variable, so the script itself need not be edited.
#
# It prints nothing when all is well, so cron mails nothing: a new report
# replaces the bulletin (conftaly's status 0), and when the gateway has not
# run since the last report the bulletin is kept (status 11).  A report
# that names conferences the board lacks ("Couldn't locate conference 99")
# goes into the bulletin as it is, and those lines, with their count, go to
# standard error as well; with CONFTALY_LACKING=sysop they go to standard
# error alone.
# When the newest gateway run that conftaly.his holds is more than
# CONFTALY_SILENCE_DAYS old, one line on standard error names its date and
# the script ends with status 69, so that a gateway that stopped does not
# go unnoticed.  Any other status of conftaly's is an error: conftaly's
# message (which it writes to standard output, into the scratch file here)
# and the status go to standard error, the bulletin is kept, and the script
# ends with conftaly's status.  Its own failures have statuses of their
# own (sysexits(3)), apart from all of conftaly's:
#
# conftaly's 20 (the history not stored after the report) and 21 (the
# report not added to the ledger) come with a report that is whole: it
# replaces the bulletin all the same, and the script ends with that status.
#
#   66   conftaly's directory is not there or cannot be entered
#   69   no gateway run for more than CONFTALY_SILENCE_DAYS days
#   73   the scratch file or the bulletin cannot be written, or the
#        bulletin is a directory
#   66   (with a page or a traffic bulletin) talychart found no ledger
#   73   (with a page or a traffic bulletin) talychart could not write the
#        page, or the traffic bulletin cannot be written
#   70   (with a page or a traffic bulletin) talychart failed for another
#        reason
#   129, 130, 143   stopped by SIGHUP, SIGINT, SIGTERM

# conftaly's own directory, with conftaly.dir, conftaly.cfg and conftaly.his.
dir=${CONFTALY_DIR:-/bbs/conftaly}
# The bulletin the board shows.
bulletin=${CONFTALY_BULLETIN:-/bbs/bulletins/gateway.bbs}
# The number of the board's e-mail conference.
conference=${CONFTALY_CONFERENCE:-1}
# The report's options after -e, as conftaly(1) has them: -sa, -sn or -sv,
# -c, -l, -z, -mN.
options=${CONFTALY_OPTIONS:--sv -c}
# conftaly: an install writes the path of the conftaly it installed here.
conftaly=${CONFTALY:-conftaly}
# "yes": each report's tallies also go to the ledger conftaly.csv (-t),
# from which talychart draws the traffic over time.
ledger=${CONFTALY_LEDGER:-no}
# A page of the ledger's charts to write after each new report (talychart),
# beside the bulletin, say; empty: none.  It keeps the ledger too.
chart=${CONFTALY_CHART:-}
# A second bulletin, of the ledger's traffic (talychart --bulletin: the
# month's messages and busiest conferences against the month before), to
# write after each new report, beside the first one, say; empty: none.  It
# keeps the ledger too.  Its options: -b day|week|month, -n N, -c.
traffic=${CONFTALY_TRAFFIC:-}
traffic_options=${CONFTALY_TRAFFIC_OPTIONS:--c}
# "sysop": conftaly writes the "Couldn't locate conference" lines to
# standard error alone, not into the bulletin.
lacking=${CONFTALY_LACKING:-bulletin}
# Days without a gateway run after which conftaly tells the date of the
# last one on standard error, and the job ends with 69; 0: never.
silence=${CONFTALY_SILENCE_DAYS:-2}

# cron's PATH is /usr/bin:/bin, and cmake --install puts conftaly in /usr/local/bin.
PATH=$PATH:/usr/local/bin
# talychart is the one beside conftaly unless CONFTALY_TALYCHART names another.
case $conftaly in
  */*) bin=${conftaly%/*} ;;
  *) bin=$(command -v "$conftaly") && bin=${bin%/*} ;;
esac
talychart=${CONFTALY_TALYCHART:-${bin:-.}/talychart}
me=${0##*/}

if ! cd "$dir" 2>/dev/null; then
  if [ -d "$dir" ]; then
    echo "$me: cannot enter conftaly's directory $dir; $bulletin is kept" >&2
  else
    echo "$me: no directory $dir (conftaly's, with conftaly.dir); $bulletin is kept" >&2
  fi
  exit 66
fi
# mv would put the report inside a directory, where no caller sees it.
if [ -d "$bulletin" ]; then
  echo "$me: could not write $bulletin: it is a directory" >&2
  exit 73
fi
if ! report=$(mktemp) || ! errors=$(mktemp); then
  [ -z "$report" ] || rm -f "$report"
  echo "$me: could not make a scratch file in ${TMPDIR:-/tmp}; $bulletin is kept" >&2
  exit 73
fi
new=$bulletin.new$$
trafficnew=
[ -z "$traffic" ] || trafficnew=$traffic.new$$
trap 'rm -f "$report" "$errors" "$new" ${trafficnew:+"$trafficnew"}' EXIT
# The scratch file beside the bulletin is made before conftaly runs: a
# folder that cannot be written stops the job before conftaly.his moves on.
if ! true 2>/dev/null >"$new"; then
  echo "$me: could not write $new; $bulletin is kept" >&2
  exit 73
fi
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The conferences of the gateway's log that the board's table lacks: their
# counts are left out of the report, which callers read, so the sysop hears
# of them here.
tell_lacking() {
  count=$(grep -c "^Couldn't locate conference " "$report")
  case $count in
    '' | 0) return 0 ;;
  esac
  if [ "$count" -eq 1 ]; then
    echo "$me: 1 conference in the gateway's log is not on the board, so the report leaves its messages out:" >&2
  else
    echo "$me: $count conferences in the gateway's log are not on the board, so the report leaves their messages out:" >&2
  fi
  grep "^Couldn't locate conference " "$report" | sed 's/^/  /' >&2
}

# talychart_failed STATUS WHAT KEPT: ends the job after talychart failed to
# do WHAT with STATUS, the job's status told by talychart's: 66 when it
# could not read the ledger, 73 when it could not write, else 70.
talychart_failed() {
  echo "$me: talychart could not $2 (exit status $1); $3" >&2
  case $1 in
    2) exit 66 ;;
    3) exit 73 ;;
    *) exit 70 ;;
  esac
}

# The page of the traffic over time, from the ledger as it now stands; the
# old page stays whole when the new one cannot be made.
drawchart() {
  [ -n "$chart" ] || return 0
  drawn=0
  "$talychart" conftaly.csv -o "$chart" || drawn=$?
  [ "$drawn" -eq 0 ] || talychart_failed "$drawn" "draw $chart" "the old page is kept"
}

# The traffic bulletin from the ledger as it now stands, with CR LF line
# ends like the report's, whole before it replaces the old one, which stays
# when the new one cannot be made.
writetraffic() {
  [ -n "$traffic" ] || return 0
  written=0
  set -f
  # shellcheck disable=SC2086 # the options are words
  "$talychart" --bulletin conftaly.csv $traffic_options >"$report" || written=$?
  set +f
  [ "$written" -eq 0 ] ||
    talychart_failed "$written" "write the traffic bulletin $traffic" "the old one is kept"
  cr=$(printf '\r')
  if [ ! -d "$traffic" ] && sed "s/\$/$cr/" "$report" >"$trafficnew" && mv -f "$trafficnew" "$traffic"; then
    return 0
  fi
  echo "$me: could not write $traffic; the old traffic bulletin is kept" >&2
  exit 73
}

# Whether conftaly said that the newest gateway run conftaly.his holds is
# older than CONFTALY_SILENCE_DAYS.
silent() {
  grep "^conftaly: no gateway run for more than " "$errors" >/dev/null
}

# The options are words: split, never taken as file names.
set -f
# shellcheck disable=SC2086
set -- "-e$conference" $options
set +f
if [ "$ledger" = yes ] || [ -n "$chart" ] || [ -n "$traffic" ]; then set -- "$@" -t; fi
status=0
CONFTALY_LACKING=$lacking CONFTALY_SILENCE_DAYS=$silence "$conftaly" "$@" >"$report" 2>"$errors" || status=$?
# What conftaly said on standard error goes on, before what the job adds.
cat "$errors" >&2
case $status in
  0 | 20 | 21)
    # The new bulletin is complete before it replaces the old one, so the
    # board never shows half of it.  Written through the shell, it gets the
    # umask's mode, not mktemp's 0600.
    cr=$(printf '\r')
    if sed "s/\$/$cr/" "$report" >"$new" && mv -f "$new" "$bulletin"; then
      tell_lacking
      [ "$status" -ne 0 ] || drawchart
      [ "$status" -ne 0 ] || writetraffic
      [ "$status" -ne 0 ] || ! silent || exit 69
      exit "$status"
    fi
    # conftaly.his has moved on already: the next report starts after this
    # one, so this one goes to the mail.
    echo "$me: could not write $bulletin; the report was:" >&2
    cat "$report" >&2
    tell_lacking
    exit 73
    ;;
  11)
    ! silent || exit 69
    exit 0
    ;;
  *)
    cat "$report" >&2
    echo "$me: conftaly -e$conference ended with exit status $status; $bulletin is kept" >&2
    exit "$status"
    ;;
esac
