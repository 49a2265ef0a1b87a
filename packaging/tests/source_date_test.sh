#!/usr/bin/env bash
# The commit and the time a package carries come from the source being
# built, as a rebuild must find them again: SOURCE_DATE_EPOCH when the
# builder sets it, otherwise the commit's committer time (not its author's),
# for a checkout, a checkout reached through a symbolic link, a checkout
# after a new commit without a manual reconfigure, and a source archive
# unpacked inside another repository (which is not its commit). Each case
# configures, builds and packages (the tarball alone) a fixture repository
# holding this source tree in one commit with distinct author and committer
# times.
#
#   source_date_test.sh SOURCE_DIR CMAKE CPACK PYTHON GENERATOR CXX_COMPILER
set -u
source "$(dirname "$0")/../../tests/common.sh"

source_dir=$1 cmake=$2 cpack=$3 python=$4 generator=$5 compiler=$6
scratch
unset SOURCE_DATE_EPOCH GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_AUTHOR_DATE GIT_COMMITTER_DATE
export LC_ALL=C TZ=UTC
git=(git -c user.name=Fixture -c user.email=fixture@basel.test -c commit.gpgsign=false -c init.defaultBranch=main)

# Distinct times, so that each case's expected time can come from one source only.
author_time=1600000000
committer_time=1700000000
later_time=1710000000
outer_time=1720000000
builder_time=1650000000

# The fixture: the source tree as it stands (with its uncommitted changes),
# committed at those times.
repo=$work/repo
mkdir "$repo"
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(realpath "$source_dir")" ]; then
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard \
        | (cd "$source_dir" && xargs -0 sh -c 'for f; do [ ! -e "$f" ] || printf "%s\0" "$f"; done' sh) \
        | tar -C "$source_dir" --null -T - -cf - | tar -C "$repo" -xf -
else
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$repo" -xf -
fi
"${git[@]}" -C "$repo" init -q || fail "git init failed"
"${git[@]}" -C "$repo" add -A || fail "git add failed"
GIT_AUTHOR_DATE=@$author_time GIT_COMMITTER_DATE=@$committer_time "${git[@]}" -C "$repo" commit -qm fixture \
    || fail "the fixture commit failed"
first=$("${git[@]}" -C "$repo" rev-parse HEAD)

# configure SOURCE BUILD [SOURCE_DATE_EPOCH]: configures and builds SOURCE in BUILD
configure() {
    local environment=()
    [ -z "${3:-}" ] || environment=("SOURCE_DATE_EPOCH=$3")
    env "${environment[@]}" "$cmake" -S "$1" -B "$2" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
        -DCMAKE_BUILD_TYPE=Release -DBASEL_BUILD_TESTS=OFF -DBASEL_STATIC=ON -DBASEL_FAST_START=OFF \
        >"$2.log" 2>&1 || fail "configuring $1 failed: $(cat "$2.log")"
    build "$2" "${3:-}"
}

# build BUILD [SOURCE_DATE_EPOCH]
build() {
    local environment=()
    [ -z "${2:-}" ] || environment=("SOURCE_DATE_EPOCH=$2")
    env "${environment[@]}" "$cmake" --build "$1" --config Release >>"$1.log" 2>&1 \
        || fail "building $1 failed: $(cat "$1.log")"
}

# check NAME BUILD COMMIT TIME [SOURCE_DATE_EPOCH]: the tarball cpack makes of
# BUILD has every member at TIME and names COMMIT, as do the build's
# COMMIT.txt and facts
check() {
    local name=$1 build=$2 commit=$3 time=$4 environment=()
    [ -z "${5:-}" ] || environment=("SOURCE_DATE_EPOCH=$5")
    rm -rf "$build.packages"
    env "${environment[@]}" "$cpack" --config "$build/CPackConfig.cmake" -C Release -G TGZ -B "$build.packages" \
        >"$build.cpack" 2>&1 || fail "$name: cpack failed: $(cat "$build.cpack")"
    [ "$(cat "$build/COMMIT.txt" 2>/dev/null)" = "$commit" ] \
        || fail "$name: COMMIT.txt says '$(cat "$build/COMMIT.txt" 2>/dev/null)', not $commit"
    local reason
    reason=$("$python" - "$build.packages" "$build/package-facts-Release.json" "$commit" "$time" 2>&1 <<'EOF'
import glob, json, sys, tarfile
packages, facts, commit, time = sys.argv[1:]
with open(facts, encoding="utf-8") as f:
    named = json.load(f)["commit"]
tarballs = glob.glob(packages + "/*.tar.gz")
if len(tarballs) != 1:
    sys.exit(f"not one tarball: {tarballs}")
with tarfile.open(tarballs[0]) as tar:
    members = tar.getmembers()
    times = sorted({str(m.mtime) for m in members})
    listed = [m for m in members if m.name.endswith("/COMMIT.txt")]
    inside = tar.extractfile(listed[0]).read().decode().strip() if listed else None
if named != commit:
    sys.exit(f"the facts name the commit {named}, not {commit}")
if times != [time]:
    sys.exit(f"the tarball's members have the times {times}, not {time}")
if inside != commit:
    sys.exit(f"the tarball's COMMIT.txt says {inside}, not {commit}")
EOF
    ) || fail "$name: $reason"
    echo "ok: $name"
}

# The builder's time wins over the commit's.
configure "$repo" "$work/env" "$builder_time"
check "SOURCE_DATE_EPOCH set" "$work/env" "$first" "$builder_time" "$builder_time"

# Without it, the committer time.
configure "$repo" "$work/checkout"
check "a checkout" "$work/checkout" "$first" "$committer_time"

# A new commit reaches the next build without a manual reconfigure.
GIT_COMMITTER_DATE=@$later_time "${git[@]}" -C "$repo" commit -q --allow-empty -m later \
    || fail "the second commit failed"
second=$("${git[@]}" -C "$repo" rev-parse HEAD)
build "$work/checkout"
check "a new commit, built again" "$work/checkout" "$second" "$later_time"

# The checkout, reached through a symbolic link, is still its own top.
ln -s "$repo" "$work/link"
configure "$work/link" "$work/linked"
check "a checkout through a link" "$work/linked" "$second" "$later_time"

# A source archive inside another repository names its own commit; an
# archive's source-commit.txt holds its commit already, and one made of it
# again keeps that, so only a checkout can make a fixture of it.
if grep -q '\$Format:' "$repo/cmake/source-commit.txt"; then
    outer=$work/outer
    mkdir "$outer"
    "${git[@]}" -C "$outer" init -q && "${git[@]}" -C "$outer" commit -q --allow-empty -m outer \
        || fail "the outer repository failed"
    GIT_COMMITTER_DATE=@$outer_time "${git[@]}" -C "$outer" commit -q --allow-empty --amend -m outer
    "${git[@]}" -C "$repo" archive --prefix=basel/ HEAD | tar -C "$outer" -xf - || fail "git archive failed"
    configure "$outer/basel" "$work/archive"
    check "an archive inside another repository" "$work/archive" "$second" "$later_time"
else
    echo "not applicable: an archive of an unpacked archive (this source is not a checkout)"
fi
