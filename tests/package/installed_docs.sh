#!/bin/sh
# usage: installed_docs.sh PREFIX
# The installed man page renders and names every subcommand; the bash
# completion loads and completes subcommands, options and their values; the
# zsh completion (when zsh is there) parses and autoloads.
set -eu
prefix=$1
page=$prefix/share/man/man1/plmimage.1
test -s "$page"
if command -v man >/dev/null; then
  text=$(MANWIDTH=100 man -l "$page" 2>/dev/null)
else
  text=$(sed 's/\\-/-/g' "$page")  # roff's escaped hyphens, as man shows them
fi
for word in NAME SYNOPSIS OPTIONS colours section signature similar index search "EXIT STATUS" --files-from; do
  printf '%s\n' "$text" | grep -q -- "$word" || { echo "the man page lacks '$word'"; exit 1; }
done
bash -c '
  set -eu
  . "$1/share/bash-completion/completions/plmimage"
  complete -p plmimage | grep -q _plmimage
  check() {  # expected, then the words with the last one being completed
    expected=$1; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _plmimage
    [ "${COMPREPLY[*]}" = "$expected" ] || { echo "completing $*: got \"${COMPREPLY[*]}\", not \"$expected\""; exit 1; }
  }
  check "colours" plmimage col
  check "--json --jsonl" plmimage colours --js
  check "border" plmimage colours --background b
  check "--color" plmimage --colo
  check "similar" plmimage -j 4 simi
  check "signature" plmimage help sig
  check "" plmimage search --top ""
' bash "$prefix"
echo "bash completion: ok"
if command -v zsh >/dev/null; then
  zsh -n "$prefix/share/zsh/site-functions/_plmimage"
  zsh -fc 'fpath=("$1/share/zsh/site-functions" $fpath); autoload -Uz compinit; compinit -u -d "$2/plmimage-zcompdump.$$"; rm -f "$2/plmimage-zcompdump.$$";
           [[ $_comps[plmimage] == _plmimage ]]' zsh "$prefix" "${TMPDIR:-/tmp}"
  echo "zsh completion: ok"
fi
