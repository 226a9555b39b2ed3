#!/usr/bin/env bash
# The installed tree and the Debian package, as a sysop meets them.
#
#   install-test.sh BUILD SOURCE MODE CMAKE CPACK VERSION BINDIR MANDIR DOCDIR
#
# MODE tree:     cmake --install into a DESTDIR; exactly the expected files,
#                and the installed programs run on the installed sample board
#                as the programs of the build tree do.
# MODE manpages: the installed pages render without a single warning.
# MODE deb:      cpack -G DEB, the package's fields and files, and the
#                programs unpacked from it run on its sample board.
#
# BINDIR, MANDIR and DOCDIR are the configured GNUInstallDirs values.
# Exit status 77 means skipped (a tool is missing), 1 a failure.
set -u

if [ $# -ne 9 ]; then
  echo "usage: $0 BUILD SOURCE MODE CMAKE CPACK VERSION BINDIR MANDIR DOCDIR" >&2
  exit 2
fi
build=$1 source=$2 mode=$3 cmake=$4 cpack=$5 version=$6 bindir=$7 mandir=$8 docdir=$9

export TZ=UTC0 LC_ALL=C
scratch=$(mktemp -d "${TMPDIR:-/tmp}/conftaly-install.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# The directory under ROOT where a configured install directory lands for
# PREFIX (an absolute setting ignores the prefix).
under() {
  local root=$1 prefix=$2 dir=$3
  case $dir in
    /*) echo "$root$dir" ;;
    *) echo "$root$prefix/$dir" ;;
  esac
}

# Every file below ROOT, relative to it, sorted.
filelist() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

# The files an install must hold, and nothing else (no mkboard), relative to
# ROOT for PREFIX.
expectedlist() {
  local root=$1 prefix=$2 bin man doc
  bin=$(under "" "$prefix" "$bindir")
  man=$(under "" "$prefix" "$mandir")
  doc=$(under "" "$prefix" "$docdir")
  printf '%s\n' "$bin/conftaly" "$bin/talydate" "$man/man1/conftaly.1" "$man/man1/talydate.1" \
    "$doc/README.md" "$doc/examples/board/WCUUCP.LOG" "$doc/examples/board/confdesc.dat" \
    "$doc/examples/board/newsgrps.dat" | sed 's|^/||' | LC_ALL=C sort
}

checkfiles() {
  local what=$1 root=$2 prefix=$3
  filelist "$root" >"$scratch/files.got"
  expectedlist "$root" "$prefix" >"$scratch/files.want"
  if ! diff -u "$scratch/files.want" "$scratch/files.got" >"$scratch/files.diff"; then
    fail "$what: not exactly the expected files"
    cat "$scratch/files.diff"
  fi
  local man
  man=$(under "$root" "$prefix" "$mandir")/man1
  for page in conftaly.1 talydate.1; do
    [ -f "$man/$page" ] && ! cmp -s "$source/man/$page" "$man/$page" && fail "$what: $page differs from man/$page"
  done
  local bin
  bin=$(under "$root" "$prefix" "$bindir")
  for program in conftaly talydate; do
    [ -f "$bin/$program" ] && [ ! -x "$bin/$program" ] && fail "$what: $program is not executable"
  done
  return 0
}

# Bytes of a file as hex, or "(none)".
bytesof() {
  if [ -f "$1" ]; then od -An -v -tx1 "$1"; else echo "(none)"; fi
}

# Runs the programs of BIN on BOARD from the empty working directory WORK
# and writes what a sysop sees, step by step, to the transcript OUT:
# the usage text, the setup dialogue, a report, the run after it, talydate.
# The report date line shows the clock and is masked.
transcript() {
  local bin=$1 board=$2 work=$3 out=$4 status
  mkdir -p "$work"
  (
    cd "$work" || exit 1
    step() {
      local name=$1
      shift
      echo "== $name"
      status=0
      "$@" >stdout 2>stderr || status=$?
      sed 's/^\(.*Report date: \).*/\1(masked)/' stdout
      echo "-- status $status"
      if [ -s stderr ]; then
        echo "-- stderr"
        cat stderr
      fi
      rm -f stdout stderr
    }
    step usage "$bin/conftaly"
    step setup sh -c 'printf "%s\n%s\n" "$1" "$1" | "$2/conftaly" -p' sh "$board" "$bin"
    echo "-- conftaly.dir"
    bytesof conftaly.dir
    step report "$bin/conftaly" -e1 -sv
    echo "-- conftaly.cfg"
    bytesof conftaly.cfg
    echo "-- conftaly.his"
    bytesof conftaly.his
    step again "$bin/conftaly" -e1 -sv
    step talydate "$bin/talydate" 01-15-05
    echo "-- conftaly.his"
    bytesof conftaly.his
  ) >"$out" 2>&1
}

# The section of a transcript from "== NAME" up to the next "== ".
section() {
  awk -v name="== $2" '$0 == name { on = 1; next } /^== / { on = 0 } on' "$1"
}

# The installed programs against the build tree's, and what they must show
# whatever the build tree does.
checkprograms() {
  local what=$1 bin=$2 board=$3 before=$failures
  if [ ! -x "$build/conftaly" ] || [ ! -x "$build/talydate" ]; then
    fail "$what: the build tree has no conftaly and talydate to compare with"
    return
  fi
  transcript "$bin" "$board" "$scratch/work-installed" "$scratch/installed.txt"
  transcript "$build" "$board" "$scratch/work-build" "$scratch/build.txt"
  if ! diff -u "$scratch/build.txt" "$scratch/installed.txt" >"$scratch/programs.diff"; then
    fail "$what: the installed programs do not behave as the built ones"
    cat "$scratch/programs.diff"
  fi

  local t=$scratch/installed.txt
  section "$t" usage | head -n 1 | grep -qxF '  Usage: CONFTALY {-ex | -p} [-c][-l][-s{a|n|v}]' ||
    fail "$what: no usage text"
  section "$t" usage | grep -qx -- '-- status 0' || fail "$what: usage text without status 0"

  section "$t" setup | grep -qxF '     Configuration is complete!' || fail "$what: the dialogue did not complete"
  section "$t" setup | grep -qx -- '-- status 0' || fail "$what: the dialogue without status 0"
  local dirbytes
  dirbytes=$(printf '%s\r\n%s\r\n' "$board" "$board" | od -An -v -tx1)
  [ "$(section "$t" setup | sed -n '/^-- conftaly.dir$/,$p' | sed 1d)" = "$dirbytes" ] ||
    fail "$what: conftaly.dir does not hold the two answers with CR LF"

  section "$t" report | grep -qxF '   No.                Conference                Export Import' ||
    fail "$what: the report has no table"
  section "$t" report | grep -qx -- '-- status 0' || fail "$what: the report without status 0"
  section "$t" report | grep -A1 -x -- '-- conftaly.his' | tail -n 1 | grep -qx ' *00 00 00 00' &&
    fail "$what: the report did not move the history file on"

  section "$t" again | grep -qxF 'No new events were found since last execution' || fail "$what: no message 11"
  section "$t" again | grep -qx -- '-- status 11' || fail "$what: the second run without status 11"

  section "$t" talydate | head -n 1 | grep -qxF 'Stored time is: Sat Jan 15 00:00:00 2005' ||
    fail "$what: talydate 01-15-05 did not store 15 January 2005"
  section "$t" talydate | grep -qx -- '-- status 0' || fail "$what: talydate without status 0"
  section "$t" talydate | tail -n 1 | grep -qx ' *00 5d e8 41' ||
    fail "$what: conftaly.his does not hold 2005-01-15 00:00 UTC"

  if [ "$failures" -ne "$before" ]; then
    echo "-- transcript of the installed programs"
    cat "$t"
  fi
}

# Installs into a DESTDIR with the prefix a sysop would use.
stageinstall() {
  local root=$1
  if ! DESTDIR="$root" "$cmake" --install "$build" --prefix /usr/local >"$scratch/install.log" 2>&1; then
    fail "cmake --install failed"
    cat "$scratch/install.log"
    finish
  fi
}

case $mode in
  tree)
    stage=$scratch/stage
    stageinstall "$stage"
    checkfiles "cmake --install" "$stage" /usr/local
    checkprograms "cmake --install" "$(under "$stage" /usr/local "$bindir")" \
      "$(under "$stage" /usr/local "$docdir")/examples/board"
    finish
    ;;

  manpages)
    stage=$scratch/stage
    stageinstall "$stage"
    man=$(under "$stage" /usr/local "$mandir")/man1
    tools=0
    for page in conftaly.1 talydate.1; do
      if command -v groff >/dev/null 2>&1; then
        tools=1
        if ! groff -ww -z -man "$man/$page" >"$scratch/groff.out" 2>&1 || [ -s "$scratch/groff.out" ]; then
          fail "groff -ww -z -man $page"
          cat "$scratch/groff.out"
        fi
      fi
      if command -v mandoc >/dev/null 2>&1; then
        tools=1
        if ! mandoc -T lint "$man/$page" >"$scratch/mandoc.out" 2>&1 || [ -s "$scratch/mandoc.out" ]; then
          fail "mandoc -T lint $page"
          cat "$scratch/mandoc.out"
        fi
      fi
      if command -v man >/dev/null 2>&1 && man --help 2>&1 | grep -q -- '--warnings'; then
        tools=1
        if ! MAN_DISABLE_SECCOMP=1 MANPAGER=cat PAGER=cat MANWIDTH=80 man --warnings -l "$man/$page" \
          >"$scratch/man.out" 2>"$scratch/man.err" || [ -s "$scratch/man.err" ]; then
          fail "man -l $page"
          cat "$scratch/man.err"
        fi
        grep -q '^SYNOPSIS' "$scratch/man.out" || fail "man -l $page shows no SYNOPSIS"
        awk 'length > 80 { bad = 1 } END { exit !bad }' "$scratch/man.out" &&
          fail "man -l $page: lines wider than 80 columns"
      fi
    done
    for tool in groff mandoc man; do
      command -v "$tool" >/dev/null 2>&1 || echo "note: $tool is not installed, its check is left out"
    done
    [ "$tools" -eq 1 ] || skip "none of groff, mandoc and man is installed"
    finish
    ;;

  deb)
    command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not installed"
    [ -x "$cpack" ] || command -v "$cpack" >/dev/null 2>&1 || skip "cpack is not installed"
    out=$scratch/out
    if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$scratch/cpack.log" 2>&1; then
      fail "cpack -G DEB failed"
      cat "$scratch/cpack.log"
      finish
    fi
    debs=("$out"/*.deb)
    if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
      fail "cpack made no single .deb"
      ls -l "$out"
      finish
    fi
    deb=${debs[0]}
    echo "package: $(basename "$deb")"
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = conftaly ] || fail "Package is '$(field Package)'"
    [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
    [ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    [ -n "$(field Description)" ] || fail "no Description"
    if command -v dpkg >/dev/null 2>&1; then
      [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
        fail "Architecture is '$(field Architecture)', not $(dpkg --print-architecture)"
    fi
    for lib in libc6 libstdc++6; do
      field Depends | tr ',' '\n' | grep -q "^ *$lib\( \|$\)" || fail "Depends '$(field Depends)' lacks $lib"
    done
    # Owners and modes as dpkg will install them.
    dpkg-deb -c "$deb" >"$scratch/contents"
    while read -r perms owner _ _ _ path; do
      case $path in
        */) ;;
        */bin/*) [ "$perms $owner" = "-rwxr-xr-x root/root" ] || fail "$path is $perms $owner" ;;
        *) [ "$perms $owner" = "-rw-r--r-- root/root" ] || fail "$path is $perms $owner" ;;
      esac
    done <"$scratch/contents"
    root=$scratch/root
    if ! dpkg-deb -x "$deb" "$root"; then
      fail "dpkg-deb -x failed"
      finish
    fi
    checkfiles "the .deb" "$root" /usr
    checkprograms "the .deb" "$(under "$root" /usr "$bindir")" "$(under "$root" /usr "$docdir")/examples/board"
    finish
    ;;

  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
