#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the bash completion of a program from its own --help and each of its
# verbs' --help, so that the words it offers are the words the program takes.
#   bash-completion.sh PROGRAM NAME TEMPLATE OUTPUT
set -euo pipefail
program=$1
name=$2
template=$3
output=$4
fn=_${name//-/_}
export ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen

# One line per word of a CLI11 help: "opt NAME TAKES DIR CHOICES..." or "verb NAME".
read_help() {
    awk '
        /^[^ ]/ { verbs = ($0 ~ /^Subcommands:/) }
        verbs && /^  [a-z][a-z0-9-]*( |$)/ { print "verb", $1; next }
        /^  -/ {
            line = substr($0, 3)
            names = line; sub(/ .*/, "", names)
            rest = substr(line, length(names) + 1)
            takes = (rest ~ /^ [^ ]/)
            dir = (takes && rest ~ /^ DIR( |$)/)
            choices = ""
            if (takes && match(rest, /:\{[^}]*\}/)) {
                choices = substr(rest, RSTART + 2, RLENGTH - 3)
                gsub(",", " ", choices)
            }
            n = split(names, each, ",")
            for (i = 1; i <= n; ++i) print "opt", each[i], takes, dir, choices
        }'
}

tables=""
walk() {
    local path=$1 help kind word takes dir choices
    local verbs="" opts="" valued="" dirs=""
    # shellcheck disable=SC2086 # the path is words
    help=$("$program" $path --help)
    local -a below=()
    while read -r kind word takes dir choices; do
        if [ "$kind" = verb ]; then
            verbs+=" $word"
            below+=("${path:+$path }$word")
            continue
        fi
        opts+=" $word"
        if [ "$takes" = 1 ]; then valued+=" $word"; fi
        if [ "$dir" = 1 ]; then dirs+=" $word"; fi
        if [ -n "$choices" ]; then
            tables+="${fn}_choices[\"${path:+$path }$word\"]=\"$choices\""$'\n'
        fi
    done < <(read_help <<<"$help")
    # bash has no empty key: the program's own words are under ".".
    local key=${path:-.}
    tables+="${fn}_verbs[\"$key\"]=\"${verbs# }\""$'\n'
    tables+="${fn}_options[\"$key\"]=\"${opts# }\""$'\n'
    tables+="${fn}_valued[\"$key\"]=\"${valued# }\""$'\n'
    tables+="${fn}_dirs[\"$key\"]=\"${dirs# }\""$'\n'
    local sub
    for sub in "${below[@]}"; do
        walk "$sub"
    done
}
walk ""

declarations="declare -gA ${fn}_verbs ${fn}_options ${fn}_valued ${fn}_dirs ${fn}_choices"
{
    while IFS= read -r line; do
        case $line in
        @TABLES@) printf '%s\n%s' "$declarations" "$tables" ;;
        *) line=${line//@FN@/$fn}; printf '%s\n' "${line//@NAME@/$name}" ;;
        esac
    done <"$template"
} >"$output.tmp"
mv "$output.tmp" "$output"
