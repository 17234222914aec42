#!/bin/sh
# check_page.sh PAGE [PROGRAM]
# The manual page PAGE lints clean with mandoc and groff; with PROGRAM, the
# options its lists describe (".It Fl ...") are the options that
# PROGRAM --help names, no more and no fewer.
set -eu
page=$1
program=${2:-}
fail=0

lint=$(mandoc -Tlint -Wwarning "$page" 2>&1) || true
if [ -n "$lint" ]; then
  printf '%s\n' "$lint"
  fail=1
fi
groff_out=$(groff -ww -z -mandoc "$page" 2>&1) || true
if [ -n "$groff_out" ]; then
  printf 'groff: %s\n' "$groff_out"
  fail=1
fi

if [ -n "$program" ]; then
  # Options are words that start with one or two dashes after a blank, a
  # bracket, a bar or a comma.
  options() { grep -oE '(^|[][ ,|(])--?[A-Za-z][-A-Za-z0-9]*' | sed -E 's/^[][ ,|(]//' | sort -u; }
  help=$("$program" --help | options)
  listed=$(grep -E '^\.It Fl ' "$page" | sed -E 's/ (Ar|Ns|Op) .*//; s/\.It //; s/ , / /g; s/Fl /-/g' \
    | tr ' ' '\n' | grep -E '^-' | sort -u)
  for option in $help; do
    if ! printf '%s\n' "$listed" | grep -qxF -- "$option"; then
      echo "$page does not describe $option of $program --help"
      fail=1
    fi
  done
  for option in $listed; do
    if ! printf '%s\n' "$help" | grep -qxF -- "$option"; then
      echo "$page describes $option, which $program --help does not name"
      fail=1
    fi
  done
fi
exit $fail
