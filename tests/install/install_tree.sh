#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake --install into a scratch prefix: every file in its place, manual pages
# that document every option the programs' --help lists, and completions that
# offer them.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install_tree: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/skerrylamp-sim bin/skerryctl \
    share/applications/skerrylamp-sim.desktop \
    share/icons/hicolor/scalable/apps/skerrylamp-sim.svg \
    share/man/man1/skerrylamp-sim.1.gz share/man/man1/skerryctl.1.gz \
    share/bash-completion/completions/skerrylamp-sim \
    share/bash-completion/completions/skerryctl \
    share/doc/skerrylamp-sim/examples/demo-station.toml \
    share/doc/skerrylamp-sim/examples/demo-station.nmea \
    share/doc/skerrylamp-sim/copyright; do
    [ -f "$prefix/$file" ] || fail "missing $file"
done
[ -x "$prefix/bin/skerrylamp-sim" ] && [ -x "$prefix/bin/skerryctl" ] || fail "programs not executable"
grep -q '^Exec=skerrylamp-sim' "$prefix/share/applications/skerrylamp-sim.desktop" ||
    fail "the desktop entry does not start the installed program"

# The options a program's help lists (every word of the option column).
options_of() {
    "$@" --help | awk '/^  -/ { n = split($1, names, ","); for (i = 1; i <= n; ++i) print names[i] }'
}

for program in skerrylamp-sim skerryctl; do
    page=$work/$program.1
    gzip -dc "$prefix/share/man/man1/$program.1.gz" >"$page" || fail "$program.1.gz is not gzip"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' FILES EXAMPLES '"SEE ALSO"'; do
        grep -q "^\.SH $section\$" "$page" || fail "$program.1 has no section $section"
    done
    # roff writes a dash in an option as \-.
    text=$(sed 's/\\-/-/g' "$page")
    while read -r option; do
        grep -qF -- "$option" <<<"$text" || fail "$program.1 does not document $option"
    done < <(options_of "$prefix/bin/$program")
    grep -q "^\.TH $(tr a-z A-Z <<<"$program") \"1\"" "$page" || fail "$program.1 is not in section 1"
done

# Completions, as bash asks for them: what is offered after "--" is what the
# help lists, and the verbs of skerryctl are offered by their first letters.
complete_words() {
    local file=$1
    shift
    bash -c '
        source "$0"
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        fn=$(complete -p "$1" | sed "s/.*-F \([^ ]*\).*/\1/")
        "$fn"
        printf "%s\n" "${COMPREPLY[@]}"' "$file" "$@"
}
completions=$prefix/share/bash-completion/completions
for program in skerrylamp-sim skerryctl; do
    offered=$(complete_words "$completions/$program" "$program" - | sort)
    listed=$(options_of "$prefix/bin/$program" | sort -u)
    [ "$offered" = "$listed" ] || fail "$program completes $(echo $offered) but its help lists $(echo $listed)"
done
[ "$(complete_words "$completions/skerrylamp-sim" skerrylamp-sim --spe)" = "--speed" ] ||
    fail "skerrylamp-sim --spe does not complete to --speed"
[ "$(complete_words "$completions/skerrylamp-sim" skerrylamp-sim --eeprom --p)" = "" ] ||
    fail "the value of --eeprom is completed as an option"
[ "$(complete_words "$completions/skerryctl" skerryctl --port tcp:10110 stat)" = "status" ] ||
    fail "skerryctl's verb after --port VALUE is not completed"
[ "$(complete_words "$completions/skerryctl" skerryctl dump --format '' | tr '\n' ' ')" = "toml json " ] ||
    fail "skerryctl dump --format does not offer toml and json"
[ "$(complete_words "$completions/skerryctl" skerryctl image '' | tr '\n' ' ')" = "decode encode " ] ||
    fail "skerryctl image does not offer its verbs"
echo "install_tree: $(find "$prefix" -type f | wc -l) files installed and checked"
