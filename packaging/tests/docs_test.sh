#!/usr/bin/env bash
# Every path the README and the documents under doc/ name must exist, the
# README's shell blocks must parse and write only the project's version, the
# packages development.md says each workflow needs must be those that
# .ci/debian-packages.sh declares, and the README's line for the tests must
# install the test workflow's.
#
#   docs_test.sh SOURCE_DIR BUILD_DIR CONFIG [links-only]
#
# Every link in the README and the documents as they stand inside each
# package must lead to a file of that package: the build is installed as the
# archives hold it, and (on Linux) as the .deb does. links-only checks that
# alone, for a Windows build, whose installed paths the documents do not use.
#
# A link must lead to a file, from the document's folder, and its #anchor,
# if it has one, to a heading of that file, as GitHub names it. A path in
# backquotes must be in the source tree, or in the build installed (a path in
# a package, such as usr/bin/basel, is looked for there without its usr/); a
# pattern must match something there. A path under build/ must name a
# preset (or the Wine prefix); placeholders (<...>), absolute paths and paths in a user's home are
# not checked.
set -u
source "$(dirname "$0")/../../tests/common.sh"

source_dir=$1 build=$2 config=$3 mode=${4:-all}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# install_build [COMPONENT...] PREFIX: the whole install without a component
install_build() {
    local prefix=${!#} component
    if [ $# -eq 1 ]; then
        cmake --install "$build" --config "$config" --prefix "$prefix" >>"$work/log" 2>&1
        return
    fi
    for component in "${@:1:$#-1}"; do
        cmake --install "$build" --config "$config" --prefix "$prefix" --component "$component" >>"$work/log" 2>&1 \
            || return
    done
}
install_build "$work/install" || fail "cannot install the build: $(cat "$work/log")"

# links DOC: the target of each link of DOC, inline or in a definition
links() {
    grep -oE '\]\([^) ]+\)' "$1" | sed -E 's/^\]\((.*)\)$/\1/'
    sed -nE 's/^ {0,3}\[[^]]+\]: +([^ ]+).*$/\1/p' "$1"
}
# anchors DOC: the anchor GitHub gives each heading of the Markdown file
# DOC: its text in lower case, without punctuation, a hyphen for each space,
# and -1, -2... after a repeated one; nothing in a fenced block is a heading
anchors() {
    awk '/^ *(```|~~~)/ { fenced = !fenced; next } !fenced && /^ *#+( |$)/' "$1" \
        | LC_ALL=C.UTF-8 sed -E 's/^ *#+ *//; s/ +#+ *$//; s/.*/\L&/' \
        | LC_ALL=C.UTF-8 sed -E 's/[^[:alnum:] _-]//g; s/ /-/g' \
        | awk '{ n = seen[$0]++; print n ? $0 "-" n : $0 }'
}
# broken_links DOC: each relative link of DOC that leads to no file, from
# DOC's folder, or to an anchor that no heading of its Markdown file has
broken_links() {
    local target file anchor
    while read -r target; do
        case $target in http://* | https://* | mailto:*) continue ;; esac
        file=${target%%#*} anchor=
        [ "$file" = "$target" ] || anchor=${target#*#}
        if [ -z "$file" ]; then
            file=$1
        elif [ -e "$(dirname "$1")/$file" ]; then
            file=$(dirname "$1")/$file
        else
            printf '%s\n' "$target"
            continue
        fi
        if [ -n "$anchor" ] && [[ $file == *.md ]] && ! anchors "$file" | grep -qxF -- "$anchor"; then
            printf '%s (no heading has the anchor #%s)\n' "$target" "$anchor"
        fi
    done < <(links "$1")
}
# check_links ROOT NAME: every link of each document under ROOT, the files of
# the package NAME, leads to one of them
wrong=()
check_links() {
    local root=$1 name=$2 doc target
    while IFS= read -r -d '' doc; do
        while read -r target; do
            wrong+=("in the $name, ${doc#"$root"/}: the link $target leads nowhere")
        done < <(broken_links "$doc")
    done < <(find "$root" -name '*.md' -print0)
}
if [ "$mode" = links-only ]; then
    check_links "$work/install" "zip"
else
    check_links "$work/install" "tarball and RPM"
    install_build basel debian "$work/deb" || fail "cannot install the .deb's components: $(cat "$work/log")"
    check_links "$work/deb" ".deb"
    # the paths the documents name may be in either
    install_build debian "$work/install" || fail "cannot install the build: $(cat "$work/log")"
fi
if [ "$mode" = links-only ]; then
    [ ${#wrong[@]} -eq 0 ] || fail "$(printf '%s\n' "${wrong[@]}")"
    printf 'ok: every link of the documents a package holds leads to a file of it\n'
    exit 0
fi

cd "$source_dir" || fail "no source tree at $source_dir"
configure_presets=$(cmake/presets.sh configure) || fail "CMake cannot list the presets"
# Unquoted, so that a pattern expands; one that matches nothing stays as it is.
exists() {
    local match
    for match in $1 $work/install/${1#usr/}; do
        [ -e "$match" ] && return 0
    done
    return 1
}
for doc in README.md CHANGELOG.md doc/*.md packaging/README.md; do
    while read -r target; do
        wrong+=("$doc: the link $target leads nowhere")
    done < <(broken_links "$doc")
    while read -r token; do
        case $token in
        *'<'* | /* | '~'* | *' '* | -* | *://*) continue ;;
        build/*)
            preset=${token#build/}
            preset=${preset%%/*}
            [ "$preset" = wine-prefix ] || grep -qx -- "$preset" <<<"$configure_presets" \
                || wrong+=("$doc: $token is in build/$preset, and no preset has that name")
            continue
            ;;
        esac
        # a path: it has an extension of the files we keep, or starts in a
        # folder there is (a benchmark's name, bm_sum/loop, does neither)
        [[ $token =~ \.(md|cpp|hpp|c|cmake|in|sh|py|json|manifest)$ ]] || exists "${token%%/*}" || continue
        exists "$token" || wrong+=("$doc: $token is neither in the source tree nor in the installed build")
    done < <(grep -oE '`[^`]+`' "$doc" | tr -d '`')
done

# The README's commands: each block for the shell parses (PowerShell's are
# not bash), and every version it writes is the project's; file names write
# <version>, which each package's copy replaces, and that copy has none left.
version=$(sed -nE '/^project\(/,/\)/s/^ *VERSION ([0-9][0-9.]*)$/\1/p' CMakeLists.txt)
[ -n "$version" ] || wrong+=("CMakeLists.txt: project() gives no VERSION")
blocks=$work/blocks
mkdir "$blocks"
awk -v dir="$blocks" '/^```sh$/ { n++; file = sprintf("%s/%02d.sh", dir, n); inside = 1; next }
    /^```/ { inside = 0; next } inside { print > file }' README.md
[ -n "$(ls "$blocks")" ] || wrong+=("README.md has no sh block")
for script in "$blocks"/*.sh; do
    [ -f "$script" ] || continue
    errors=$(bash -n "$script" 2>&1) || wrong+=("README.md: a sh block does not parse: $errors: $(head -n 1 "$script")")
done
while read -r written; do
    [ "$written" = "$version" ] || wrong+=("README.md writes the version $written, but the project's is $version")
done < <(grep -oE '(^|[^0-9.])[0-9]+\.[0-9]+\.[0-9]+' README.md | grep -oE '[0-9]+\.[0-9]+\.[0-9]+$')
while IFS= read -r -d '' shipped; do
    # `<version>` alone is the README naming the placeholder, which it keeps
    ! sed 's/`<version>`//g' "$shipped" | grep -qF '<version>' || wrong+=("${shipped#"$work"/}: writes <version>, not $version")
    grep -qF "basel_${version}_" "$shipped" || wrong+=("${shipped#"$work"/}: names no package of $version")
done < <(find "$work/install" "$work/deb" -name README.md -print0)

# The packages a workflow needs beyond those every workflow needs; the
# table writes <N> for the major version of g++, which names some of them.
declared_packages() { .ci/debian-packages.sh --beyond-common "$1"; }
# shellcheck source=cmake/host.sh
source cmake/host.sh
gcc_major=$(host_gcc_major g++) || fail "no g++ to name its packages by"
rows=0
# a row of the targets' table: | `workflow` | target | compiler | tests run | packages |
while IFS='|' read -r _ workflow _ _ _ shown _; do
    workflow=$(tr -d '` ' <<<"$workflow")
    rows=$((rows + 1))
    shown=$(tr ',' '\n' <<<"${shown//<N>/$gcc_major}" | tr -d ' ' | grep -v '^(the host.s)$' | grep . | sort -u)
    [ "$shown" = "$(declared_packages "$workflow")" ] \
        || wrong+=("doc/development.md: $workflow needs $(declared_packages "$workflow" | tr '\n' ' ')by .ci/debian-packages.sh, not $(tr '\n' ' ' <<<"$shown")")
done < <(grep -E '^\| `[a-z0-9-]+` \| [^|]+ \| [^|]+ \| [^|]+ \| [^|]+ \|$' doc/development.md)
[ "$rows" -gt 0 ] || wrong+=("doc/development.md has no table of the packages each workflow needs")

# The README's package line for building from source installs every
# package the test workflow needs (.ci/debian-packages.sh), and git, which
# the release command's test in a checkout needs, so that none of its tests
# is skipped for want of a tool.
mapfile -t readme_lines < <(awk '/^## / { inside = ($0 == "## Building from source") } inside' README.md \
    | grep '^sudo apt-get install ')
if [ ${#readme_lines[@]} -ne 1 ]; then
    wrong+=("README.md's Building from source has ${#readme_lines[@]} apt-get install lines, not one")
else
    read -r -a readme_packages <<<"${readme_lines[0]#sudo apt-get install }"
    for package in $(.ci/debian-packages.sh test) cmake g++ python3 git; do
        printf '%s\n' "${readme_packages[@]}" | grep -qxF -- "$package" \
            || wrong+=("README.md's package line for the tests does not install $package, which the test workflow needs")
    done
fi

# doc/performance.md's commands give the budgets of bench/budgets.txt for
# Debian 12, where releases are made
while read -r name release budget _; do
    [ "$release" = bookworm ] || continue
    case $name in
    instructions) command="bench/startup_instructions.sh build/release/src/Release/basel $budget" ;;
    faults) command="build/release/bench/Release/basel_startup_faults build/release/src/Release/basel $budget" ;;
    *) continue ;;
    esac
    grep -qxF -- "$command" doc/performance.md \
        || wrong+=("doc/performance.md does not give the $name budget of bench/budgets.txt: $command")
done < bench/budgets.txt

# doc/performance.md's table of the stack the recursion needs gives each
# figure of tests/kernel/stack-need.txt, and its margin below the 1 MiB the
# program reserves, in a row of its own, and no figure of its own
source tests/kernel/stack-need.sh
stack_rows=$(sed -nE 's/^\| [^|]+ \(`([a-z0-9_]+)`\) \| ([0-9]+) KiB \| ([0-9]+) KiB \|$/\1 \2 \3/p' doc/performance.md)
while read -r processor kib margin; do
    need=$(stack_need_kib "$processor")
    [ -n "$need" ] && [ "$kib $margin" = "$need $((1024 - need))" ] \
        || wrong+=("doc/performance.md: $processor needs $kib KiB, margin $margin KiB; tests/kernel/stack-need.txt gives ${need:-no figure}")
done <<<"$stack_rows"
while read -r processor _; do
    [ "$(grep -c "^$processor " <<<"$stack_rows")" -eq 1 ] \
        || wrong+=("doc/performance.md's stack table has not one row for $processor")
done < <(grep -v '^#' tests/kernel/stack-need.txt)

[ ${#wrong[@]} -eq 0 ] || fail "$(printf '%s\n' "${wrong[@]}")"
printf 'ok: every path the documents name exists, and every workflow'"'"'s packages are as declared\n'
