#!/usr/bin/env bash
# The installed tree and the Debian package, as a sysop meets them.
#
#   install-test.sh BUILD SOURCE MODE CMAKE CPACK VERSION BINDIR MANDIR DOCDIR
#
# MODE tree:     cmake --install into a DESTDIR under umask 077; exactly the
#                expected files, directories 0755, files 0644 and programs
#                0755, the installed programs run on the installed sample
#                board as the programs of the build tree do, and the
#                nightly script names the installed conftaly.
# MODE manpages: the installed pages are compressed reproducibly and render
#                without a single warning.
# MODE deb:      cpack -G DEB, the package's fields and files, its
#                documentation as Debian wants it, and the programs
#                unpacked from it run on its sample board.
# MODE lint:     lintian finds nothing in the package, made under umask
#                077, down to its informational tags.
# MODE repro:    a second build of the same sources in a tree of its own,
#                under another umask, makes the same package byte for byte,
#                every file in it dated as the changelog's top entry.
# MODE nightly:  the installed nightly script, run by sh against the
#                installed programs: a new report (and the conferences the
#                sample board lacks on standard error), nothing new, an
#                error, a bulletin that cannot be written; and from an
#                install into a prefix of its own, under cron's PATH and
#                with no setting of where the programs are.
# MODE units:    systemd-analyze verify accepts the installed units.
#
# VERSION is the package's version, BINDIR, MANDIR and DOCDIR are the
# configured GNUInstallDirs values.
# Exit status 77 means skipped (a tool is missing, lint in a build that
# is not a hardened release build, repro in one that is not a release
# build), 1 a failure.
set -u

if [ $# -ne 9 ]; then
  echo "usage: $0 BUILD SOURCE MODE CMAKE CPACK VERSION BINDIR MANDIR DOCDIR" >&2
  exit 2
fi
build=$1 source=$2 mode=$3 cmake=$4 cpack=$5 version=$6 bindir=$7 mandir=$8 docdir=$9

export TZ=UTC0 LC_ALL=C
# The package is checked as the project dates it, not as a caller would.
unset SOURCE_DATE_EPOCH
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

# NAME as the package holds the source file FILE: compressed when FILE is
# over 4 KiB, as Debian's policy asks of documentation.
packaged() {
  if [ "$(wc -c <"$1")" -gt 4096 ]; then echo "$2.gz"; else echo "$2"; fi
}

# The files an install must hold, and nothing else (no mkboard), relative to
# ROOT for PREFIX.  A package holds the README compressed where it is big,
# NEWS as the upstream changelog, README.Debian, its own changelog and its
# lintian overrides.
expectedlist() {
  local root=$1 prefix=$2 package=$3 bin man doc
  bin=$(under "" "$prefix" "$bindir")
  man=$(under "" "$prefix" "$mandir")
  doc=$(under "" "$prefix" "$docdir")
  {
    printf '%s\n' "$bin/conftaly" "$bin/talydate" "$bin/talychart" "$man/man1/conftaly.1.gz" \
      "$man/man1/talydate.1.gz" "$man/man1/talychart.1.gz" \
      "$doc/copyright" "$doc/examples/board/WCUUCP.LOG" "$doc/examples/board/confdesc.dat" \
      "$doc/examples/board/newsgrps.dat" "$doc/examples/nightly/conftaly-nightly.sh" \
      "$doc/examples/nightly/conftaly-nightly.service" "$doc/examples/nightly/conftaly-nightly.timer"
    if [ "$package" = package ]; then
      printf '%s\n' "$doc/$(packaged "$source/README.md" README.md)" "$doc/changelog.gz" \
        "$doc/$(packaged "$source/packaging/debian/README.Debian" README.Debian)" "$doc/changelog.Debian.gz" \
        "$prefix/share/lintian/overrides/conftaly"
    else
      printf '%s\n' "$doc/README.md" "$doc/NEWS"
    fi
  } | sed 's|^/||' | LC_ALL=C sort
}

checkfiles() {
  local what=$1 root=$2 prefix=$3 package=${4:-}
  filelist "$root" >"$scratch/files.got"
  expectedlist "$root" "$prefix" "$package" >"$scratch/files.want"
  if ! diff -u "$scratch/files.want" "$scratch/files.got" >"$scratch/files.diff"; then
    fail "$what: not exactly the expected files"
    cat "$scratch/files.diff"
  fi
  local man
  man=$(under "$root" "$prefix" "$mandir")/man1
  for page in conftaly.1 talydate.1 talychart.1; do
    [ -f "$man/$page.gz" ] && ! gzip -dc "$man/$page.gz" | cmp -s "$source/man/$page" - &&
      fail "$what: $page.gz does not hold man/$page"
  done
  # The licence text in the copyright file, its continuation lines undone.
  local copyright
  copyright=$(under "$root" "$prefix" "$docdir")/copyright
  if [ -f "$copyright" ]; then
    grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
      fail "$what: the copyright file is not in the machine-readable format"
    grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$copyright" ||
      fail "$what: the copyright file does not name the holders of LICENSE"
    if ! diff -u <(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE") \
      <(sed -n '/^License: Expat$/,$p' "$copyright" | sed '1d; s/^ //; s/^\.$//') >"$scratch/licence.diff"; then
      fail "$what: the copyright file does not hold the terms of LICENSE"
      cat "$scratch/licence.diff"
    fi
  fi
  local bin
  bin=$(under "$root" "$prefix" "$bindir")
  for program in conftaly talydate talychart; do
    [ -f "$bin/$program" ] && [ ! -x "$bin/$program" ] && fail "$what: $program is not executable"
  done
  return 0
}

# Every link of the markdown file FILE to a file (not an anchor, not a URL)
# names one beside it that exists.
checklinks() {
  local what=$1 file=$2 target
  while IFS= read -r target; do
    [ -e "$(dirname "$file")/$target" ] || fail "$what: the link to $target leads nowhere"
  done < <(tr '\n' ' ' <"$file" | grep -oE '\]\([^)#:]+\)' | sed 's/^](//; s/)$//')
  return 0
}

# The modes below ROOT as the install left them: every directory 0755,
# the programs in BIN 0755, every other file 0644.
checkmodes() {
  local what=$1 root=$2 bin=$3 mode path
  while read -r mode path; do
    case $path in
      "$bin"/*) [ "$mode" = 755 ] || fail "$what: ${path#"$root"} has mode $mode, not 755" ;;
      *) [ "$mode" = 644 ] || fail "$what: ${path#"$root"} has mode $mode, not 644" ;;
    esac
  done < <(find "$root" -type f -printf '%m %p\n')
  while read -r mode path; do
    [ "$mode" = 755 ] || fail "$what: the directory ${path#"$root"} has mode $mode, not 755"
  done < <(find "$root" -mindepth 1 -type d -printf '%m %p\n')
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

# Makes the package of the build tree TREE (the one under test unless
# given) in the scratch directory OUT and sets deb to it.
makedeb() {
  command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not installed"
  [ -x "$cpack" ] || command -v "$cpack" >/dev/null 2>&1 || skip "cpack is not installed"
  local tree=${1:-$build} out=${2:-$scratch/out}
  if ! "$cpack" --config "$tree/CPackConfig.cmake" -G DEB -B "$out" >"$scratch/cpack.log" 2>&1; then
    fail "cpack -G DEB failed"
    cat "$scratch/cpack.log"
    finish
  fi
  local debs=("$out"/*.deb)
  if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack made no single .deb"
    ls -l "$out"
    finish
  fi
  deb=${debs[0]}
  echo "package: $(basename "$deb")"
}

# The package's documentation below ROOT as Debian wants it, DOC being its
# directory and MAN that of its pages: every compressed file made by
# gzip -9n, no other file over 4 KiB but the copyright file and the
# examples, the compressed files holding their sources, and README.Debian
# naming files the package holds and the user the unit runs as.
checkdocs() {
  local root=$1 doc=$2 man=$3 file name
  while IFS= read -r file; do
    case $file in
      "$doc"/examples/*) ;;
      *.gz)
        # No file name, no time stamp (all zero), best compression (2).
        [ "$(head -c 9 "$file" | od -An -v -tx1 | tr -d ' \n')" = 1f8b08000000000002 ] ||
          fail "${file#"$root"} is not compressed by gzip -9n"
        ;;
      "$doc"/copyright) ;;
      *) [ "$(wc -c <"$file")" -le 4096 ] || fail "${file#"$root"} is over 4 KiB and not compressed" ;;
    esac
  done < <(find "$doc" "$man" -type f)

  # The README as installed, its links to the source tree made plain text.
  local names=(README.md changelog README.Debian) sources=("$build/readme/README.md" "$source/NEWS"
    "$source/packaging/debian/README.Debian") i
  for i in "${!names[@]}"; do
    file=$doc/${names[i]}
    if [ -f "$file.gz" ]; then
      gzip -dc "$file.gz" | cmp -s "${sources[i]}" - || fail "${names[i]}.gz does not hold ${sources[i]}"
    elif [ -f "$file" ]; then
      cmp -s "${sources[i]}" "$file" || fail "${names[i]} is not ${sources[i]}"
    fi
  done

  local readme=$scratch/README.Debian
  if [ -f "$doc/README.Debian.gz" ]; then gzip -dc "$doc/README.Debian.gz"; else cat "$doc/README.Debian"; fi \
    >"$readme" 2>/dev/null || return 0
  while IFS= read -r name; do
    [ -e "$root$name" ] || fail "README.Debian names $name, which the package does not hold"
  done < <(grep -oE '/usr/share/doc/conftaly/[^ ]*' "$readme" | sort -u)
  # The names it gives the README and the upstream changelog in parentheses.
  while IFS= read -r name; do
    [ -f "$doc/$name" ] || fail "README.Debian calls a file $name, which the package does not hold"
  done < <(grep -oE '\((README\.md|changelog)[.a-z]*' "$readme" | tr -d '(' | sort -u)
  local user
  user=$(sed -n 's/^User=//p' "$doc/examples/nightly/conftaly-nightly.service")
  grep -qF "User=$user" "$readme" || fail "README.Debian does not say that the unit runs as User=$user"
  return 0
}

# Every file and member of the package DEB dated EPOCH (seconds since 1970).
checktimes() {
  local deb=$1 epoch=$2 want part
  want=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
  for part in --ctrl-tarfile --fsys-tarfile; do
    dpkg-deb "$part" "$deb" | tar -tv --full-time | awk -v want="$want" '$4 " " $5 != want' >"$scratch/times"
    if [ -s "$scratch/times" ]; then
      fail "$(basename "$deb") $part: files not dated $want"
      cat "$scratch/times"
    fi
  done
  if command -v ar >/dev/null 2>&1; then
    want=$(date -u -d "@$epoch" '+%b %e %H:%M %Y' | awk '{ print $1, $2, $3, $4 }')
    ar tv "$deb" | awk -v want="$want" '$4 " " $5 " " $6 " " $7 != want' >"$scratch/times"
    if [ -s "$scratch/times" ]; then
      fail "$(basename "$deb"): members not dated $want"
      cat "$scratch/times"
    fi
  fi
  return 0
}

# What differs between the packages A and B.
showdiff() {
  if command -v diffoscope >/dev/null 2>&1; then
    timeout 300 diffoscope --text - "$1" "$2" | head -n 200
    return 0
  fi
  diff <(dpkg-deb -I "$1") <(dpkg-deb -I "$2")
  diff <(dpkg-deb -c "$1") <(dpkg-deb -c "$2")
  dpkg-deb -R "$1" "$scratch/diff-a" && dpkg-deb -R "$2" "$scratch/diff-b" &&
    diff -r --brief "$scratch/diff-a" "$scratch/diff-b"
  return 0
}

# Runs the nightly script SCRIPT with sh in the environment the checks set
# up, and keeps its status and its two outputs.
nightly() {
  nightlystatus=0
  (cd / && sh "$1") >"$scratch/nightly.out" 2>"$scratch/nightly.err" || nightlystatus=$?
}

# The lines of the report REPORT that name conferences the board lacks, as
# the nightly script passes them on to standard error, indented.
lackinglines() {
  grep "^Couldn't locate conference " "$1" | sed 's/^/  /'
}

# The standard error of a nightly run without its lines on conferences the
# board lacks: the count line before them and the lines themselves.
withoutlacking() {
  grep -v -e '^conftaly-nightly\.sh: [0-9]* conferences\{0,1\} in the gateway.s log ' \
    -e "^  Couldn't locate conference " "$scratch/nightly.err"
}

# What the nightly run left: STATUS expected, and what stderr may hold:
# nothing (quiet), the sample report's conferences that the board lacks,
# each named, and their count (lacking), or anything (loud).
checknightly() {
  local what=$1 status=$2 quiet=$3
  [ "$nightlystatus" -eq "$status" ] || fail "$what: status $nightlystatus, not $status"
  [ -s "$scratch/nightly.out" ] && fail "$what: the script wrote on standard output" && cat "$scratch/nightly.out"
  if [ "$quiet" = quiet ] && [ -s "$scratch/nightly.err" ]; then
    fail "$what: the script wrote on standard error, so cron would mail"
    cat "$scratch/nightly.err"
  fi
  if [ "$quiet" = lacking ]; then
    local lacking count
    lacking=$(lackinglines "$scratch/expected/report.txt")
    count=$(printf '%s\n' "$lacking" | grep -c .)
    if [ "$(sed 1d "$scratch/nightly.err")" != "$lacking" ] ||
      ! head -n 1 "$scratch/nightly.err" | grep -q "^conftaly-nightly\.sh: $count conferences "; then
      fail "$what: standard error does not name the $count conferences the board lacks, and nothing else"
      cat "$scratch/nightly.err"
    fi
  fi
  if [ -n "$(ls -A "$TMPDIR")" ] || [ "$(ls -A "$(dirname "$CONFTALY_BULLETIN")" 2>/dev/null | grep -cv '^gateway\.bbs$')" -ne 0 ]; then
    fail "$what: scratch files left behind"
    ls -lA "$TMPDIR" "$(dirname "$CONFTALY_BULLETIN")"
  fi
  return 0
}

case $mode in
  tree)
    stage=$scratch/stage
    umask 077
    stageinstall "$stage"
    umask 022
    checkfiles "cmake --install" "$stage" /usr/local
    checkmodes "cmake --install under umask 077" "$stage" "$(under "$stage" /usr/local "$bindir")"
    checklinks "the installed README" "$(under "$stage" /usr/local "$docdir")/README.md"
    installedscript=$(under "$stage" /usr/local "$docdir")/examples/nightly/conftaly-nightly.sh
    grep -qxF "conftaly=\${CONFTALY:-$(under "" /usr/local "$bindir")/conftaly}" "$installedscript" ||
      fail "the installed nightly script does not name the installed conftaly"
    diff <(grep -v '^conftaly=' "$source/examples/nightly/conftaly-nightly.sh") <(grep -v '^conftaly=' "$installedscript") >/dev/null ||
      fail "the installed nightly script differs from examples/nightly/conftaly-nightly.sh in more than conftaly's path"
    checkprograms "cmake --install" "$(under "$stage" /usr/local "$bindir")" \
      "$(under "$stage" /usr/local "$docdir")/examples/board"
    finish
    ;;

  manpages)
    stage=$scratch/stage
    stageinstall "$stage"
    man=$(under "$stage" /usr/local "$mandir")/man1
    pages=$scratch/pages
    mkdir -p "$pages"
    tools=0
    for page in conftaly.1 talydate.1 talychart.1; do
      # gzip -9n: no file name, no time stamp (all zero), best compression (2).
      [ "$(head -c 9 "$man/$page.gz" | od -An -v -tx1 | tr -d ' \n')" = 1f8b08000000000002 ] ||
        fail "$page.gz is not compressed by gzip -9n"
      gzip -dc "$man/$page.gz" >"$pages/$page" || fail "$page.gz does not decompress"
      if command -v groff >/dev/null 2>&1; then
        tools=1
        if ! groff -ww -z -man "$pages/$page" >"$scratch/groff.out" 2>&1 || [ -s "$scratch/groff.out" ]; then
          fail "groff -ww -z -man $page"
          cat "$scratch/groff.out"
        fi
      fi
      if command -v mandoc >/dev/null 2>&1; then
        tools=1
        if ! mandoc -T lint "$pages/$page" >"$scratch/mandoc.out" 2>&1 || [ -s "$scratch/mandoc.out" ]; then
          fail "mandoc -T lint $page"
          cat "$scratch/mandoc.out"
        fi
      fi
      if command -v man >/dev/null 2>&1 && man --help 2>&1 | grep -q -- '--warnings'; then
        tools=1
        if ! MAN_DISABLE_SECCOMP=1 MANPAGER=cat PAGER=cat MANWIDTH=80 man --warnings -l "$pages/$page" \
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
    makedeb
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
        */) [ "$perms $owner" = "drwxr-xr-x root/root" ] || fail "$path is $perms $owner" ;;
        */bin/*) [ "$perms $owner" = "-rwxr-xr-x root/root" ] || fail "$path is $perms $owner" ;;
        *) [ "$perms $owner" = "-rw-r--r-- root/root" ] || fail "$path is $perms $owner" ;;
      esac
    done <"$scratch/contents"
    root=$scratch/root
    if ! dpkg-deb -x "$deb" "$root"; then
      fail "dpkg-deb -x failed"
      finish
    fi
    checkfiles "the .deb" "$root" /usr package
    changelog=$(under "$root" /usr "$docdir")/changelog.Debian.gz
    [ -f "$changelog" ] && ! gzip -dc "$changelog" | cmp -s "$source/packaging/debian/changelog" - &&
      fail "changelog.Debian.gz does not hold packaging/debian/changelog"
    checkdocs "$root" "$(under "$root" /usr "$docdir")" "$(under "$root" /usr "$mandir")"
    # Stripped, as lintian wants them, even where it is not installed.
    if command -v readelf >/dev/null 2>&1; then
      for program in conftaly talydate talychart; do
        readelf -SW "$(under "$root" /usr "$bindir")/$program" | grep -qF ' .symtab ' && fail "$program is not stripped"
      done
    fi
    checkprograms "the .deb" "$(under "$root" /usr "$bindir")" "$(under "$root" /usr "$docdir")/examples/board"
    finish
    ;;

  lint)
    [ -z "${CONFTALY_NOLINT:-}" ] || skip "the package is not linted: $CONFTALY_NOLINT"
    command -v lintian >/dev/null 2>&1 || skip "lintian is not installed: the package is not linted"
    # Made by a builder who keeps everything to himself.
    umask 077
    makedeb
    umask 022
    # Pedantic tags are shown, not failed on: they are matters of taste.
    lintian --info --pedantic --fail-on error,warning,info "$deb" >"$scratch/lintian.out" 2>&1 || fail "lintian"
    grep -v '^running with root privileges' "$scratch/lintian.out"
    finish
    ;;

  repro)
    [ -z "${CONFTALY_NOREPRO:-}" ] || skip "the package is not made twice: $CONFTALY_NOREPRO"
    umask 022
    makedeb
    first=$deb
    if command -v dpkg-parsechangelog >/dev/null 2>&1; then
      checktimes "$first" "$(dpkg-parsechangelog -l "$source/packaging/debian/changelog" -STimestamp)"
    else
      echo "note: dpkg-parsechangelog is not installed, the files' dates are not checked"
    fi
    # The second build: configured as the first, in a tree of its own,
    # later, under another umask, and without the tests, which the package
    # does not hold.
    generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
    rebuild=$scratch/rebuild
    umask 077
    if ! { "$cmake" -G "$generator" -C "$build/install-repro-cache.cmake" -S "$source" -B "$rebuild" &&
      "$cmake" --build "$rebuild" --parallel "$(nproc)"; } >"$scratch/rebuild.log" 2>&1; then
      fail "the second build failed"
      tail -n 40 "$scratch/rebuild.log"
      finish
    fi
    makedeb "$rebuild" "$scratch/out2"
    umask 022
    if ! cmp -s "$first" "$deb"; then
      fail "two builds of the same sources make different packages"
      showdiff "$first" "$deb"
    fi
    # A date the caller gives, as dpkg-buildpackage does, wins.
    export SOURCE_DATE_EPOCH=946684800
    makedeb "$rebuild" "$scratch/out3"
    unset SOURCE_DATE_EPOCH
    checktimes "$deb" 946684800
    finish
    ;;

  nightly)
    stage=$scratch/stage
    stageinstall "$stage"
    examples=$(under "$stage" /usr/local "$docdir")/examples
    board=$scratch/board
    cp -r "$examples/board" "$board"
    export CONFTALY_DIR=$scratch/conftaly CONFTALY_BULLETIN=$scratch/bulletins/gateway.bbs CONFTALY_CONFERENCE=1
    export CONFTALY=$(under "$stage" /usr/local "$bindir")/conftaly TMPDIR=$scratch/tmp
    # The sample log is of 1996: no silence alarm but where a check asks.
    export CONFTALY_SILENCE_DAYS=0
    mkdir -p "$CONFTALY_DIR" "$(dirname "$CONFTALY_BULLETIN")" "$TMPDIR" "$scratch/expected"
    printf '%s\r\n%s\r\n' "$board" "$board" >"$CONFTALY_DIR/conftaly.dir"
    cp "$CONFTALY_DIR/conftaly.dir" "$scratch/expected/"
    (cd "$scratch/expected" && "$CONFTALY" -e1 -sv -c >report.txt)
    script=$examples/nightly/conftaly-nightly.sh
    umask 022
    masked() { sed 's/^\(.*Report date: \).*/\1(masked)/' "$@"; }

    # The sample log names two conferences the sample board lacks.
    nightly "$script"
    checknightly "a new report" 0 lacking
    if [ -f "$CONFTALY_BULLETIN" ]; then
      [ "$(stat -c %a "$CONFTALY_BULLETIN")" = 644 ] ||
        fail "the bulletin has mode $(stat -c %a "$CONFTALY_BULLETIN"), not the umask's 644"
      [ "$(tr -d '\r' <"$CONFTALY_BULLETIN" | wc -l)" -eq "$(grep -c $'\r$' "$CONFTALY_BULLETIN")" ] ||
        fail "a line of the bulletin does not end with CR LF"
      tr -d '\r' <"$CONFTALY_BULLETIN" | masked | cmp -s <(masked "$scratch/expected/report.txt") - ||
        fail "the bulletin is not the report of -e1 -sv -c"
      cp "$CONFTALY_BULLETIN" "$scratch/bulletin.first"
    else
      fail "no bulletin written"
    fi

    nightly "$script"
    checknightly "nothing new" 0 quiet
    cmp -s "$scratch/bulletin.first" "$CONFTALY_BULLETIN" || fail "nothing new: the bulletin was changed"

    mv "$CONFTALY_DIR/conftaly.dir" "$scratch/conftaly.dir"
    nightly "$script"
    checknightly "no conftaly.dir" 16 loud
    grep -qF 'CONFTALY.DIR not found' "$scratch/nightly.err" || fail "no conftaly.dir: the message is not on stderr"
    grep -q 'exit status 16' "$scratch/nightly.err" || fail "no conftaly.dir: the status is not on stderr"
    cmp -s "$scratch/bulletin.first" "$CONFTALY_BULLETIN" || fail "no conftaly.dir: the bulletin was changed"
    mv "$scratch/conftaly.dir" "$CONFTALY_DIR/conftaly.dir"

    # A bulletin that cannot be written: told before conftaly runs, so the
    # history stays and the next night reports the same gateway runs.
    (cd "$CONFTALY_DIR" && "$(dirname "$CONFTALY")/talydate" 01-01-96 >/dev/null)
    cp "$CONFTALY_DIR/conftaly.his" "$scratch/history.before"
    CONFTALY_BULLETIN=$scratch/missing/gateway.bbs nightly "$script"
    checknightly "a bulletin directory that is not there" 73 loud
    grep -qF 'could not write' "$scratch/nightly.err" || fail "unwritable bulletin: no message on stderr"
    cmp -s "$scratch/history.before" "$CONFTALY_DIR/conftaly.his" || fail "unwritable bulletin: the history moved on"

    # Installed into a prefix of its own and run as cron runs it, PATH
    # /usr/bin:/bin, with no setting of where conftaly and talychart are:
    # the script finds both where they were installed, and a gateway silent
    # for more than two days (the sample's is of 1996) is told.
    prefix=$scratch/prefix
    if ! "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
      fail "cmake --install --prefix failed"
      cat "$scratch/install.log"
      finish
    fi
    rm -f "$CONFTALY_DIR/conftaly.his" "$CONFTALY_DIR/conftaly.csv" "$CONFTALY_BULLETIN"
    nightlystatus=0
    (cd / && env -i PATH=/usr/bin:/bin TZ=UTC0 CONFTALY_DIR="$CONFTALY_DIR" CONFTALY_BULLETIN="$CONFTALY_BULLETIN" \
      CONFTALY_CHART="$scratch/traffic.html" TMPDIR="$TMPDIR" sh "$(under "" "$prefix" "$docdir")/examples/nightly/conftaly-nightly.sh") \
      >"$scratch/nightly.out" 2>"$scratch/nightly.err" || nightlystatus=$?
    [ "$nightlystatus" -eq 69 ] || fail "from a prefix under cron's PATH: status $nightlystatus, not 69"
    [ -f "$CONFTALY_BULLETIN" ] || fail "from a prefix under cron's PATH: no bulletin"
    [ -f "$scratch/traffic.html" ] || fail "from a prefix under cron's PATH: talychart drew no page"
    grep -q '^conftaly: no gateway run for more than 2 days: the last one captured started .* 1996$' "$scratch/nightly.err" ||
      fail "from a prefix under cron's PATH: the silent gateway is not told"

    if [ "$failures" -ne 0 ]; then
      echo "-- last standard error"
      cat "$scratch/nightly.err"
    fi
    finish
    ;;

  units)
    command -v systemd-analyze >/dev/null 2>&1 || skip "systemd-analyze is not installed: the units are not verified"
    stage=$scratch/stage
    stageinstall "$stage"
    examples=$(under "$stage" /usr/local "$docdir")/examples/nightly
    units=$scratch/units
    mkdir -p "$units"
    # The unit runs the script where a sysop installs it; here a copy of it
    # stands in, since verify wants the command to exist and be executable.
    install -m 755 "$examples/conftaly-nightly.sh" "$scratch/nightly"
    grep -qx 'ExecStart=/bbs/conftaly/nightly' "$examples/conftaly-nightly.service" ||
      fail "the service does not run /bbs/conftaly/nightly, where README and conftaly(1) install the script"
    sed "s|^ExecStart=.*|ExecStart=$scratch/nightly|" "$examples/conftaly-nightly.service" \
      >"$units/conftaly-nightly.service"
    cp "$examples/conftaly-nightly.timer" "$units/"
    # Documentation=man:conftaly(1) is looked up among the installed pages.
    manopt=--man=yes
    command -v man >/dev/null 2>&1 || { manopt=--man=no; echo "note: man is not installed, Documentation= is not checked"; }
    MANPATH=$(under "$stage" /usr/local "$mandir") systemd-analyze verify "$manopt" \
      "$units/conftaly-nightly.service" "$units/conftaly-nightly.timer" >"$scratch/verify.out" 2>&1 ||
      fail "systemd-analyze verify"
    if [ -s "$scratch/verify.out" ]; then
      fail "systemd-analyze verify has something to say"
      cat "$scratch/verify.out"
    fi
    finish
    ;;

  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
